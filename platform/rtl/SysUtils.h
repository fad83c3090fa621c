#pragma once
// The SysUtils-style helpers the system's code is written against: text, numbers, Format, dates
// and times, paths and files, tick counts. Indexes are 0-based, as everywhere in C++.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/String.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <variant>

namespace rtl {

// --- Text ---------------------------------------------------------------------------------------

// Trim removes blanks and control characters (everything up to U+0020) at the ends.
String Trim(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);

// ASCII case mapping (UpperCase / LowerCase) and full Unicode simple case mapping (Ansi*).
String UpperCase(StringView s);
String LowerCase(StringView s);
String AnsiUpperCase(StringView s);
String AnsiLowerCase(StringView s);
Char UpCase(Char c);

// Comparison: <0, 0, >0. CompareText/SameText ignore ASCII case; the Ansi forms ignore the case of
// every letter.
int CompareStr(StringView a, StringView b);
int CompareText(StringView a, StringView b);
bool SameText(StringView a, StringView b);
int AnsiCompareText(StringView a, StringView b);
bool AnsiSameText(StringView a, StringView b);

bool StartsStr(StringView prefix, StringView s);
bool EndsStr(StringView suffix, StringView s);
bool StartsText(StringView prefix, StringView s); // without case
bool EndsText(StringView suffix, StringView s);
bool ContainsStr(StringView s, StringView sub);
bool ContainsText(StringView s, StringView sub);

// Position of `sub` in `s` from `offset`, or String::npos; the Text form ignores case.
size_t PosText(StringView sub, StringView s, size_t offset = 0);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
String StringReplace(StringView s, StringView oldPattern, StringView newPattern, unsigned flags = rfReplaceAll);

String StringOfChar(Char c, size_t count);
String QuotedStr(StringView s, Char quote = u'\'');
// Removes surrounding quotes (doubling inside undone); unquoted text is returned as is.
String DequotedStr(StringView s, Char quote = u'"');

// Splits at every occurrence of `separator` (empty parts kept).
std::vector<String> SplitString(StringView s, StringView separator);
String JoinStrings(const std::vector<String>& parts, StringView separator);

// --- Numbers ------------------------------------------------------------------------------------

String IntToStr(int64_t value);
String UIntToStr(uint64_t value);
// Upper-case hexadecimal, padded with zeros to `digits`.
String IntToHex(uint64_t value, int digits = 0);

// Decimal, or hexadecimal after "$" or "0x"; blanks around are allowed, nothing else.
std::optional<int64_t> TryStrToInt64(StringView s);
bool TryStrToInt(StringView s, int& value);
int StrToInt(StringView s);                 // EConvertError on bad text
int64_t StrToInt64(StringView s);
int StrToIntDef(StringView s, int fallback);
int64_t StrToInt64Def(StringView s, int64_t fallback);

// Floats always use "." as the decimal separator (the invariant format).
std::optional<double> TryStrToFloat(StringView s);
double StrToFloat(StringView s);
double StrToFloatDef(StringView s, double fallback);
String FloatToStr(double value); // shortest text that reads back equal, "." separator

bool StrToBoolDef(StringView s, bool fallback); // "1"/"0", "true"/"false" (any case), numbers

// --- Format -------------------------------------------------------------------------------------

// One argument of Format: an integer, a float, or text.
struct FormatArg {
    std::variant<int64_t, uint64_t, double, String> value;
    FormatArg(int v) : value(int64_t(v)) {}
    FormatArg(long v) : value(int64_t(v)) {}
    FormatArg(long long v) : value(int64_t(v)) {}
    FormatArg(unsigned v) : value(uint64_t(v)) {}
    FormatArg(unsigned long v) : value(uint64_t(v)) {}
    FormatArg(unsigned long long v) : value(uint64_t(v)) {}
    FormatArg(double v) : value(v) {}
    FormatArg(String v) : value(std::move(v)) {}
    FormatArg(StringView v) : value(String(v)) {}
    FormatArg(const Char* v) : value(String(v)) {}
    FormatArg(const char* utf8) : value(Utf8ToString(utf8)) {}
};

// The class library's Format (hexadecimal always upper case): %s %d %u %x %X %f %e %g %n %m with flags "-", width, ".precision"
// and "*" taken from the arguments; "%%" is a percent sign; "%0:s" indexes explicitly.
// A mismatched or missing argument raises EConvertError, as the class library does.
String Format(StringView format, std::initializer_list<FormatArg> args);

// --- Dates and times ----------------------------------------------------------------------------

// TDateTime: days since 1899-12-30 with the time as the fraction, as the class library keeps it.
using TDateTime = double;

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 0; // 1 = Sunday ... 7 = Saturday, filled by DecodeDateTime
};

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);
DateParts DecodeDateTime(TDateTime value);
TDateTime Now();     // local time
TDateTime Date();    // local date, time 0
TDateTime NowUTC();
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Patterns: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz am/pm ampm, "/" ":" literal
// separators, "..." and '...' literal text; "m" right after an hour means minutes, as in the
// class library ("yyyy-mm-dd hh:nn:ss.zzz", "mmddyyhhnnsszzz").
String FormatDateTime(StringView pattern, TDateTime value);

// --- Paths and files ----------------------------------------------------------------------------

constexpr Char PathDelim = u'/';

String IncludeTrailingPathDelimiter(StringView path);
String ExcludeTrailingPathDelimiter(StringView path);
String ExtractFileName(StringView path);
String ExtractFilePath(StringView path); // with the trailing delimiter
String ExtractFileDir(StringView path);  // without it
String ExtractFileExt(StringView path);  // ".txt", or empty
String ChangeFileExt(StringView path, StringView extension);
String ExpandFileName(StringView path);  // absolute and normalised ("." and ".." folded)
bool IsPathAbsolute(StringView path);
// Joins two path pieces with one delimiter.
String PathCombine(StringView folder, StringView name);

bool FileExists(StringView path);      // a regular file (links followed)
bool DirectoryExists(StringView path);
bool ForceDirectories(StringView path);
bool CreateDir(StringView path);
bool RemoveDir(StringView path);
bool DeleteFile(StringView path);
bool RenameFile(StringView oldPath, StringView newPath);
int64_t FileSizeOf(StringView path);      // -1 when it cannot be read
std::optional<TDateTime> FileAge(StringView path); // last write, local time
String GetCurrentDir();
String GetTempDir(); // $TMPDIR or /tmp, with the trailing delimiter
// A temporary folder nobody else can write to, with the trailing delimiter: $TMPDIR when it is a
// real folder of this user that others cannot write to; else this user's own folder "tsl-<uid>"
// (mode 0700, checked to be a real folder owned by the user) in $TMPDIR, or in /tmp without it;
// when someone else holds that name, a fresh "tsl-<uid>-XXXXXX". So fixed file names in it cannot
// be taken first or planted as links by another user. "/tmp/" only when no such folder can be made.
String GetPrivateTempDir();
// The path of the running executable and its folder (with the trailing delimiter).
String ParamStr0();
String ExeFolder();

// Whole-file helpers. ReadFileBytes gives nothing when the file cannot be read.
std::optional<Bytes> ReadFileBytes(StringView path);
// Writes beside the target and renames over it, so a failure never leaves a half-written file;
// an existing file keeps its permissions. The rename acts on the name: a symbolic link at `path`
// is replaced by the new file (taking its target's permissions) and its target is left as it
// was, so a link placed in the folder can never send the write to a file elsewhere.
// The process's umask is never touched: a new file gets 0666 less the umask from the kernel.
bool WriteFileAtomic(StringView path, const void* data, size_t size);
// Test seams of WriteFileAtomic: `afterCreate` runs once the temporary file exists with its
// rights, `sync` stands for fsync. Null members: nothing, fsync.
struct TWriteFileAtomicSeams {
    void (*afterCreate)() = nullptr;
    int (*sync)(int fd) = nullptr;
};
void SetWriteFileAtomicSeamsForTests(const TWriteFileAtomicSeams& seams);

// The debugger output of the platform: the libraries' diagnostic lines. Written to standard error
// while the environment variable TSL_DEBUG_OUTPUT is set, dropped otherwise.
void OutputDebugString(StringView text);

// The last error of the calling thread from a failed file or system call (errno).
int GetLastError();
String SysErrorMessage(int errorCode);

// Paths at the edges: UTF-8 for the operating system.
inline std::string ToSysPath(StringView path) { return StringToUtf8(path); }

// --- Time keeping -------------------------------------------------------------------------------

// The process's one millisecond clock. Timers, message times, animations, smooth scrolling and
// time-outs all read it, so a test can replace it and drive time by hand. By default it is the
// monotonic clock (milliseconds since boot).
uint32_t GetTickCount();   // wraps like the platform's
uint64_t GetTickCount64();
using TTickClock = uint64_t (*)();
// Installs `clock` (nullptr puts the monotonic clock back) and returns the one it replaces.
TTickClock SetTickClock(TTickClock clock);
// The monotonic clock itself, whatever is installed.
uint64_t SystemTickCount64();

// A clock that stands still until Advance moves it, installed for the life of the object (tests).
// One at a time: a second one while another is installed raises EInvalidOperation.
class TFakeTickClock {
public:
    TFakeTickClock(); // starts at the monotonic clock's now
    explicit TFakeTickClock(uint64_t start);
    ~TFakeTickClock();
    TFakeTickClock(const TFakeTickClock&) = delete;
    TFakeTickClock& operator=(const TFakeTickClock&) = delete;
    uint64_t Now() const;
    void Set(uint64_t ms);
    void Advance(uint64_t ms);

private:
    TTickClock m_previous = nullptr;
};

void Sleep(uint32_t milliseconds);

} // namespace rtl
