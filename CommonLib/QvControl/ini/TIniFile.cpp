/*
 * Reads and edits an ini file directly on disk, with no copy held in memory between calls. Each
 * operation loads the whole file into a ProfileText, which splits it into lines in the file's own
 * encoding; the section is found first, then the key inside it. A change edits the line list and
 * writes the whole file back, and lines it did not touch keep their original bytes unless the
 * encoding has to change. Because only the file name is kept, a read sees whatever is on disk at
 * that moment.
 */
#include "CommonLib/QvControl/ini/TIniFile.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace qv {

using rtl::Bytes;
using rtl::Char;
using rtl::String;
using rtl::StringView;

namespace {

// Chosen once by parse from the byte order mark or the content; afterwards it decides how every
// line is decoded and encoded.
enum class TextKind { Utf16Le, Utf16Be, Utf8, Ansi };

// One line of the file: its bytes as found (body and line end apart) and its text.
struct Line {
    // Serialize writes body while the searches look at text, so the two must change together, as
    // SetText does.
    Bytes body;
    Bytes eol; // empty for a last line without a line end
    String text;
};

// Other covers blank lines, comments and lines without "="; they are kept in the file but never
// match a lookup.
enum class LineKind { Other, Header, Key };

struct Parsed {
    LineKind kind = LineKind::Other;
    String name;  // section or key name, trimmed
    String value; // key value, trimmed
};

// Classifies one line after trimming it: " Name = a=b " is a Key with name "Name" and value "a=b".
// Quotes stay in the value here; dequote removes them later.
Parsed parseLine(StringView text)
{
    Parsed p;
    const String t = rtl::Trim(text);
    if (t.empty() || t[0] == u';') return p;
    if (t[0] == u'[') {
        const size_t close = t.rfind(u']');
        p.kind = LineKind::Header;
        // The last "]" closes the name, and text after it is ignored: in "[abc] x" close is 4, so
        // 3 characters from index 1 give "abc". Without any "]" the rest of the line is the name.
        p.name = rtl::Trim(StringView(t).substr(1, close == String::npos || close == 0 ? String::npos : close - 1));
        return p;
    }
    const size_t eq = t.find(u'=');
    if (eq == String::npos) return p;
    p.kind = LineKind::Key;
    p.name = rtl::Trim(StringView(t).substr(0, eq));
    p.value = rtl::Trim(StringView(t).substr(eq + 1));
    return p;
}

// The whole file as lines, with enough kept to write untouched lines back unchanged.
class ProfileText {
public:
    explicit ProfileText(const Bytes& bytes) { parse(bytes); }

    std::vector<Line> lines;

    // Joins the mark, the bodies and the line ends. Since parse puts every byte into one of these,
    // an unedited file comes out byte for byte the same.
    Bytes Serialize() const
    {
        Bytes out = m_bom;
        for (const auto& l : lines) {
            out.insert(out.end(), l.body.begin(), l.body.end());
            out.insert(out.end(), l.eol.begin(), l.eol.end());
        }
        return out;
    }

    Line MakeLine(const String& text) { return Line{encode(text), encode(m_eolText), text}; }
    void SetText(Line& line, const String& text)
    {
        line.text = text;
        line.body = encode(text);
    }
    // Before a line goes after the last one, that line needs a line end.
    void EndLastLine()
    {
        // Otherwise the two lines would run together: "a=1" followed by "b=2" would read back as
        // "a=1b=2".
        if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = encode(m_eolText);
    }

    // The code page cannot hold every character: the file becomes UTF-16 LE, text kept.
    bool Fits(const String& text) const
    {
        // Tests by a round trip: a character the code page lacks does not come back the same. The
        // Unicode kinds need no test.
        return m_kind != TextKind::Ansi || rtl::AnsiToString(rtl::StringToAnsi(text)) == text;
    }
    void ConvertToUtf16()
    {
        // The kind must change first, because encode below follows m_kind. The texts were decoded
        // under the old kind, so they can be encoded anew.
        m_kind = TextKind::Utf16Le;
        m_bom = {0xFF, 0xFE};
        for (auto& l : lines) {
            l.body = encode(l.text);
            if (!l.eol.empty()) l.eol = encode(m_eolText);
        }
    }

    // Index of the first header named `section`, or -1.
    int FindSection(StringView section) const
    {
        // When a section name occurs twice, lookups reach the first one only.
        for (size_t i = 0; i < lines.size(); ++i) {
            const Parsed p = parseLine(lines[i].text);
            if (p.kind == LineKind::Header && rtl::AnsiSameText(p.name, section)) return int(i);
        }
        return -1;
    }
    // One past the section's last line (the next header or the end).
    int SectionEnd(int header) const
    {
        size_t i = size_t(header) + 1;
        while (i < lines.size() && parseLine(lines[i].text).kind != LineKind::Header) ++i;
        return int(i);
    }
    // The first key line named `ident` in the section, or -1.
    int FindKey(int header, StringView ident) const
    {
        const int end = SectionEnd(header);
        for (int i = header + 1; i < end; ++i) {
            const Parsed p = parseLine(lines[size_t(i)].text);
            if (p.kind == LineKind::Key && rtl::AnsiSameText(p.name, ident)) return i;
        }
        return -1;
    }
    // The section's last line that is neither blank nor a comment (the header when none).
    int LastContent(int header) const
    {
        // Gives the place for a new key. With the header at 0, "a=1" at 1, a blank at 2 and the
        // next header at 3, the result is 1, so the key goes in before the blank. A line without
        // "=" still counts as content.
        const int end = SectionEnd(header);
        int last = header;
        for (int i = header + 1; i < end; ++i) {
            const String t = rtl::Trim(lines[size_t(i)].text);
            if (!t.empty() && t[0] != u';') last = i;
        }
        return last;
    }

private:
    void parse(const Bytes& bytes)
    {
        size_t bomLength = 0;
        const rtl::TEncoding* bom = rtl::TEncoding::DetectBOM(bytes.data(), bytes.size(), bomLength);
        // An empty file has no encoding to keep, so it starts as UTF-16 LE with a mark, and
        // m_eolText stays at CR LF.
        if (bytes.empty()) {
            m_kind = TextKind::Utf16Le;
            m_bom = {0xFF, 0xFE};
            return;
        }
        if (bom == &rtl::TEncoding::Unicode()) m_kind = TextKind::Utf16Le;
        else if (bom == &rtl::TEncoding::BigEndianUnicode()) m_kind = TextKind::Utf16Be;
        else if (bom) m_kind = TextKind::Utf8;
        else {
            bomLength = 0;
            const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // Without a mark, valid UTF-8 is preferred. Pure ASCII passes that test too, so such a
            // file can take any character later without being converted.
            m_kind = rtl::IsValidUtf8(all) ? TextKind::Utf8 : TextKind::Ansi;
        }
        m_bom.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(bomLength));

        // Stepping by whole units keeps half of a wide character from passing as a line end:
        // U+010A holds the byte 0x0A but is not LF.
        const size_t unit = wide() ? 2 : 1;
        size_t start = bomLength;
        size_t i = bomLength;
        bool eolSeen = false;
        while (i + unit <= bytes.size()) {
            const Char c = unitAt(bytes, i);
            if (c != u'\r' && c != u'\n') {
                i += unit;
                continue;
            }
            size_t eolLength = unit;
            // CR LF counts as one line end, 4 bytes in UTF-16. The bound check comes first so that
            // a CR at the very end does not read past the buffer.
            if (c == u'\r' && i + 2 * unit <= bytes.size() && unitAt(bytes, i + unit) == u'\n') eolLength = 2 * unit;
            if (!eolSeen) {
                // The first line end found sets the style of lines added later; existing lines
                // keep their own.
                m_eolText = eolLength == 2 * unit ? u"\r\n" : c == u'\n' ? u"\n" : u"\r";
                eolSeen = true;
            }
            addLine(bytes, start, i, i + eolLength);
            i += eolLength;
            start = i;
        }
        // Takes a last line without a line end, including an odd byte left over in UTF-16. A file
        // that ends in a line end gets no extra empty line.
        if (start < bytes.size()) addLine(bytes, start, bytes.size(), bytes.size());
    }

    bool wide() const { return m_kind == TextKind::Utf16Le || m_kind == TextKind::Utf16Be; }

    Char unitAt(const Bytes& b, size_t i) const
    {
        // The low byte comes first: 0A 00 gives 0x000A, which is LF.
        if (m_kind == TextKind::Utf16Le) return Char(b[i] | b[i + 1] << 8);
        if (m_kind == TextKind::Utf16Be) return Char(b[i] << 8 | b[i + 1]);
        // One byte is enough to look for line ends, since CR and LF never occur inside a longer
        // UTF-8 sequence.
        return Char(b[i]);
    }

    void addLine(const Bytes& b, size_t start, size_t end, size_t eolEnd)
    {
        Line l;
        l.body.assign(b.begin() + std::ptrdiff_t(start), b.begin() + std::ptrdiff_t(end));
        l.eol.assign(b.begin() + std::ptrdiff_t(end), b.begin() + std::ptrdiff_t(eolEnd));
        l.text = decode(l.body);
        lines.push_back(std::move(l));
    }

    String decode(const Bytes& body) const
    {
        switch (m_kind) {
        case TextKind::Utf16Le: return rtl::TEncoding::Unicode().GetString(body);
        case TextKind::Utf16Be: return rtl::TEncoding::BigEndianUnicode().GetString(body);
        case TextKind::Utf8: return rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        case TextKind::Ansi: break;
        }
        return rtl::AnsiToString(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    }

    Bytes encode(const String& text) const
    {
        switch (m_kind) {
        case TextKind::Utf16Le: return rtl::TEncoding::Unicode().GetBytes(text);
        case TextKind::Utf16Be: return rtl::TEncoding::BigEndianUnicode().GetBytes(text);
        case TextKind::Utf8: {
            const std::string s = rtl::StringToUtf8(text);
            return Bytes(s.begin(), s.end());
        }
        case TextKind::Ansi: break;
        }
        const std::string s = rtl::StringToAnsi(text);
        return Bytes(s.begin(), s.end());
    }

    TextKind m_kind = TextKind::Utf16Le;
    Bytes m_bom;
    String m_eolText = u"\r\n";
};

// No result means the bytes could not be read; an empty file gives a ProfileText without lines
// instead.
std::optional<ProfileText> readProfile(const String& path)
{
    auto bytes = rtl::ReadFileBytes(path);
    if (!bytes) return std::nullopt;
    return ProfileText(*bytes);
}

void writeProfile(const String& path, const ProfileText& text)
{
    const Bytes bytes = text.Serialize();
    rtl::WriteFileAtomic(path, bytes.data(), bytes.size());
}

// Removes one pair of matching quotes around a value, as the profile functions do.
String dequote(const String& value)
{
    // Quotes let a value keep its outer blanks, which parseLine would trim. The size check leaves
    // a lone quote as it is, and a pair that differs at the two ends also stays.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

void PrepareIniFilePath(const String& Path)
{
    const String folder = rtl::ExtractFileDir(Path);
    if (!folder.empty() && folder != u"/") {
        // Tries again while the folder is still absent, up to 101 times without waiting; an
        // EInOutError ends the attempts quietly.
        for (int round = 0; round < 101; ++round) {
            try {
                if (rtl::DirectoryExists(folder)) break;
                rtl::ForceDirectories(folder);
            } catch (const rtl::EInOutError&) {
                break;
            }
        }
    }
    struct stat st{};
    const std::string sys = rtl::ToSysPath(Path);
    // Gives the owner write permission on a regular file that lacks it, keeping the other mode
    // bits: 0444 becomes 0644. The result of chmod is ignored.
    if (::stat(sys.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(sys.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

TIniFile::TIniFile(const String& FilePath) : TCustomIniFile(FilePath)
{
    // Has to come before the write below, which needs the folder to exist.
    PrepareIniFilePath(FilePath);
    if (rtl::FileSizeOf(FilePath) <= 0) {
        static const uint8_t bom[] = {0xFF, 0xFE};
        // The file then holds just the UTF-16 LE mark, which parse reads as Utf16Le with no lines.
        rtl::WriteFileAtomic(FilePath, bom, sizeof bom);
    }
}

// Default is returned when the file cannot be read or the section or key is not found; a key that
// is there but has no value gives empty text, not Default.
String TIniFile::ReadString(StringView Section, StringView Ident, StringView Default)
{
    auto text = readProfile(FileName());
    if (!text) return String(Default);
    const int header = text->FindSection(Section);
    if (header < 0) return String(Default);
    const int key = text->FindKey(header, Ident);
    if (key < 0) return String(Default);
    return dequote(parseLine(text->lines[size_t(key)].text).value);
}

void TIniFile::WriteString(StringView Section, StringView Ident, StringView Value)
{
    const String section = IniSingleLine(Section);
    const String ident = IniSingleLine(Ident);
    // Checked after IniSingleLine, on the name as it would be stored. The write is dropped without
    // any sign to the caller.
    if (IniIdentIsUnsafe(ident)) return;
    const String line = ident + u'=' + IniSingleLine(Value);

    auto bytes = rtl::ReadFileBytes(FileName());
    if (!bytes && rtl::FileExists(FileName())) return; // unreadable: never replace what we cannot see
    ProfileText text(bytes.value_or(Bytes{}));
    // Must run before any MakeLine or SetText, which encode in the current kind. Section and line
    // are tested together, since both may be written.
    if (!text.Fits(section + line)) text.ConvertToUtf16();

    const int header = text.FindSection(section);
    if (header < 0) {
        text.EndLastLine();
        // Sets the new section apart with one blank line, unless the file has no lines or already
        // ends in a blank one.
        if (!text.lines.empty() && !rtl::Trim(text.lines.back().text).empty()) text.lines.push_back(text.MakeLine(String()));
        text.lines.push_back(text.MakeLine(u"[" + section + u"]"));
        text.lines.push_back(text.MakeLine(line));
    } else if (const int key = text.FindKey(header, ident); key >= 0) {
        // Equal text saves rewriting the file. The whole line is compared, so "a = 1" is still
        // replaced by "a=1".
        if (text.lines[size_t(key)].text == line) return;
        text.SetText(text.lines[size_t(key)], line);
    } else {
        const int after = text.LastContent(header);
        // Needed only when the key goes in at the end of the file: with 5 lines and after at 4, 4
        // + 1 equals 5.
        if (size_t(after) + 1 == text.lines.size()) text.EndLastLine();
        text.lines.insert(text.lines.begin() + after + 1, text.MakeLine(line));
    }
    writeProfile(FileName(), text);
}

void TIniFile::DeleteKey(StringView Section, StringView Ident)
{
    auto text = readProfile(FileName());
    if (!text) return;
    const int header = text->FindSection(Section);
    if (header < 0) return;
    const int key = text->FindKey(header, Ident);
    if (key < 0) return;
    // Removes the first match alone; a later line with the same key name stays and is what the
    // next read finds.
    text->lines.erase(text->lines.begin() + key);
    writeProfile(FileName(), *text);
}

void TIniFile::EraseSection(StringView Section)
{
    auto text = readProfile(FileName());
    if (!text) return;
    const int header = text->FindSection(Section);
    if (header < 0) return;
    const int last = text->LastContent(header);
    text->lines.erase(text->lines.begin() + header, text->lines.begin() + last + 1);
    writeProfile(FileName(), *text);
}

namespace {
// Clears Strings and hands every key line of the file's first section of that name to `add`.
template<class Add> void listKeys(const String& fileName, StringView Section, rtl::TStrings& Strings, Add add)
{
    Strings.BeginUpdate();
    // Cleared before the file is read, so an unreadable file or a missing section leaves an empty
    // list.
    Strings.Clear();
    if (auto text = readProfile(fileName)) {
        if (const int header = text->FindSection(Section); header >= 0) {
            const int end = text->SectionEnd(header);
            for (int i = header + 1; i < end; ++i) {
                const Parsed p = parseLine(text->lines[size_t(i)].text);
                if (p.kind == LineKind::Key) add(*text, header, p);
            }
        }
    }
    Strings.EndUpdate();
}
} // namespace

void TIniFile::ReadSection(StringView Section, rtl::TStrings& Strings)
{
    // A key that occurs twice in the section is listed twice.
    listKeys(FileName(), Section, Strings, [&](const ProfileText&, int, const Parsed& p) { Strings.Add(p.name); });
}

void TIniFile::ReadSections(rtl::TStrings& Strings)
{
    Strings.BeginUpdate();
    Strings.Clear();
    if (auto text = readProfile(FileName())) {
        std::vector<String> seen;
        for (const auto& l : text->lines) {
            const Parsed p = parseLine(l.text);
            if (p.kind != LineKind::Header) continue;
            bool known = false;
            // Headers that differ only in case count as one section, listed in the spelling of the
            // first.
            for (const auto& s : seen) known = known || rtl::AnsiSameText(s, p.name);
            if (known) continue;
            seen.push_back(p.name);
            Strings.Add(p.name);
        }
    }
    Strings.EndUpdate();
}

void TIniFile::ReadSectionValues(StringView Section, rtl::TStrings& Strings)
{
    listKeys(FileName(), Section, Strings, [&](const ProfileText& text, int header, const Parsed& p) {
        // A repeated key shows the first one's value, as a read of it would.
        const int first = text.FindKey(header, p.name);
        // FindKey cannot fail here, since p itself is a key line of this section. With "a=1" and
        // "a=2" both entries read "a=1".
        Strings.Add(p.name + u'=' + dequote(parseLine(text.lines[size_t(first)].text).value));
    });
}

// Nothing is waiting to be saved, because each write goes to disk at once; this only restores the
// folder and the write permission.
void TIniFile::UpdateFile() { PrepareIniFilePath(FileName()); }

} // namespace qv
