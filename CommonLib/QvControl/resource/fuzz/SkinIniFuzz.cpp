// Feeds arbitrary bytes to the skin ini reader as the texts of a skin: split at 0x01 into the
// shared package's "main.ini" and a further ".ini", the style's "main.ini" and its
// "color_setting.ini", written as folder packages and read through "lumapak.dll" (beside this
// program) by ReloadSkinCache. Beyond "no crash", it checks what the reader promises: no parent
// chain comes back on itself or leaves its class key, every QVG text holds at least its own
// section's lines, every bracketed QVG name resolves to one cached picture, every registered
// colour name has its registry entry, and a tint and its removal leave tintable colours as
// defined.
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "CommonLib/QvControl/resource/PLumapak.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

struct Skin {
    fs::path root;
    Skin()
    {
        std::string t = ((fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) / "skinfuzz-XXXXXX").string();
        root = ::mkdtemp(t.data());
        fs::create_directories(root / "public");
        fs::create_directories(root / "style");
        qv::InitSkinColors();
        qv::InitResourceStore();
    }
    ~Skin() { fs::remove_all(root); }
    void write(const fs::path& rel, const std::string& text) const
    {
        std::ofstream(root / rel, std::ios::binary | std::ios::trunc) << text;
    }
};

Skin& skin()
{
    static Skin s;
    return s;
}

void CheckSections()
{
    qv::TStringValueList* registry = qv::SkinSectionRegistry;
    for (int c = 0; c < registry->Count(); ++c) {
        auto* list = static_cast<qv::TStringValueList*>(registry->Objects(c));
        for (int s = 0; s < list->Count(); ++s) {
            const auto* section = static_cast<qv::TQvValueStrings*>(list->Objects(s));
            int steps = 0;
            for (const qv::TQvValueStrings* p = section->Parent; p; p = p->Parent) {
                Check(p != section && ++steps <= list->Count());
                Check(list->IndexOfObject(p) >= 0);
            }
        }
    }
}

void CheckQvgTexts()
{
    const int image = qv::SkinSectionRegistry->IndexOf(u"image");
    for (int i = 0; i < qv::QvgTextRegistry->Count(); ++i) {
        const rtl::String name = qv::QvgTextRegistry->Get(i);
        Check(name.size() >= 2 && name.front() == u'[' && name.back() == u']');
        Check(image >= 0);
        auto* sections = static_cast<qv::TStringValueList*>(qv::SkinSectionRegistry->Objects(image));
        const int own = sections->IndexOf(name.substr(1, name.size() - 2));
        Check(own >= 0);
        const auto* text = static_cast<qv::TQvValueStrings*>(qv::QvgTextRegistry->Objects(i));
        Check(text->Count() >= static_cast<qv::TQvValueStrings*>(sections->Objects(own))->Count());
        qv::TQvGraphic* picture = qv::GetSkinGraphic(name);
        Check(dynamic_cast<qv::TQvgImage*>(picture) != nullptr && qv::GetSkinGraphic(name) == picture);
    }
}

void CheckColours()
{
    for (int i = 0; i < qv::ColorNameList->Count(); ++i) {
        const auto key = qv::TColor(uint32_t(reinterpret_cast<uintptr_t>(qv::ColorNameList->Objects(i))));
        const qv::PRccColorItem item = qv::FindColorItem(key);
        Check(item != nullptr && item->NameIndex >= 0);
    }
    qv::SetTintColor(0x3366CC);
    qv::SetTintColor(vcl::clNone);
    for (int i = 0; i < qv::ColorNameList->Count(); ++i) {
        const auto key = qv::TColor(uint32_t(reinterpret_cast<uintptr_t>(qv::ColorNameList->Objects(i))));
        const qv::PRccColorItem item = qv::FindColorItem(key);
        if (item && item->CanTint) Check(item->BGR == item->BGR_org);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Skin& s = skin();
    // Colour names once registered stay as placeholders for good; a fresh start now and then
    // keeps the registry from growing over millions of inputs (and runs the store's end and start).
    static int runs = 0;
    if (++runs % 256 == 0) {
        qv::DoneResourceStore();
        qv::DoneSkinColors();
        qv::InitSkinColors();
        qv::InitResourceStore();
    }
    std::vector<std::string> texts(4);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x01 && part + 1 < texts.size()) ++part;
        else texts[part] += char(data[i]);
    }
    s.write("public/main.ini", texts[0]);
    s.write("public/extra.ini", texts[1]);
    s.write("style/main.ini", texts[2]);
    s.write("style/color_setting.ini", texts[3]);

    qv::UnloadSkinCache(true);
    qv::TResource::Register(rtl::Utf8ToString((s.root / "public.rcc").string()), false);
    qv::TResource::Register(rtl::Utf8ToString((s.root / "style.rcc").string()), false);
    Check(qv::StyleName == u"style");
    CheckSections();
    CheckQvgTexts();
    CheckColours();
    qv::MatchTintPng(u"images\\a.png");
    return 0;
}
