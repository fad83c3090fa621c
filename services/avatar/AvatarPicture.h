#pragma once
// The picture steps of the account's avatar: loading a picture file (PNG, JPEG or BMP) as a
// 32-bit PNG picture, cutting it to a square of at most 256 pixels, the round view through a mask
// picture, and the names of downloaded pictures.
//
// Pictures are qv::TPngImage objects (reference counted: the caller frees what it gets with
// Free()). The skin engine's image control is not part of this library: MaskedAvatar gives the
// picture such a control shows.

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/String.h"

#include <cstdint>
#include <string>

namespace services {

using rtl::String;

// The file name of a "content-disposition" value: what follows "filename=" (any case), up to
// the first ";" outside double quotes, trimmed, without double quotes, reduced to its last "/"
// or "\" component. Empty when there is none, when it is "." or "..", or when it has no picture
// extension (".png", ".jpg", ".jpeg", ".bmp").
String GetDispositionFileName(rtl::StringView value);
// A piece of a file name built from service data: "/" and "\" dropped; empty for "." and "..".
String SafeNamePart(rtl::StringView part);

// The picture in a file, chosen by the file's extension (".png", ".jpg"/".jpeg", ".bmp"), as a
// 32-bit picture; nullptr when it cannot be read.
qv::TPngImage* LoadAvatarPicture(const String& path);
// A JPEG picture (libjpeg) as a 32-bit opaque picture; nullptr when it cannot be read.
qv::TPngImage* DecodeJpegPicture(const uint8_t* data, size_t size);

// Leaves a picture whose sides both lie in size..256 as it is; otherwise the centred square of
// the shorter side, scaled to 256 (larger), to size (smaller) or kept, replaces the picture.
void CropAvatarImage(qv::TPngImage*& image, int size);
// The picture an avatar control of width x height shows: the centred square of the image scaled
// to the control, with the alpha channel of the mask picture maskFile when that exists (else
// square). A new picture, or nullptr for an empty image.
qv::TPngImage* MaskedAvatar(qv::TPngImage& image, int width, int height, const String& maskFile);
// The mask picture for a control of width x height below the program's folder.
String AvatarMaskFile(const String& programFolder, int width, int height);

} // namespace services
