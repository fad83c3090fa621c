#pragma once
// TExtIniFile: the in-memory ini file that holds one language file. It is filled in one pass
// from a file, a stream or a list of lines, answers lookups by section and key through hash
// indexes, and never writes back by itself.
//
// Parsing: each line is trimmed; empty lines and lines beginning with ";" are skipped; "[name]"
// starts a section (name trimmed); other lines belong to the current section: a line with "=" is
// stored as trimmed name "=" trimmed value, a line without "=" unchanged (it has no name, so no key
// lookup finds it). Lines before the first section are dropped. Repeated sections and keys are
// kept, and lookups find the first.
//
// A damaged file never raises: loading swallows every failure and keeps the previous content.

#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace foundation {

using rtl::String;
using rtl::StringView;

class TExtIniFile : public rtl::TObject {
public:
    TExtIniFile();
    ~TExtIniFile() override;

    void Clear();
    // Exchanges the whole content (sections, indexes, settings) with another file.
    void Swap(TExtIniFile& other) noexcept;
    // Replaces the whole content by the parse of the lines.
    void SetStrings(const rtl::TStrings& lines);
    // The content as lines: "[name]", the section's stored lines, an empty line, per section.
    void GetStrings(rtl::TStrings& lines) const;

    // Decoded by byte-order mark; without one, UTF-16 recognised by its zero bytes, then UTF-8
    // when the bytes are valid UTF-8, else the single-byte code page. Never raise; the content
    // stays as it was on any failure. The Try forms tell whether the content was replaced.
    void LoadFromFile(const String& fileName) { TryLoadFromFile(fileName); }
    void LoadFromStream(rtl::TStream& stream) { TryLoadFromStream(stream); }
    bool TryLoadFromFile(const String& fileName);
    bool TryLoadFromStream(rtl::TStream& stream);
    // UTF-16 LE with byte-order mark and CR LF (file); the code page without mark (stream).
    void SaveToFile(const String& fileName) const;
    void SaveToStream(rtl::TStream& stream) const;

    // The value exactly as stored, or Default when the section or the key is missing.
    String ReadString(StringView Section, StringView Ident, StringView Default) const;
    void WriteString(StringView Section, StringView Ident, StringView Value);
    int ReadInteger(StringView Section, StringView Ident, int Default) const;
    bool ReadBool(StringView Section, StringView Ident, bool Default) const;
    void ReadSection(StringView Section, rtl::TStrings& Strings) const;
    void ReadSections(rtl::TStrings& Strings) const;
    void ReadSectionValues(StringView Section, rtl::TStrings& Strings) const;
    bool SectionExists(StringView Section) const;
    void EraseSection(StringView Section);
    void DeleteKey(StringView Section, StringView Ident);
    // Nothing is ever written back: both do nothing.
    void UpdateFile() {}
    void Rename(const String&, bool) {}

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool on);
    // Kept for callers; neither loading nor saving looks at it.
    const rtl::TEncoding* Encoding() const { return FEncoding; }
    void SetEncoding(const rtl::TEncoding* encoding) { FEncoding = encoding; }

private:
    struct Section {
        String name;
        std::vector<String> lines;
        std::unordered_map<String, size_t> firstByName; // folded key name -> first line
    };

    Section* AddSection(const String& name);
    Section* FindSection(StringView name);
    const Section* FindSection(StringView name) const;
    int FindLine(const Section& section, StringView ident) const;
    String Fold(StringView name) const;
    void Reindex();
    void ReindexSection(Section& section) const;
    void ParseLines(const std::vector<String>& lines);

    std::vector<std::unique_ptr<Section>> FSections;
    std::unordered_map<String, size_t> FFirstSection; // folded section name -> first section
    const rtl::TEncoding* FEncoding = nullptr;
    bool FCaseSensitive = false;
};

// The name of a stored line: the text before its first "=", empty when it has none.
String IniLineName(StringView line);

// Text of a language or ini file: byte-order mark, else UTF-16 by its zero bytes, else UTF-8
// when valid, else the single-byte code page.
String DecodeIniText(const uint8_t* data, size_t size);

} // namespace foundation
