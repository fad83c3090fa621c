#pragma once
// The ini unit: the in-memory TSafeIniFile, the on-disk TIniFile and their fixed text formats.

#include "CommonLib/QvControl/ini/IniFormats.h"
#include "CommonLib/QvControl/ini/TIniFile.h"
#include "CommonLib/QvControl/ini/TSafeIniFile.h"
