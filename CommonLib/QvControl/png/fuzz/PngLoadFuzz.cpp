// Loads a PNG from bytes and uses it the way the skin code does: every row, a copy, a write, a save.
// Damaged input must end in a PNG error or a quiet partial picture, never in a crash.
#include "CommonLib/QvControl/png/PngImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::SetPngMaxPixels(uint64_t(1) << 22); // keeps single inputs fast; the checks are the same
    qv::TPngImagePtr png(new qv::TPngImage());
    try {
        png->LoadFromBytes(data, size);
        for (int y = 0; y < png->Height(); ++y) (void)png->GetScanline(y);
        (void)png->GetPixels(png->Width() / 2, png->Height() / 2);
        qv::TPngImagePtr copy(new qv::TPngImage());
        copy->Assign(*png);
        (void)copy->SaveToBytes(); // the stored run as it was
        copy->UniquePng();
        (void)copy->SaveToBytes(); // re-encoded
        if (png->ConvertTo32Bit()) png->PreMultiplyAlpha();
    } catch (const qv::EPngError&) {
    } catch (const rtl::EOutOfMemory&) {
    }
    return 0;
}
