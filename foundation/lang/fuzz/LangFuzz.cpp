// Feeds arbitrary bytes to the language files: as a file's bytes to TExtIniFile (every decoding
// path), then every section and key looked up; and, as a language file "Fuzz.lng" in a folder of
// its own, to the language object (folder scan with display names, loading, messages, sections,
// the shared UI texts). Beyond "no crash", it checks what the parser promises: the parsed content,
// written out as lines and read back, is the same content, and every key it lists is found.
#include "foundation/lang/ExtIniFile.h"
#include "foundation/lang/Language.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using rtl::String;

void Check(bool ok)
{
    if (!ok) std::abort();
}

std::vector<String> Lines(const foundation::TExtIniFile& ini)
{
    rtl::TStringList lines;
    ini.GetStrings(lines);
    return lines.ToVector();
}

// A folder of this process's own for the language file, made once and removed at exit.
std::string g_folder;
void RemoveFolder()
{
    ::unlink((g_folder + "/Fuzz.lng").c_str());
    ::rmdir(g_folder.c_str());
}

const std::string& Folder()
{
    if (g_folder.empty()) {
        char pattern[] = "/tmp/tsl-lang-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        g_folder = pattern;
        std::atexit(&RemoveFolder);
    }
    return g_folder;
}

void CheckIniFile(const uint8_t* data, size_t size)
{
    foundation::TExtIniFile ini;
    rtl::TMemoryStream in(rtl::Bytes(data, data + size));
    if (!ini.TryLoadFromStream(in)) return;

    const std::vector<String> first = Lines(ini);
    foundation::TExtIniFile again;
    rtl::TStringList list;
    for (const String& line : first) list.Add(line);
    again.SetStrings(list);
    Check(Lines(again) == first);

    rtl::TStringList sections;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        const String section = sections.Strings(i);
        Check(ini.SectionExists(section));
        rtl::TStringList keys;
        ini.ReadSection(section, keys);
        for (int k = 0; k < keys.Count(); ++k) {
            const String key = keys.Strings(k);
            if (key.empty()) continue;
            Check(ini.ReadString(section, key, u"\x01missing") != u"\x01missing");
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
        }
        rtl::TStringList values;
        ini.ReadSectionValues(section, values);
    }
    rtl::TMemoryStream out;
    ini.SaveToStream(out);
}

void CheckLanguage(const uint8_t* data, size_t size)
{
    const std::string file = Folder() + "/Fuzz.lng";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    foundation::TLanguage lan(u"TSL", rtl::Utf8ToString(Folder()));
    lan.SetLanDir(rtl::Utf8ToString(Folder()), true);
    Check(lan.GetLanNames().Count() == 1);
    if (!lan.SetLanByName(u"Fuzz")) return;
    lan.SetLanByRealName(lan.GetCurrentRealLan());
    const rtl::TStringList& messages = lan.GetMList();
    for (int i = 0; i < messages.Count() && i < 64; ++i) {
        const String name = messages.Names(i);
        lan.GetM(name);
        lan.ReadString(u"TSL_M", name, u"");
    }
    lan.GetLanMessage(u"Main");
    foundation::LoadLangStrings(&lan);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    CheckIniFile(data, size);
    CheckLanguage(data, size);
    return 0;
}
