// TQvgImage's animation: the frame-name pattern and its safe formatter, the script parsed into a
// play list, the play steps and the timer that runs only while the picture is drawn.

#include "CommonLib/QvControl/qvg/QvgImage.h"

#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstdlib>

namespace qv {

// [SECTION] frame names ---------------------------------------------------------------------------

namespace {

// Widths and precisions beyond this are not a frame name.
constexpr int kMaxFieldWidth = 32;
// Entries of one play list at most; a script that asks for more ends where it would pass it
// (a skin text could otherwise ask for billions of frames).
constexpr int64_t kMaxPlayEntries = 10000;

// A missing field reads as 0 and is no failure, so "%d" passes with width and precision 0. The
// limit is tested after each digit: "32" is taken, "33" gives false, and value cannot overflow
// however long the digits run.
bool ReadField(const rtl::String& p, size_t& i, int& value)
{
    value = 0;
    const size_t start = i;
    while (i < p.size() && p[i] >= u'0' && p[i] <= u'9') {
        value = value * 10 + (p[i] - u'0');
        if (value > kMaxFieldWidth) return false;
        ++i;
    }
    return i > start || true;
}

} // namespace

// Copies the pattern and puts Frame in place of its "%d" item; a pattern without one comes back as
// plain text with true. On false, Name may hold the part built so far. With Frame -7, "a%5.3d"
// gives "a -007": three digits, then the sign, then blanks up to five characters.
bool FormatFrameName(const rtl::String& Pattern, int Frame, rtl::String& Name)
{
    Name.clear();
    int conversions = 0;
    for (size_t i = 0; i < Pattern.size(); ++i) {
        const char16_t c = Pattern[i];
        if (c != u'%') {
            Name += c;
            continue;
        }
        if (++i >= Pattern.size()) return false;
        if (Pattern[i] == u'%') {
            Name += u'%';
            continue;
        }
        // "%" ["-"] [width] ["." precision] "d", as the class library's Format reads it
        bool left = false;
        if (Pattern[i] == u'-') {
            left = true;
            ++i;
        }
        int width = 0, precision = 0;
        if (!ReadField(Pattern, i, width)) return false;
        if (i < Pattern.size() && Pattern[i] == u'.') {
            ++i;
            if (!ReadField(Pattern, i, precision)) return false;
        }
        if (i >= Pattern.size() || (Pattern[i] != u'd' && Pattern[i] != u'D')) return false;
        if (++conversions > 1) return false; // one number is all there is
        // Widened before the sign is taken off, as the lowest int has no positive counterpart in
        // 32 bits.
        const int64_t v = Frame;
        rtl::String digits = rtl::IntToStr(v < 0 ? -v : v);
        if (int(digits.size()) < precision) digits.insert(0, size_t(precision) - digits.size(), u'0');
        if (v < 0) digits.insert(0, 1, u'-');
        if (int(digits.size()) < width) {
            const size_t pad = size_t(width) - digits.size();
            if (left) digits.append(pad, u' ');
            else digits.insert(0, pad, u' ');
        }
        Name += digits;
    }
    return true;
}

// [SECTION] scripts -------------------------------------------------------------------------------

void TQvgImage::ResetAnimation()
{
    // FPlayIndex -1 says that there is no animation: ResolveLink then returns the plain link and
    // PlayCheck starts no timer. FDuration and the timer are left to the caller.
    FPlayImgName_Base.clear();
    FPlayScript.clear();
    FPlayIndexList.clear();
    FPlayIndex = -1;
    FPlayFirst = FPlayLast = 0;
    SetPlayImgLnk(nullptr);
}

void TQvgImage::Animation(const rtl::String& Name)
{
    // "img%d<1-8>" splits into the base "img%d" and the script "1-8". A name with no "<" leaves
    // the fields as they were, so LoadFromStrings calls ResetAnimation first. The script is put in
    // lower case because ParseScript compares with small "d" and "r".
    const size_t open = Name.find(u'<');
    if (open == rtl::String::npos) return;
    size_t close = Name.find(u'>', open + 1);
    if (close == rtl::String::npos) close = Name.size();
    FPlayImgName_Base = Name.substr(0, open);
    FPlayScript = rtl::LowerCase(Name.substr(open + 1, close - open - 1));
    ParseScript(FPlayScript);
}

namespace {

// A cursor over the script text. Peek and PeekAt give 0 past the end, so the tests need no length
// check of their own. It keeps a reference, so the text must outlive the reader.
class TScriptReader {
public:
    explicit TScriptReader(const rtl::String& s) : FText(s) {}
    void SkipBlanks()
    {
        while (FPos < FText.size() && FText[FPos] <= u' ') ++FPos;
    }
    bool AtEnd() const { return FPos >= FText.size(); }
    char16_t Peek() const { return AtEnd() ? 0 : FText[FPos]; }
    char16_t PeekAt(size_t k) const { return FPos + k < FText.size() ? FText[FPos + k] : 0; }
    void Skip() { ++FPos; }
    static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    bool AtNumber() const { return IsDigit(Peek()) || (Peek() == u'-' && IsDigit(PeekAt(1))); }
    bool Number(int& value)
    {
        if (!AtNumber()) return false;
        const bool negative = Peek() == u'-';
        if (negative) Skip();
        int64_t v = 0;
        while (IsDigit(Peek())) {
            v = std::min<int64_t>(v * 10 + (Peek() - u'0'), INT32_MAX);
            Skip();
        }
        value = int(negative ? -v : v);
        return true;
    }
    // The cursor moves after a full match alone, so "d=800" can still be read from its "d" once
    // "duration" has failed.
    bool Word(const char16_t* word)
    {
        size_t k = 0;
        while (word[k] && PeekAt(k) == word[k]) ++k;
        if (word[k]) return false;
        FPos += k;
        return true;
    }

private:
    const rtl::String& FText;
    size_t FPos = 0;
};

} // namespace

// Turns the script into frames, duration entries (total and time per frame) and a loop marker (the
// index to go on from). "duration=800,1-4" gives d=800/200, 1, 2, 3, 4, *1 in the notation of
// PlayListText. Reading ends at the first item that cannot be read, and what came before it is
// kept. FDuration and FDurationCustom must be set beforehand, as the first group starts from them.
void TQvgImage::ParseScript(const rtl::String& Script)
{
    FPlayIndexList.clear();
    std::vector<TQvgPlayEntry>& list = FPlayIndexList;
    int loopEntry = -1; // index of the loop marker in the list
    size_t groupStart = 0;
    int64_t groupFrames = 0;
    int groupDuration = FDuration;
    bool durationTaken = false;
    auto addFrame = [&](int frame) { list.push_back({TQvgPlayEntry::Frame, frame, 0}); };
    // A group is a run of items under one duration. Its entry goes in front of the frames once
    // their number is known: 800 over 4 frames gives 200. A group of fewer than two frames gets
    // none.
    auto closeGroup = [&] {
        if (groupFrames > 1) {
            const int perFrame = int(groupDuration / groupFrames);
            list.insert(list.begin() + ptrdiff_t(groupStart), {TQvgPlayEntry::Duration, groupDuration, perFrame});
            // the loop goes on at the range's first frame, wherever the entry moved it
            if (loopEntry >= int(groupStart)) ++loopEntry;
            // In "1,2,5-8" the marker first points at entry 2; the duration entry put in at 0
            // moves frame 5 to entry 3, and the marker follows. So 1 and 2 play once and 5 to 8
            // repeat.
            if (loopEntry >= 0 && list[size_t(loopEntry)].Object >= int(groupStart)) ++list[size_t(loopEntry)].Object;
            if (!durationTaken) {
                FDuration = groupDuration;
                durationTaken = true;
            }
        }
        groupStart = list.size();
        groupFrames = 0;
    };
    // a range too long for any animation is an item that cannot be read
    auto fits = [&](int from, int to, bool wayBack) {
        // The 2 added below keeps room for a duration entry and the loop marker: in an empty list
        // a range of 9998 frames fits, one of 9999 does not.
        const int64_t n = (std::abs(int64_t(to) - from) + 1) * (wayBack ? 2 : 1);
        return int64_t(list.size()) + n + 2 <= kMaxPlayEntries;
    };
    auto addRange = [&](int from, int to) {
        const int step = to >= from ? 1 : -1;
        // The end is tested before the step, so a range ending at the largest or smallest int does
        // not step past it.
        for (int f = from;; f += step) {
            addFrame(f);
            if (f == to) break;
        }
        groupFrames += std::abs(int64_t(to) - from) + 1;
    };

    TScriptReader r(Script);
    for (;;) {
        r.SkipBlanks();
        if (r.AtEnd()) break;
        if (r.Peek() == u'd') {
            if (!r.Word(u"duration")) r.Skip();
            r.SkipBlanks();
            if (r.Peek() != u'=') break;
            r.Skip();
            r.SkipBlanks();
            int ms = 0;
            if (!r.Number(ms)) break;
            // A custom duration outranks the script: the number is read past but opens no new
            // group, so the whole script stays one group on FDuration.
            if (!FDurationCustom) {
                closeGroup();
                groupDuration = ms;
            }
            r.SkipBlanks();
            if (r.Peek() == u',') {
                r.Skip();
                continue;
            }
            break;
        }
        int first = 0;
        if (!r.Number(first)) break; // an item that is no number ends the script
        r.SkipBlanks();
        if (r.AtNumber() && r.Peek() != u'-') continue; // "1 2": only the second number counts
        // A minus after the first number makes a range even with blanks before it: "1 -4" runs
        // from 1 to 4.
        if (r.Peek() == u'-') {
            r.Skip();
            r.SkipBlanks();
            int last = 0;
            if (!r.Number(last)) break;
            r.SkipBlanks();
            if (!fits(first, last, r.Peek() == u'r')) break;
            if (r.Peek() == u',') {
                addRange(first, last);
                r.Skip();
                continue;
            }
            // a trailing range: optionally the way back, then the loop to its first frame
            const int rangeStart = int(list.size());
            addRange(first, last);
            if (r.Peek() == u'r') {
                // The way back leaves out both end frames: "1-4r" gives 1 2 3 4 3 2 before the
                // loop returns to 1, so neither end shows twice in a row.
                const int step = last >= first ? 1 : -1;
                if (first != last)
                    for (int f = last - step; f != first; f -= step) addFrame(f);
                groupFrames += std::abs(int64_t(last) - first) + 1;
            }
            loopEntry = int(list.size());
            list.push_back({TQvgPlayEntry::Loop, 0, rangeStart});
            break;
        }
        if (!fits(first, first, false)) break;
        addFrame(first);
        groupFrames += 1;
        if (r.Peek() == u',') {
            r.Skip();
            continue;
        }
        break;
    }
    closeGroup();
    // Index 0 may be a duration entry; ResolveLink steps on from there to a frame.
    FPlayIndex = 0;
    FPlayFirst = 0;
    FPlayLast = std::max(0, int(list.size()) - 1);
}

rtl::String TQvgImage::PlayListText() const
{
    rtl::String text;
    for (const TQvgPlayEntry& e : FPlayIndexList) {
        switch (e.Kind) {
        case TQvgPlayEntry::Frame: text += u" " + rtl::IntToStr(e.Value); break;
        case TQvgPlayEntry::Duration: text += u"d=" + rtl::IntToStr(e.Value) + u"/" + rtl::IntToStr(e.Object); break;
        case TQvgPlayEntry::Loop: text += u"*" + rtl::IntToStr(e.Object); break;
        }
        text += u"\n";
    }
    return text;
}

int TQvgImage::LeadingDurationIndex() const
{
    return !FPlayIndexList.empty() && FPlayIndexList[0].Kind == TQvgPlayEntry::Duration ? 0 : -1;
}

// The timer's interval for the play list: a custom duration shared by the entries, else the
// leading duration entry's frame time (which also gives the duration).
int TQvgImage::PlayInterval()
{
    // At least 1, so an empty list does not divide by zero. Duration entries and the loop marker
    // count too: a custom 600 over the six entries d, 1, 2, 3, 4, * gives 100.
    const int count = std::max(1, int(FPlayIndexList.size()));
    if (FDurationCustom) return FDuration / count;
    if (LeadingDurationIndex() == 0) {
        FDuration = FPlayIndexList[0].Value;
        return FPlayIndexList[0].Object;
    }
    return FDuration / count;
}

// [SECTION] timer ---------------------------------------------------------------------------------

void TQvgImage::EnsureTimer()
{
    // The timer is made without an owner, so FreeTimer has to delete it. It starts switched off
    // until PlayCheck sees a draw.
    if (FTimer) return;
    FTimer = new TQvTimer(nullptr);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(0);
    FTimer->SetOnTimer(rtl::Bind<&TQvgImage::PlayStep>(this));
}

void TQvgImage::SetTimerInterval(int Interval)
{
    if (FTimer) FTimer->SetInterval(unsigned(std::max(0, Interval)));
}

void TQvgImage::DisableTimer()
{
    if (FTimer) FTimer->SetEnabled(false);
}

void TQvgImage::FreeTimer()
{
    TQvTimer* timer = FTimer;
    FTimer = nullptr;
    delete timer;
}

// [SECTION] playing -------------------------------------------------------------------------------

void TQvgImage::SetDuration(int Value)
{
    // -1 gives the custom duration up and goes back to the script's leading entry, if there is
    // one. Another value becomes custom and is spread evenly over the entries; zero, a negative
    // value or an empty list stops the timer.
    if (Value == FDuration) return;
    if (Value == -1) {
        FDurationCustom = false;
        if (LeadingDurationIndex() == 0) {
            FDuration = FPlayIndexList[0].Value;
            SetTimerInterval(FPlayIndexList[0].Object);
            Changed(this);
            return;
        }
    } else {
        FDurationCustom = true;
    }
    FDuration = Value;
    if (FTimer) {
        if (FDuration > 0 && !FPlayIndexList.empty()) SetTimerInterval(FDuration / int(FPlayIndexList.size()));
        else DisableTimer();
    }
    Changed(this);
}

void TQvgImage::SetPlayIndex(int Value)
{
    if (Value == FPlayIndex) return;
    if (!FPlayIndexList.empty()) Value = std::clamp(Value, 0, int(FPlayIndexList.size()) - 1);
    FPlayIndex = Value;
    // The old frame's picture is let go, so ResolveLink looks up the new one on its next use.
    SetPlayImgLnk(nullptr);
    Changed(this);
}

// Moves FPlayIndex one step on. A timer tick has a Sender; ResolveLink passes null just to land on
// a frame, and then no link is dropped and nobody is told, as that would disturb the resolving
// under way.
void TQvgImage::PlayStep(rtl::TObject* Sender)
{
    const bool tick = Sender != nullptr;
    if (tick && lastPlayTick != 0 && FTimer) {
        // Three intervals, but not under 3000 ms: at 100 ms the timer goes after 3 s without a
        // draw, at 2000 ms after 6 s.
        const uint64_t idle = std::max<uint64_t>(3 * uint64_t(FTimer->Interval()), 3000);
        if (QvgTickCount64() - lastPlayTick > idle) {
            // nobody draws the animation any more: its timer goes until the next draw
            lastPlayTick = 0;
            FreeTimer();
            return;
        }
    }
    const int count = int(FPlayIndexList.size());
    if (count > 0) {
        // at most one pass over the list: a list without frames cannot hold the step
        for (int guard = 0; guard <= count; ++guard) {
            // Clamping holds a script without a loop marker on its last entry: "1,2,3" stops at 3.
            FPlayIndex = std::clamp(FPlayIndex + 1, 0, count - 1);
            const TQvgPlayEntry& e = FPlayIndexList[size_t(FPlayIndex)];
            if (e.Kind == TQvgPlayEntry::Frame) break;
            if (e.Kind == TQvgPlayEntry::Loop) {
                // The marker points straight at a frame, so the step ends here. In d, 1, 2, 3, 4,
                // *1 the step from entry 4 meets the marker at 5 and lands on entry 1.
                FPlayIndex = std::clamp(e.Object, 0, count - 1);
                break;
            }
            EnsureTimer();
            if (FDurationCustom) {
                SetTimerInterval(FDuration / count);
            } else {
                FDuration = e.Value;
                SetTimerInterval(e.Object);
            }
        }
    } else {
        const int lo = std::min(FPlayFirst, FPlayLast), hi = std::max(FPlayFirst, FPlayLast);
        const int step = FPlayLast < FPlayFirst ? -1 : 1;
        // An index outside the range enters at the nearer end, and from FPlayLast it goes back to
        // FPlayFirst: first 3 and last 1 play 3, 2, 1, 3.
        if (FPlayIndex < lo || FPlayIndex > hi) FPlayIndex = FPlayIndex < lo ? lo : hi;
        else if (FPlayIndex == FPlayLast) FPlayIndex = FPlayFirst;
        else FPlayIndex += step;
    }
    if (tick) {
        SetPlayImgLnk(nullptr);
        Changed(this); // every user repaints and resolves the new frame
    }
}

void TQvgImage::PlayCheck()
{
    const uint64_t now = QvgTickCount64();
    // Counts draws, as DrawTransparent and DrawRect call this first. The count is taken over once
    // 1000 ms or more have passed and is not scaled to an exact second.
    ++FLastFPS;
    if (now - lastFPSTick >= 1000) {
        FCurFPS = FLastFPS;
        FLastFPS = 0;
        lastFPSTick = now;
    }
    if (FDuration > 0 && FPlayIndex >= 0) {
        if (!FTimer) {
            EnsureTimer();
            if (!FPlayIndexList.empty()) SetTimerInterval(PlayInterval());
        }
        // PlayStep compares with this time to find out that drawing has stopped. Switching on
        // again below also revives a timer that LoadFromStrings or Assign had stopped.
        lastPlayTick = now;
        FTimer->SetEnabled(true);
    } else if (FDuration <= 0) {
        DisableTimer();
    }
}

} // namespace qv
