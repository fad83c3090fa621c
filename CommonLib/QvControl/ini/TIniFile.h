#pragma once
// TIniFile: an ini file that every call reads or edits on disk at once, as the product's own
// settings files ("Config.ini") expect. It stands in for the system's profile functions:
// sections and keys are found without letter case (the first of duplicates), values are read
// trimmed with one pair of surrounding quotes removed, a missing key goes to the end of its
// section and a missing section to the end of the file.
//
// Every line the call does not change - comments, blank lines, unknown lines, spacing - stays
// byte for byte as it was. The file keeps its encoding: UTF-16 LE or BE and UTF-8 by their
// byte-order marks; without a mark, valid UTF-8 stays UTF-8 and anything else is the ANSI code
// page (a value the code page cannot hold turns such a file into UTF-16 LE rather than lose
// characters). A new or empty file gets the UTF-16 LE byte-order mark FF FE. Each write goes to
// a file beside the target that is renamed over it, keeping the file's permissions.
//
// Failures are absorbed: reads give the default, writes leave the file as it was. As in the
// in-memory ini file, CR, LF and NUL in names and values become blanks and a key name that
// would read back as something else is not written.

#include "CommonLib/QvControl/ini/TCustomIniFile.h"

namespace qv {

class TIniFile : public TCustomIniFile {
public:
    // Creates the file's folder and, when the file is missing or empty, the file with FF FE.
    explicit TIniFile(const rtl::String& FilePath);

    rtl::String ReadString(rtl::StringView Section, rtl::StringView Ident, rtl::StringView Default) override;
    void WriteString(rtl::StringView Section, rtl::StringView Ident, rtl::StringView Value) override;
    void ReadSection(rtl::StringView Section, rtl::TStrings& Strings) override;
    // The section names in file order, each name once.
    void ReadSections(rtl::TStrings& Strings) override;
    // Each key of the section as key=value, with the value as ReadString gives it.
    void ReadSectionValues(rtl::StringView Section, rtl::TStrings& Strings) override;
    // Removes the section's header and lines; comments and blank lines after its last key,
    // which lead into the next section, stay.
    void EraseSection(rtl::StringView Section) override;
    void DeleteKey(rtl::StringView Section, rtl::StringView Ident) override;
    // Writes go to the file at once; this only prepares the path again.
    void UpdateFile() override;

    static rtl::String IniFileVersion() { return u"TIniFileHelper v0.3k"; }
};

// Creates the folder of Path (101 rounds at most) and makes an existing read-only file
// writable for its owner.
void PrepareIniFilePath(const rtl::String& Path);

} // namespace qv
