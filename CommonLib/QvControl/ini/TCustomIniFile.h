#pragma once
// The interface every ini file of the library offers: typed reads with defaults and writes of
// one key, section listings, erasing, and UpdateFile. A descendant supplies the string-level
// operations; numbers, booleans, dates and binary values are built on them here, in the fixed
// text forms of IniFormats.h (booleans as "1"/"0").

#include "CommonLib/QvControl/ini/IniFormats.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"

#include <cstdint>

namespace qv {

class TCustomIniFile : public rtl::TObject {
public:
    explicit TCustomIniFile(rtl::String fileName) : FFileName(std::move(fileName)) {}
    ~TCustomIniFile() override = default;

    const rtl::String& FileName() const { return FFileName; }

    // --- What a descendant provides.
    virtual rtl::String ReadString(rtl::StringView Section, rtl::StringView Ident, rtl::StringView Default) = 0;
    virtual void WriteString(rtl::StringView Section, rtl::StringView Ident, rtl::StringView Value) = 0;
    // Clears Strings and adds the key names of the section, in file order.
    virtual void ReadSection(rtl::StringView Section, rtl::TStrings& Strings) = 0;
    // Clears Strings and adds the section names, in file order.
    virtual void ReadSections(rtl::TStrings& Strings) = 0;
    // Clears Strings and adds the section's lines as name=value.
    virtual void ReadSectionValues(rtl::StringView Section, rtl::TStrings& Strings) = 0;
    virtual void EraseSection(rtl::StringView Section) = 0;
    virtual void DeleteKey(rtl::StringView Section, rtl::StringView Ident) = 0;
    virtual void UpdateFile() = 0;

    // --- Built on the above.
    // True when the section has at least one key (an empty section counts as missing).
    virtual bool SectionExists(rtl::StringView Section);
    virtual bool ValueExists(rtl::StringView Section, rtl::StringView Ident);

    virtual int ReadInteger(rtl::StringView Section, rtl::StringView Ident, int Default);
    virtual void WriteInteger(rtl::StringView Section, rtl::StringView Ident, int Value);
    virtual int64_t ReadInt64(rtl::StringView Section, rtl::StringView Ident, int64_t Default);
    virtual void WriteInt64(rtl::StringView Section, rtl::StringView Ident, int64_t Value);
    // Non-zero integers are True.
    virtual bool ReadBool(rtl::StringView Section, rtl::StringView Ident, bool Default);
    virtual void WriteBool(rtl::StringView Section, rtl::StringView Ident, bool Value);
    virtual double ReadFloat(rtl::StringView Section, rtl::StringView Ident, double Default);
    virtual void WriteFloat(rtl::StringView Section, rtl::StringView Ident, double Value);
    virtual rtl::TDateTime ReadDateTime(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Default);
    virtual void WriteDateTime(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Value);
    virtual rtl::TDateTime ReadDate(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Default);
    virtual void WriteDate(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Value);
    virtual rtl::TDateTime ReadTime(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Default);
    virtual void WriteTime(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Value);
    // The date's double as the decimal text of its 64 bits (exact, locale-free).
    void WriteDateTimeAsInt(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Value);
    rtl::TDateTime ReadDateTimeFromInt(rtl::StringView Section, rtl::StringView Ident, rtl::TDateTime Default);

    // Binary values as upper-case hexadecimal text. Write takes the stream from its position to
    // its end; Read writes the decoded bytes at the stream's position and returns their count
    // (0 when the value is missing or not hexadecimal).
    virtual int ReadBinaryStream(rtl::StringView Section, rtl::StringView Name, rtl::TStream& Value);
    virtual void WriteBinaryStream(rtl::StringView Section, rtl::StringView Name, rtl::TStream& Value);

protected:
    void SetFileName(rtl::String fileName) { FFileName = std::move(fileName); }

private:
    rtl::String FFileName;
};

} // namespace qv
