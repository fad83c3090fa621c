#pragma once
// TSafeIniFile: an ini file held in memory. The whole file is read once, parsed into sections
// and keys with hashed look-up, changed in memory and written back as UTF-16 LE text with the
// byte-order mark FF FE and CR LF line ends. Optional stream callbacks encipher the text on
// save and decipher the file's bytes on load (the account file uses them).
//
// Reading (SetStrings): the byte-order mark decides the encoding (UTF-8, UTF-16 LE or BE; none:
// the ANSI code page); a NUL ends the text; lines are trimmed; empty lines and ";" comments are
// dropped, as is everything before the first "[section]"; every header opens a new section,
// also a repeated one (look-ups find the first, both are written back); "name = value" keeps
// name and value trimmed; duplicate names all stay.
//
// Writing: "[name]", the section's lines, one empty line, for each section in order.
//
// Load and save never raise for file problems; they report through LoadSaveFile_LastError
// (0 success, else the system's error code, or 1). Saving goes to a file beside the target
// that is renamed over it, so a failure never leaves a half-written file.
//
// Names and values cannot add lines: CR, LF and NUL in what WriteString gets become blanks,
// and a key name that would read back as something else ("=" inside, or "[" or ";" in front)
// is not written. One thread at a time uses an object.

#include "CommonLib/QvControl/ini/TCustomIniFile.h"
#include "CommonLib/QvControl/ini/TIniHashedStringList.h"
#include "platform/rtl/Streams.h"

#include <cstdint>

namespace qv {

// Reads the whole source from its start and writes the transformed bytes to the destination.
using TSafeIniFileStreamCallback = void (*)(rtl::TStream& Source, rtl::TStream& Dest);

class TSafeIniFile : public TCustomIniFile {
public:
    // An empty object bound to no file; it never writes on destruction.
    TSafeIniFile();
    // Loads FilePath (creating it, and its folder, when missing: with AEncoding's byte-order
    // mark when given); the destructor then writes it back when changed, unless this load
    // failed. Saving always writes UTF-16 LE whatever AEncoding is.
    TSafeIniFile(const rtl::String& FilePath, const rtl::TEncoding* AEncoding,
                 TSafeIniFileStreamCallback AEncryptStreamCallback = nullptr,
                 TSafeIniFileStreamCallback ADecryptStreamCallback = nullptr);
    ~TSafeIniFile() override;

    // Replaces all content with the file's (a missing file empties the object and reports 0).
    // A failed read keeps the content as it was.
    void LoadFromFile(const rtl::String& FileName);
    // From the stream's start; a failure sets LoadSaveFile_LastError to 1 (it is not reset first).
    void LoadFromStream(rtl::TStream& Stream);
    // Creates a missing folder; the file keeps its permissions.
    void SaveToFile(const rtl::String& FileName);
    // Empties the stream and writes the text into it (through EncryptStreamCallback when set).
    void SaveToStream(rtl::TStream& Stream);
    // Replaces the whole content by the lines parsed by the reading rules. A line that holds
    // CR or LF counts as several lines; a NUL ends the text.
    void SetStrings(const rtl::TStrings& List);
    // The lines of the written format (without the byte-order mark).
    void GetStrings(rtl::TStrings& List) const;

    // --- TCustomIniFile.
    rtl::String ReadString(rtl::StringView Section, rtl::StringView Ident, rtl::StringView Default) override;
    void WriteString(rtl::StringView Section, rtl::StringView Ident, rtl::StringView Value) override;
    void ReadSection(rtl::StringView Section, rtl::TStrings& Strings) override;
    void ReadSections(rtl::TStrings& Strings) override;
    void ReadSectionValues(rtl::StringView Section, rtl::TStrings& Strings) override;
    void EraseSection(rtl::StringView Section) override;
    void DeleteKey(rtl::StringView Section, rtl::StringView Ident) override;
    // Saves to the bound file when there is one; success makes the object unchanged.
    void UpdateFile() override;
    // Removes every section.
    void Clear();
    // Binds the object to another file (Reload has no effect).
    void Rename(const rtl::String& FileName, bool Reload);

    // Section and key names compare without letter case unless this is set; it applies to
    // the section list and to every section.
    bool CaseSensitive() const { return FSections->CaseSensitive(); }
    void SetCaseSensitive(bool Value);

    bool IniChanged() const { return FIniChanged; }
    void SetIniChanged(bool Value) { FIniChanged = Value; }
    // Section names with each section's lines (a TIniHashedStringList) as the line's object.
    TIniHashedStringList* Sections() const { return FSections; }

    bool AllowSameIdent = false; // WriteString appends a new line even when the key exists
    uint32_t LoadSaveFile_LastError = 0; // 0 = success, else the system's error code, or 1
    TSafeIniFileStreamCallback EncryptStreamCallback = nullptr; // applied to the UTF-16 text on save
    TSafeIniFileStreamCallback DecryptStreamCallback = nullptr; // applied to the file's bytes on load

private:
    void SectionsChanged(rtl::TObject* Sender);
    TIniHashedStringList* sectionLines(int index) const;
    TIniHashedStringList* findSection(rtl::StringView Section) const;
    int addSection(const rtl::String& name);
    void clearSections();
    void parseBytes(const rtl::Bytes& bytes);

    rtl::String FFilePath;                   // UpdateFile writes here; empty: it does nothing
    TIniHashedStringList* FSections{};       // owns the section line lists
    rtl::String FSections_LastFnd;           // name of the section WriteString found last
    int FSections_LastFndId{-1};             // its index in FSections; -1 = none cached
    bool FIniChanged{false};                 // the content differs from the file
    bool FIniLoadFailed{false};              // the construction load failed: never write back
};

// Creates Folder with its missing parents, in up to 101 rounds; nothing for "", "/" or "./".
// An exception gets " \"<folder>\"" appended to its message and is passed on.
void ForceFolderRetry(const rtl::String& Folder);

// The system error code for LoadSaveFile_LastError: errno mapped to the codes callers know
// (2 file not found, 3 path not found, 5 access denied), else passed through; 0 becomes 1.
uint32_t IniErrorCode(int err);

} // namespace qv
