#pragma once
// The skin resource unit: the resource-package library, the store of registered skin packages
// and their pictures, and the skin ini texts with their section, QVG and colour registries.

#include "CommonLib/QvControl/resource/LumapakLibrary.h"
#include "CommonLib/QvControl/resource/WildcardMatch.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/resource/SkinIni.h"
#include "CommonLib/QvControl/resource/TQvValueStrings.h"
