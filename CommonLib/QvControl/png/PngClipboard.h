#pragma once
// Pictures on the clipboard: a picture goes there as CF_DIB (for every program) and as the
// registered "PNG" format (its PNG file, with alpha and settings); pasting prefers "PNG" and
// takes CF_DIB otherwise. On X11 the two are the CLIPBOARD targets "image/png" and "image/bmp".
// Pictures from the clipboard pass the picture size limits before pixel memory is allocated.

#include "CommonLib/QvControl/png/PngImage.h"

#include <vector>

namespace qv {

// The clipboard format number of "PNG".
win::UINT PngClipboardFormat();

// The picture as CF_DIB: a temporary bitmap of the picture (32-bit with straight alpha for
// pictures with partial transparency), stored bottom-up with its colour table.
void SaveToClipboardFormat(TPngImage& Png, win::WORD& AFormat, std::vector<uint8_t>& AData, win::HPALETTE& APalette);
// A CF_DIB into the picture (through a temporary bitmap and AssignHandle: not transparent, black,
// the DIB's palette and alpha). EInvalidGraphic for data that is no DIB; EPNGSizeExceeds for one
// above the size limits. A 32-bit DIB whose alpha bytes are all 0 counts as opaque.
void LoadFromClipboardFormat(TPngImage& Png, win::WORD AFormat, const std::vector<uint8_t>& AData, win::HPALETTE APalette);

// Copies the picture to the clipboard (CF_DIB and "PNG"); False when the clipboard is busy.
bool CopyPngToClipboard(TPngImage& Png);
// Whether the clipboard holds a picture; pastes it into Png (False when there is none). Damaged
// data raises the reader's errors and leaves Png as it was.
bool ClipboardHasPicture();
bool PastePngFromClipboard(TPngImage& Png);

} // namespace qv
