/*
 * Turns typed values into single strings and back, so that a descendant only has to store text.
 * Each typed write formats its value and ends in the virtual WriteString; each typed read fetches
 * text through ReadString and parses it, and number and date reads give the caller's default when
 * the text does not parse. The existence checks work from the key list that ReadSection fills.
 * Nothing is cached here, so each call goes through to the descendant again.
 */
#include "CommonLib/QvControl/ini/TCustomIniFile.h"

#include "platform/rtl/SysUtils.h"

namespace qv {

using rtl::String;
using rtl::StringView;

bool TCustomIniFile::SectionExists(StringView Section)
{
    rtl::TStringList keys;
    ReadSection(Section, keys);
    return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(StringView Section, StringView Ident)
{
    // Works on the listed names alone, ignoring case, so a key with nothing after its "=" still
    // exists.
    rtl::TStringList keys;
    ReadSection(Section, keys);
    for (int i = 0; i < keys.Count(); ++i)
        if (rtl::AnsiSameText(keys[i], Ident)) return true;
    return false;
}

int TCustomIniFile::ReadInteger(StringView Section, StringView Ident, int Default)
{
    return IniStrToIntDef(ReadString(Section, Ident, u""), Default);
}

void TCustomIniFile::WriteInteger(StringView Section, StringView Ident, int Value)
{
    WriteString(Section, Ident, rtl::IntToStr(Value));
}

int64_t TCustomIniFile::ReadInt64(StringView Section, StringView Ident, int64_t Default)
{
    return IniStrToInt64Def(ReadString(Section, Ident, u""), Default);
}

void TCustomIniFile::WriteInt64(StringView Section, StringView Ident, int64_t Value)
{
    WriteString(Section, Ident, rtl::IntToStr(Value));
}

bool TCustomIniFile::ReadBool(StringView Section, StringView Ident, bool Default)
{
    // The default travels as 1 or 0, so text that is not an integer, such as "true", gives
    // Default, while "2" gives True.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(StringView Section, StringView Ident, bool Value)
{
    WriteString(Section, Ident, Value ? u"1" : u"0");
}

double TCustomIniFile::ReadFloat(StringView Section, StringView Ident, double Default)
{
    return IniStrToFloat(ReadString(Section, Ident, u""), Default);
}

void TCustomIniFile::WriteFloat(StringView Section, StringView Ident, double Value)
{
    WriteString(Section, Ident, IniFloatToStr(Value));
}

rtl::TDateTime TCustomIniFile::ReadDateTime(StringView Section, StringView Ident, rtl::TDateTime Default)
{
    rtl::TDateTime value;
    return IniTryStrToDateTime(ReadString(Section, Ident, u""), value) ? value : Default;
}

void TCustomIniFile::WriteDateTime(StringView Section, StringView Ident, rtl::TDateTime Value)
{
    WriteString(Section, Ident, IniDateTimeToStr(Value));
}

rtl::TDateTime TCustomIniFile::ReadDate(StringView Section, StringView Ident, rtl::TDateTime Default)
{
    // The qualified call skips virtual dispatch: a descendant that overrides ReadDateTime does not
    // change ReadDate by that.
    return TCustomIniFile::ReadDateTime(Section, Ident, Default); // every form reads every form
}

void TCustomIniFile::WriteDate(StringView Section, StringView Ident, rtl::TDateTime Value)
{
    WriteString(Section, Ident, IniDateToStr(Value));
}

rtl::TDateTime TCustomIniFile::ReadTime(StringView Section, StringView Ident, rtl::TDateTime Default)
{
    return TCustomIniFile::ReadDateTime(Section, Ident, Default); // every form reads every form
}

void TCustomIniFile::WriteTime(StringView Section, StringView Ident, rtl::TDateTime Value)
{
    WriteString(Section, Ident, IniTimeToStr(Value));
}

void TCustomIniFile::WriteDateTimeAsInt(StringView Section, StringView Ident, rtl::TDateTime Value)
{
    // Exact where the text form stops at milliseconds: 1.0 is stored as 4607182418800017408, the
    // integer with the bits 0x3FF0000000000000.
    WriteString(Section, Ident, rtl::IntToStr(DateTimeToIntBits(Value)));
}

rtl::TDateTime TCustomIniFile::ReadDateTimeFromInt(StringView Section, StringView Ident, rtl::TDateTime Default)
{
    const String text = rtl::Trim(ReadString(Section, Ident, u""));
    if (text.empty()) return Default;
    auto bits = rtl::TryStrToInt64(text);
    return bits ? IntBitsToDateTime(*bits) : Default;
}

int TCustomIniFile::ReadBinaryStream(StringView Section, StringView Name, rtl::TStream& Value)
{
    const String text = ReadString(Section, Name, u"");
    // Two digits make one byte, so an odd length cannot be valid; the check also keeps text[i + 1]
    // inside the string in the loop below.
    if (text.size() % 2 != 0) return 0;
    rtl::Bytes bytes;
    bytes.reserve(text.size() / 2);
    auto nibble = [](rtl::Char c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        // The bytes are collected in a buffer first, so a bad digit returns 0 before anything has
        // reached the stream.
        if (hi < 0 || lo < 0) return 0;
        // For "1F", hi is 1 and lo is 15, and 1 << 4 | 15 is 31.
        bytes.push_back(uint8_t(hi << 4 | lo));
    }
    if (!bytes.empty()) Value.WriteBytes(bytes);
    return int(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(StringView Section, StringView Name, rtl::TStream& Value)
{
    static const char16_t* digits = u"0123456789ABCDEF";
    const rtl::Bytes bytes = Value.ReadRemaining();
    String text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // The high digit goes first, the order ReadBinaryStream expects: 31 becomes "1F".
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    WriteString(Section, Name, text);
}

} // namespace qv
