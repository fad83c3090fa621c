#pragma once
// The fixed text forms in which the ini files of this library store numbers and dates, whatever
// the user's locale: floats with "." and up to 15 significant digits, dates as
// "mm/dd/yyyy hh:nn:ss:zzz", and a date as the raw bits of its double. The product and its
// stored files rely on these spellings, so they never follow the system settings.

#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>

namespace qv {

// The format settings of the English (United States) locale with the ini file's separators.
struct TIniFormatSettings {
    rtl::Char DateSeparator{u'/'};
    rtl::Char TimeSeparator{u':'};
    rtl::Char DecimalSeparator{u':'};
    rtl::String ShortDateFormat{u"mm/dd/yyyy"};
    rtl::String LongDateFormat{u"mm/dd/yyyy"};
    rtl::String ShortTimeFormat{u"hh:nn:ss:zzz"};
    rtl::String LongTimeFormat{u"hh:nn:ss:zzz"};
};

// Built once before first use and only read afterwards, so any thread may use them.
// IniDateFormat has ":" as its decimal separator so that the milliseconds after the third ":"
// are read; IniFloatFormat is the same with ".".
const TIniFormatSettings& IniDateFormat();
const TIniFormatSettings& IniFloatFormat();

// Shortest general form with up to 15 significant digits and "." ("1.5", "0.3", "1E20",
// "1.5E-7"); scientific form when more than 15 digits stand before the point or the value is
// below 0.00001.
rtl::String IniFloatToStr(double value);
// Every "," is read as "."; empty or unreadable text gives `fallback`.
double IniStrToFloat(rtl::StringView text, double fallback);

// "mm/dd/yyyy hh:nn:ss:zzz", for example "03/07/2021 14:05:09:042".
rtl::String IniDateTimeToStr(rtl::TDateTime value);
// Reads "m/d/yyyy[ h:n[:s[:zzz]]]" (two-digit years by the 50-year window; a date of two parts
// takes the current year) or a time alone; false for anything else.
bool IniTryStrToDateTime(rtl::StringView text, rtl::TDateTime& value);
rtl::String IniDateToStr(rtl::TDateTime value); // "mm/dd/yyyy"
rtl::String IniTimeToStr(rtl::TDateTime value); // "hh:nn:ss:zzz"

// The 8 bytes of the double taken as a signed 64-bit integer, and back.
int64_t DateTimeToIntBits(rtl::TDateTime value);
rtl::TDateTime IntBitsToDateTime(int64_t bits);

// Integers as the ini files read them: decimal, or hexadecimal after "0x" (any case of x) when
// more than two characters are given; anything else gives `fallback`.
int IniStrToIntDef(rtl::StringView text, int fallback);
int64_t IniStrToInt64Def(rtl::StringView text, int64_t fallback);

// Names and values go into a line-based file that has no escapes: CR, LF and NUL would let a
// value add lines (sections or keys) of its own. Each CR LF, CR, LF or NUL becomes one blank.
rtl::String IniSingleLine(rtl::StringView text);
// A key name that would read back as something else: one holding "=" (the first "=" ends the
// name), or beginning with "[" (a section header) or ";" (a comment) after leading blanks.
bool IniIdentIsUnsafe(rtl::StringView ident);

} // namespace qv
