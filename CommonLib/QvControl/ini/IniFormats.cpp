/*
 * Turns floats, dates, times and integers into ini text and back, and keeps text and key names fit
 * for a line-based file. Date and time writers and scanners take their separators from the same
 * settings, so written values can be read again. Reading a date runs one scanner through the date
 * part and then the time part, and encodes a value only when the whole text was used. Number
 * readers answer the caller's fallback for text they refuse, while the date reader returns false
 * and leaves its output untouched.
 */
#include "CommonLib/QvControl/ini/IniFormats.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qv {

using rtl::Char;
using rtl::String;
using rtl::StringView;

const TIniFormatSettings& IniDateFormat()
{
    static const TIniFormatSettings settings{};
    return settings;
}

const TIniFormatSettings& IniFloatFormat()
{
    // Built once, on the first call; it differs from the default settings only in its decimal
    // separator.
    static const TIniFormatSettings settings = [] {
        TIniFormatSettings s{};
        s.DecimalSeparator = u'.';
        return s;
    }();
    return settings;
}

// --- Floats -------------------------------------------------------------------------------------

String IniFloatToStr(double value)
{
    if (std::isnan(value)) return u"NAN";
    if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
    // Negative zero compares equal to 0 as well, so it is written without a sign.
    if (value == 0) return u"0";

    // 15 significant digits, rounded once; the exponent is the one after rounding.
    char buf[64];
    // One digit before the point and 14 after make 15. For 0.1 + 0.2 this prints
    // 3.00000000000000e-01, which leaves the digits "3" with exponent -1 and ends as "0.3".
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::string digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // Plain notation covers exponents from -5 to 14: 0.00001 stays as it is, while 1e15 becomes
    // "1E15" and 0.0000015 becomes "1.5E-6".
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        // The number of digits before the point. 1200 has digits "12" and whole = 4, so two zeros
        // are added; 12.5 has digits "125" and whole = 2, so the point goes after the second.
        const size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    } else {
        // 0.05 has exponent -2, which gives one zero between the point and the digit 5.
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return rtl::Utf8ToString(out);
}

double IniStrToFloat(StringView text, double fallback)
{
    // A decimal comma is accepted on reading: "1,5" reaches the parser as "1.5".
    const String s = rtl::StringReplace(text, u",", u".");
    if (rtl::Trim(s).empty()) return fallback;
    return rtl::StrToFloatDef(s, fallback);
}

// --- Dates and times ----------------------------------------------------------------------------

namespace {

// Pads with zeros to the given width, which is also 3 or 4 here: 7 with width 3 gives "007". A
// longer number is not cut.
String twoDigits(int v, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return rtl::Utf8ToString(buf);
}

String datePart(const rtl::DateParts& p)
{
    const auto& f = IniDateFormat();
    return twoDigits(p.month, 2) + f.DateSeparator + twoDigits(p.day, 2) + f.DateSeparator + twoDigits(p.year, 4);
}

String timePart(const rtl::DateParts& p)
{
    const auto& f = IniDateFormat();
    return twoDigits(p.hour, 2) + f.TimeSeparator + twoDigits(p.minute, 2) + f.TimeSeparator + twoDigits(p.second, 2) +
           f.DecimalSeparator + twoDigits(p.millisecond, 3);
}

// A small scanner over the trimmed text.
struct Scanner {
    // Only a view: the string it was made from must outlive the scanner.
    StringView s;
    size_t pos = 0;

    bool atEnd() const { return pos >= s.size(); }
    void skipBlanks()
    {
        while (pos < s.size() && s[pos] == u' ') ++pos;
    }
    // Takes at most nine digits, so the value fits an int; a tenth digit or no digit at all fails.
    // The position is not put back after a failure, so a caller that wants another attempt needs a
    // new scanner.
    bool number(int& value, int& length)
    {
        size_t start = pos;
        int64_t v = 0;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9' && pos - start < 9) v = v * 10 + (s[pos++] - u'0');
        if (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') return false; // too many digits
        length = int(pos - start);
        value = int(v);
        return length > 0;
    }
    // Moves on only when the character matches, which lets callers probe for optional parts.
    bool ch(Char c)
    {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

// Reads month, day and an optional year, in that order; without a year the current one is used.
bool scanDate(Scanner& sc, int& year, int& month, int& day)
{
    const auto& f = IniDateFormat();
    int len = 0, yearLen = 4;
    if (!sc.number(month, len) || !sc.ch(f.DateSeparator) || !sc.number(day, len)) return false;
    const int currentYear = rtl::DecodeDateTime(rtl::Date()).year;
    if (sc.ch(f.DateSeparator)) {
        if (!sc.number(year, yearLen)) return false;
    } else {
        year = currentYear;
    }
    if (year <= 99 && yearLen <= 2) {
        year += currentYear / 100 * 100;
        if (year < currentYear - 50) year += 100;
    }
    // The month is checked before DaysInMonth is called, so that function gets only months from 1
    // to 12.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= rtl::DaysInMonth(year, month);
}

bool scanTime(Scanner& sc, int& hour, int& minute, int& second, int& ms)
{
    const auto& f = IniDateFormat();
    int len = 0;
    // Seconds and milliseconds may be absent and then count as 0, but a separator that is present
    // must be followed by digits.
    second = ms = 0;
    if (!sc.number(hour, len) || !sc.ch(f.TimeSeparator) || !sc.number(minute, len)) return false;
    if (sc.ch(f.TimeSeparator)) {
        if (!sc.number(second, len)) return false;
        if (sc.ch(f.DecimalSeparator) && !sc.number(ms, len)) return false;
    }
    return hour < 24 && minute < 60 && second < 60 && ms < 1000;
}

} // namespace

String IniDateTimeToStr(rtl::TDateTime value)
{
    const auto p = rtl::DecodeDateTime(value);
    return datePart(p) + u' ' + timePart(p);
}

String IniDateToStr(rtl::TDateTime value) { return datePart(rtl::DecodeDateTime(value)); }
String IniTimeToStr(rtl::TDateTime value) { return timePart(rtl::DecodeDateTime(value)); }

bool IniTryStrToDateTime(StringView text, rtl::TDateTime& value)
{
    const String trimmed = rtl::Trim(text);
    Scanner sc{trimmed};
    // 30 December 1899 is day zero of TDateTime, so text with only a time gives a value with no
    // day part.
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, ms = 0;
    if (scanDate(sc, year, month, day)) {
        sc.skipBlanks();
        if (!sc.atEnd() && (!scanTime(sc, hour, minute, second, ms))) return false;
    } else {
        // The failed date scan has moved the position and may have changed the parts: "12:30" puts
        // 12 into month before it stops at the separator. Scanner and date both start afresh.
        sc = Scanner{trimmed};
        year = 1899, month = 12, day = 30;
        if (!scanTime(sc, hour, minute, second, ms)) return false;
    }
    // Anything left over rejects the whole text, and value is written only after this check.
    sc.skipBlanks();
    if (!sc.atEnd()) return false;
    value = rtl::EncodeDateTime(year, month, day, hour, minute, second, ms);
    return true;
}

// Copies the eight bytes unchanged instead of converting the number, so IntBitsToDateTime gives
// back exactly the same value.
int64_t DateTimeToIntBits(rtl::TDateTime value)
{
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

rtl::TDateTime IntBitsToDateTime(int64_t bits)
{
    rtl::TDateTime value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// --- Integers -----------------------------------------------------------------------------------

namespace {
// "0x" alone (two characters) is no number; "0x1F" is 31.
bool bareHexPrefix(StringView s)
{
    const String t = rtl::Trim(s);
    return t.size() == 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X');
}
} // namespace

int IniStrToIntDef(StringView text, int fallback)
{
    if (bareHexPrefix(text)) return fallback;
    return rtl::StrToIntDef(text, fallback);
}

int64_t IniStrToInt64Def(StringView text, int64_t fallback)
{
    if (bareHexPrefix(text)) return fallback;
    return rtl::StrToInt64Def(text, fallback);
}

// --- Line safety --------------------------------------------------------------------------------

String IniSingleLine(StringView text)
{
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const Char c = text[i];
        // A CR LF pair becomes one space, so "a\r\nb" gives "a b"; a lone CR, LF or zero character
        // becomes one space each.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out.push_back(u' ');
            ++i;
        } else if (c == u'\r' || c == u'\n' || c == 0) {
            out.push_back(u' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IniIdentIsUnsafe(StringView ident)
{
    // A reader splits the line at the first '=', so a key containing one would come back
    // shortened. A leading '[' or ';', even after blanks, would make the line look like a section
    // or a comment; further inside the key they do no harm.
    if (ident.find(u'=') != StringView::npos) return true;
    const String left = rtl::TrimLeft(ident);
    return !left.empty() && (left[0] == u'[' || left[0] == u';');
}

} // namespace qv
