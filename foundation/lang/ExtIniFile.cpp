/*
 * Keeps ini text in memory as an ordered list of sections, each with its lines, and finds names
 * through two indexes: folded section name to position, and folded key to line number. Loading
 * decodes the bytes, splits them into lines and passes them to ParseLines, which replaces the
 * earlier content. Reads and writes go through FindSection and FindLine, which see only the first
 * of several equal names. Whatever shifts positions or changes the folding must rebuild the
 * indexes, or lookups land on the wrong line.
 */
#include "foundation/lang/ExtIniFile.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace foundation {

using namespace rtl;

// Cuts at the first '=': "a=b=c" gives "a". A line without '=' has an empty name.
String IniLineName(StringView line)
{
    size_t eq = line.find(u'=');
    return eq == StringView::npos ? String() : String(line.substr(0, eq));
}

// Tries the surest sign first: a byte order mark, then the pattern of zero bytes, then valid
// UTF-8. The ANSI code page is the last resort, since nearly any bytes would pass as that.
String DecodeIniText(const uint8_t* data, size_t size)
{
    size_t bom = 0;
    if (const TEncoding* encoding = TEncoding::DetectBOM(data, size, bom)) return encoding->GetString(data + bom, size - bom);
    // Without a mark: ini text is mostly ASCII, so UTF-16 shows as zero bytes on one side of
    // every pair.
    if (size >= 2 && size % 2 == 0) {
        // Looks at no more than the first 4096 bytes, which is 2048 pairs.
        const size_t pairs = std::min<size_t>(size, 4096) / 2;
        size_t zeroLow = 0, zeroHigh = 0;
        for (size_t i = 0; i < pairs; ++i) {
            zeroLow += data[2 * i] == 0;
            zeroHigh += data[2 * i + 1] == 0;
        }
        // One side needs zeros in at least a quarter of the pairs and the other in fewer. "a=b\n"
        // as little-endian UTF-16 has 4 pairs, zeroHigh 4 and zeroLow 0: 16 >= 4 and 0 < 4, so it
        // is taken as such.
        if (zeroHigh * 4 >= pairs && zeroLow * 4 < pairs) return TEncoding::Unicode().GetString(data, size);
        if (zeroLow * 4 >= pairs && zeroHigh * 4 < pairs) return TEncoding::BigEndianUnicode().GetString(data, size);
    }
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (IsValidUtf8(bytes)) return Utf8ToString(bytes);
    return AnsiToString(bytes);
}

TExtIniFile::TExtIniFile() = default;

TExtIniFile::~TExtIniFile()
{
    Clear();
}

// Both go together, because the index holds positions in FSections. Encoding and case setting
// stay.
void TExtIniFile::Clear()
{
    FSections.clear();
    FFirstSection.clear();
}

// The case setting has to move with the indexes, whose keys were folded under it.
void TExtIniFile::Swap(TExtIniFile& other) noexcept
{
    std::swap(FSections, other.FSections);
    std::swap(FFirstSection, other.FFirstSection);
    std::swap(FEncoding, other.FEncoding);
    std::swap(FCaseSensitive, other.FCaseSensitive);
}

// Index keys and looked-up names must both pass through here; a name stored without folding would
// not be found.
String TExtIniFile::Fold(StringView name) const
{
    return FCaseSensitive ? String(name) : AnsiUpperCase(name);
}

// Lines without '=' get no entry but still count in the position. emplace leaves an existing entry
// alone, so the first of several equal keys wins.
void TExtIniFile::ReindexSection(Section& section) const
{
    section.firstByName.clear();
    for (size_t i = 0; i < section.lines.size(); ++i) {
        if (section.lines[i].find(u'=') == String::npos) continue;
        section.firstByName.emplace(Fold(IniLineName(section.lines[i])), i);
    }
}

void TExtIniFile::Reindex()
{
    FFirstSection.clear();
    for (size_t i = 0; i < FSections.size(); ++i) {
        FFirstSection.emplace(Fold(FSections[i]->name), i);
        ReindexSection(*FSections[i]);
    }
}

void TExtIniFile::SetCaseSensitive(bool on)
{
    if (on == FCaseSensitive) return;
    FCaseSensitive = on;
    // The stored keys were folded under the old setting and would no longer match.
    Reindex();
}

// Appends even when the name exists already; the index then keeps the earlier section, and the
// later one is still listed and saved. Sections are held by pointer, so the returned address stays
// valid while the list grows.
TExtIniFile::Section* TExtIniFile::AddSection(const String& name)
{
    FSections.push_back(std::make_unique<Section>());
    FSections.back()->name = name;
    FFirstSection.emplace(Fold(name), FSections.size() - 1);
    return FSections.back().get();
}

const TExtIniFile::Section* TExtIniFile::FindSection(StringView name) const
{
    auto it = FFirstSection.find(Fold(name));
    return it == FFirstSection.end() ? nullptr : FSections[it->second].get();
}

TExtIniFile::Section* TExtIniFile::FindSection(StringView name)
{
    return const_cast<Section*>(static_cast<const TExtIniFile*>(this)->FindSection(name));
}

int TExtIniFile::FindLine(const Section& section, StringView ident) const
{
    auto it = section.firstByName.find(Fold(ident));
    return it == section.firstByName.end() ? -1 : int(it->second);
}

void TExtIniFile::ParseLines(const std::vector<String>& lines)
{
    Clear();
    Section* current = nullptr;
    for (const String& raw : lines) {
        String line = Trim(raw);
        // Blank lines and comments are not kept, so they are missing when the content is saved
        // again.
        if (line.empty() || line[0] == u';') continue;
        // "[ Net ]" becomes the section "Net".
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            current = AddSection(Trim(StringView(line).substr(1, line.size() - 2)));
            continue;
        }
        // Lines ahead of the first section header belong to no section and are dropped.
        if (!current) continue;
        size_t eq = line.find(u'=');
        if (eq != String::npos) {
            String name = Trim(StringView(line).substr(0, eq));
            // Spaces around the name and the value go, and later '=' signs stay: " a = b=c " is
            // stored as "a=b=c".
            line = name + u'=' + Trim(StringView(line).substr(eq + 1));
            // Must come before push_back: the current size is the position the new line is about
            // to get.
            current->firstByName.emplace(Fold(name), current->lines.size());
        }
        current->lines.push_back(std::move(line));
    }
}

void TExtIniFile::SetStrings(const TStrings& lines)
{
    ParseLines(lines.ToVector());
}

void TExtIniFile::GetStrings(TStrings& lines) const
{
    lines.BeginUpdate();
    lines.Clear();
    for (const auto& section : FSections) {
        lines.Add(u"[" + section->name + u"]");
        for (const String& line : section->lines) lines.Add(line);
        // The blank line after each section is only for the reader; ParseLines skips it on
        // loading.
        lines.Add(String());
    }
    lines.EndUpdate();
}

bool TExtIniFile::TryLoadFromStream(TStream& stream)
{
    try {
        Bytes bytes = stream.ReadRemaining();
        TStringList lines;
        lines.SetText(DecodeIniText(bytes.data(), bytes.size()));
        // Comes last, so when reading or decoding throws, the earlier content is still in place.
        ParseLines(lines.ToVector());
        return true;
    } catch (...) {
        return false;
    }
}

bool TExtIniFile::TryLoadFromFile(const String& fileName)
{
    try {
        std::optional<Bytes> bytes = ReadFileBytes(fileName);
        if (!bytes) return false;
        TStringList lines;
        lines.SetText(DecodeIniText(bytes->data(), bytes->size()));
        ParseLines(lines.ToVector());
        return true;
    } catch (...) {
        return false;
    }
}

void TExtIniFile::SaveToFile(const String& fileName) const
{
    TStringList lines;
    GetStrings(lines);
    // Written as UTF-16 with a byte order mark, by which DecodeIniText recognises the encoding on
    // loading.
    String text = u"\xFEFF" + lines.Text();
    if (!WriteFileAtomic(fileName, ByteData(text), ByteLength(text)))
        throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(GetLastError()));
}

void TExtIniFile::SaveToStream(TStream& stream) const
{
    TStringList lines;
    GetStrings(lines);
    // Unlike SaveToFile, this writes ANSI text without a mark.
    std::string bytes = StringToAnsi(lines.Text());
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

String TExtIniFile::ReadString(StringView Section, StringView Ident, StringView Default) const
{
    const auto* section = FindSection(Section);
    if (!section) return String(Default);
    int index = FindLine(*section, Ident);
    if (index < 0) return String(Default);
    const String& line = section->lines[size_t(index)];
    // Indexed lines contain a '=', and the value is all that follows the first one: "url=a=b"
    // gives "a=b".
    return line.substr(line.find(u'=') + 1);
}

void TExtIniFile::WriteString(StringView Section, StringView Ident, StringView Value)
{
    auto* section = FindSection(Section);
    if (!section) section = AddSection(String(Section));
    // The whole line is replaced, so an existing key takes over the spelling used by the caller.
    String line = String(Ident) + u'=' + String(Value);
    int index = FindLine(*section, Ident);
    if (index >= 0) {
        section->lines[size_t(index)] = std::move(line);
    } else {
        section->firstByName.emplace(Fold(Ident), section->lines.size());
        section->lines.push_back(std::move(line));
    }
}

int TExtIniFile::ReadInteger(StringView Section, StringView Ident, int Default) const
{
    // A missing key reads as an empty string, which is no number, so it gives Default just as
    // unreadable text does.
    return StrToIntDef(ReadString(Section, Ident, u""), Default);
}

bool TExtIniFile::ReadBool(StringView Section, StringView Ident, bool Default) const
{
    // Only numbers count: 0 is false and any other number true, while a word such as "yes" gives
    // Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

// Adds one entry per line, so a line without '=' appears as an empty name. An unknown section
// leaves the list empty.
void TExtIniFile::ReadSection(StringView Section, TStrings& Strings) const
{
    Strings.BeginUpdate();
    Strings.Clear();
    if (const auto* section = FindSection(Section))
        for (const String& line : section->lines) Strings.Add(IniLineName(line));
    Strings.EndUpdate();
}

void TExtIniFile::ReadSections(TStrings& Strings) const
{
    Strings.BeginUpdate();
    Strings.Clear();
    // Sections with equal names are each listed, though lookups reach only the first.
    for (const auto& section : FSections) Strings.Add(section->name);
    Strings.EndUpdate();
}

void TExtIniFile::ReadSectionValues(StringView Section, TStrings& Strings) const
{
    Strings.BeginUpdate();
    Strings.Clear();
    if (const auto* section = FindSection(Section))
        for (const String& line : section->lines) Strings.Add(line);
    Strings.EndUpdate();
}

bool TExtIniFile::SectionExists(StringView Section) const
{
    return FindSection(Section) != nullptr;
}

void TExtIniFile::EraseSection(StringView Section)
{
    auto it = FFirstSection.find(Fold(Section));
    if (it == FFirstSection.end()) return;
    FSections.erase(FSections.begin() + ptrdiff_t(it->second));
    // Later sections have moved down by one. If another section has the same name, it becomes the
    // one that lookups find.
    Reindex();
}

void TExtIniFile::DeleteKey(StringView Section, StringView Ident)
{
    auto* section = FindSection(Section);
    if (!section) return;
    int index = FindLine(*section, Ident);
    if (index < 0) return;
    section->lines.erase(section->lines.begin() + index);
    // With "a=1" and "a=2" in the section, deleting "a" removes the first line, and after the
    // rebuild "a" reads as 2.
    ReindexSection(*section);
}

} // namespace foundation
