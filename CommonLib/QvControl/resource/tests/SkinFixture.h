#pragma once
// Skins made by the tests: a temporary folder holding packages, each written either as a folder
// or as a zip container, with small PNG pictures of one colour.

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/resource/PLumapak.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/resource/TQvValueStrings.h"
#include "platform/closed/lumapak/testing/ZipWriter.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace skintest {

namespace fs = std::filesystem;
using closed::testing::TZipMember;

struct TempTree {
    fs::path root;
    TempTree()
    {
        std::string t = (fs::temp_directory_path() / "skin-XXXXXX").string();
        root = ::mkdtemp(t.data());
    }
    ~TempTree() { fs::remove_all(root); }
    rtl::String u(const std::string& rel) const { return rtl::Utf8ToString((root / rel).string()); }
};

// A w x h picture of one colour (B, G, R, A bytes of a 32-bit pixel).
inline std::string PngBytes(int w, int h, uint32_t bgra)
{
    qv::TPngImagePtr png(qv::TPngImage::CreateARGB32(w, h));
    qv::TPngSurface s = png->PixelSurface();
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            for (int c = 0; c < 4; ++c) s.Bits[y * s.Stride + x * 4 + c] = uint8_t(bgra >> (8 * c));
    const rtl::Bytes bytes = png->SaveToBytes();
    return std::string(bytes.begin(), bytes.end());
}

// The package `name` in `folder`: the folder "<name>" or the container "<name>.<ext>".
inline void WritePackage(const fs::path& folder, const std::string& name, const std::vector<TZipMember>& members,
                         bool asZip, const std::string& ext = "rcc")
{
    if (asZip) {
        closed::testing::WriteZip((folder / (name + "." + ext)).string(), members);
        return;
    }
    for (const TZipMember& m : members) {
        const fs::path p = folder / name / m.Name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << m.Data;
    }
}

// The first pixel of a picture as B, G, R, A bytes; 0 for an empty picture.
inline uint32_t FirstPixel(qv::TPngImage& png)
{
    if (png.Empty()) return 0;
    qv::TPngSurface s = png.PixelSurface();
    if (!s.Bits) return 0;
    return uint32_t(s.Bits[0]) | uint32_t(s.Bits[1]) << 8 | uint32_t(s.Bits[2]) << 16 | uint32_t(s.Bits[3]) << 24;
}

// The registered skin section of that class key and name, or nil.
inline qv::TQvValueStrings* SkinSection(const rtl::String& classKey, const rtl::String& name)
{
    const int c = qv::SkinSectionRegistry->IndexOf(classKey);
    if (c < 0) return nullptr;
    auto* list = static_cast<qv::TStringValueList*>(qv::SkinSectionRegistry->Objects(c));
    const int s = list->IndexOf(name);
    return s < 0 ? nullptr : static_cast<qv::TQvValueStrings*>(list->Objects(s));
}

// The process-wide objects a test of the store needs, made and freed in start-up order.
struct StoreScope {
    StoreScope()
    {
        qv::InitSkinColors();
        qv::InitResourceStore();
    }
    ~StoreScope()
    {
        qv::DoneResourceStore();
        qv::DoneSkinColors();
    }
};

} // namespace skintest
