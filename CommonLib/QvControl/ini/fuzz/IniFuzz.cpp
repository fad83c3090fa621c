// Feeds arbitrary bytes to TSafeIniFile: either as a file's bytes (LoadFromStream) or as the
// lines of a list (SetStrings), then writes a key named by the input. Beyond "no crash", it
// checks what the format promises: what was saved loads back to the same sections and line
// counts (no key or value can add lines), and a loaded file saves to the same bytes again.
#include "CommonLib/QvControl/ini/TSafeIniFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using rtl::String;

rtl::Bytes Save(qv::TSafeIniFile& ini)
{
    rtl::TMemoryStream out;
    ini.SaveToStream(out);
    return out.Data();
}

void Load(qv::TSafeIniFile& ini, const rtl::Bytes& bytes)
{
    rtl::TMemoryStream in(bytes);
    ini.LoadFromStream(in);
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

// The structure that must survive a save and a load.
std::vector<int> Shape(qv::TSafeIniFile& ini)
{
    std::vector<int> shape;
    for (int i = 0; i < ini.Sections()->Count(); ++i)
        shape.push_back(static_cast<qv::TIniHashedStringList*>(ini.Sections()->GetObject(i))->Count());
    return shape;
}

// The input as UTF-16 code units (so CR, LF, NUL and lone surrogates all occur), split at U+FFFF.
std::vector<String> Parts(const uint8_t* data, size_t size)
{
    std::vector<String> parts(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0xFFFF) parts.emplace_back();
        else parts.back().push_back(c);
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    qv::TSafeIniFile ini;
    std::vector<String> parts = Parts(data, size);
    if (mode & 1) {
        rtl::TStringList list;
        for (const auto& p : parts) list.Add(p);
        ini.SetStrings(list);
    } else {
        Load(ini, rtl::Bytes(data, data + size));
    }

    // Look-ups and a write named by the input.
    const String& section = parts.size() > 0 ? parts[0] : String();
    const String ident = parts.size() > 1 ? parts[1] : u"k";
    const String value = parts.size() > 2 ? parts[2] : String();
    ini.ReadString(section, ident, u"");
    ini.ReadInteger(section, ident, 0);
    ini.ReadFloat(section, ident, 0);
    ini.ReadDateTime(section, ident, 0);
    ini.ReadInt64(section, ident, 0);
    if (mode & 2) ini.AllowSameIdent = true;
    ini.WriteString(section, ident, value);
    if (mode & 4) ini.DeleteKey(section, value);
    if (mode & 8) ini.EraseSection(ident);

    const rtl::Bytes first = Save(ini);
    Check(ini.LoadSaveFile_LastError == 0);
    qv::TSafeIniFile again;
    Load(again, first);
    Check(again.LoadSaveFile_LastError == 0);
    Check(Shape(again) == Shape(ini));
    // Blanks around names and values that a write kept do not survive a load; from then on a
    // save and a load change nothing.
    const rtl::Bytes second = Save(again);
    qv::TSafeIniFile third;
    Load(third, second);
    Check(Save(third) == second);
    return 0;
}
