// TQvgImage: the text, the properties, the links and the root walk, drawing and pixel access.
// The animation (scripts, play steps, the timer) is in QvgAnimation.cpp.
//
//   [SECTION] resolver, clock, option   [SECTION] helpers   [SECTION] life
//   [SECTION] reading and writing text  [SECTION] properties  [SECTION] links
//   [SECTION] graphic                   [SECTION] drawing     [SECTION] pixels

#include "CommonLib/QvControl/qvg/QvgImage.h"

#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace qv {

// [SECTION] resolver, clock, option ---------------------------------------------------------------

TQvgNameResolver QvgNameResolver;

uint64_t QvgTickCount64() { return rtl::GetTickCount64(); }

// Builds a 64-bit count from a 32-bit one that wraps. A tick lower than the last one counts as a
// wrap: after 0xFFFFFFF0 the tick 0x10 gives 0x100000010. Ticks must come in order, and at least
// one call must fall in each round of 2^32 ms (about 49.7 days), or a wrap goes unseen.
uint64_t TTickCount64Emulation::Next(uint32_t tick32)
{
    if (tick32 < FLast) FOffset += uint64_t(1) << 32;
    FLast = tick32;
    return FOffset + tick32;
}

bool InstallQvgImageSteps()
{
    // Both results are taken before they are joined, so a refusal of the first step does not keep
    // the second from being set.
    const bool resolver = SetImageStartStep(
        TImageStartStep::QvgNameResolver, [] { QvgNameResolver = nullptr; }, [] { QvgNameResolver = nullptr; });
    const bool format = SetImageStartStep(
        TImageStartStep::QvgFormat,
        [] {
            TTextPictureClass text;
            text.GraphicClass = TQvgImage::StaticClassInfo();
            text.Create = [] { return static_cast<vcl::TGraphic*>(new TQvgImage()); };
            text.CreateByName = [](const rtl::String& name) { return static_cast<vcl::TGraphic*>(TQvgImage::CreateByName(name)); };
            RegisterTextPictureClass(text);
        },
        [] { UnregisterTextPictureClass(); });
    return resolver && format;
}

// [SECTION] helpers -------------------------------------------------------------------------------

namespace {

// Longest chain of links that is walked; a longer one is treated like a ring (no root).
constexpr int kMaxLinkDepth = 64;

// Four zeros alone mean "no clip". A rectangle such as 5,5,5,5 has no area but still counts as a
// clip and hides those further along the links.
bool ClipEmpty(const win::RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// b - a without overflow: a text may give any two numbers.
int Span(int a, int b) { return int(std::clamp<int64_t>(int64_t(b) - a, INT32_MIN, INT32_MAX)); }
// A sum held within the int range, the counterpart of Span, so an extreme clip corner cannot wrap
// round to a valid position.
int Offset(int a, int b) { return int(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); }

// The exact class, as the root walk asks for it.
TQvgImage* AsQvg(TQvGraphic* g) { return g && typeid(*g) == typeid(TQvgImage) ? static_cast<TQvgImage*>(g) : nullptr; }
// A class derived from TPngImage gives null here, so the root walk ends at such a picture without
// a root.
TPngImage* AsPng(TQvGraphic* g) { return g && typeid(*g) == typeid(TPngImage) ? static_cast<TPngImage*>(g) : nullptr; }

// A whole decimal number with an optional sign and blanks around it.
bool ReadWholeNumber(rtl::StringView s, int& value)
{
    size_t i = 0, n = s.size();
    while (i < n && s[i] <= u' ') ++i;
    while (n > i && s[n - 1] <= u' ') --n;
    bool negative = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    // A sign with nothing after it is no number.
    if (i >= n) return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (s[i] < u'0' || s[i] > u'9') return false;
        v = v * 10 + (s[i] - u'0');
        // One more than INT32_MAX may pass here, since "-2147483648" needs it; the range test
        // after the sign turns "2147483648" away. Stopping in the loop also keeps v from
        // overflowing on long digit runs.
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = int(v);
    return true;
}

// "a,b,c,...": each part a whole number; missing or unreadable parts count 0.
std::vector<int> ReadNumberList(rtl::StringView s, size_t count)
{
    // The result has exactly count values: "10,,x,4" read for four gives 10, 0, 0, 4, and parts
    // beyond count are ignored. The loop condition keeps start within the text, as substr would
    // throw beyond its end.
    std::vector<int> values(count, 0);
    size_t start = 0;
    for (size_t k = 0; k < count && start <= s.size(); ++k) {
        size_t comma = s.find(u',', start);
        if (comma == rtl::StringView::npos) comma = s.size();
        int v = 0;
        if (ReadWholeNumber(s.substr(start, comma - start), v)) values[k] = v;
        start = comma + 1;
    }
    return values;
}

// The value of `key` + "!" when that line is there (custom = true), else of `key`.
bool FindValue(const TStringValueList& values, const rtl::String& key, rtl::String& value, bool& custom)
{
    // The line with "!" wins over the plain one. custom is written in that case alone, so callers
    // set it to false first; value is left as it was when neither line exists.
    int i = values.IndexOfName(key + u"!");
    if (i >= 0) {
        value = values.ValueFromIndex(i);
        custom = true;
        return true;
    }
    i = values.IndexOfName(key);
    if (i < 0) return false;
    value = values.ValueFromIndex(i);
    return true;
}

// The same order of four numbers that LoadFromStrings reads back through ReadNumberList.
rtl::String RectText(const win::RECT& r)
{
    return rtl::IntToStr(r.left) + u"," + rtl::IntToStr(r.top) + u"," + rtl::IntToStr(r.right) + u"," +
           rtl::IntToStr(r.bottom);
}

// The part of a source rectangle that lies inside the root, and the part of the destination it
// maps to (scaled as the whole would be). False when nothing of the source is inside.
bool FitToRoot(const TPngImage& root, int& dx, int& dy, int& dw, int& dh, int& sx, int& sy, int& sw, int& sh)
{
    // The arguments are changed on success alone. With a root 100 wide, a source from -10 with
    // width 20 drawn to 0 with width 40 keeps source 0 to 10, which lands on 20 to 40: dx 20, dw
    // 20, sx 0, sw 10.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
    const int64_t x0 = std::max<int64_t>(0, sx), y0 = std::max<int64_t>(0, sy);
    const int64_t x1 = std::min<int64_t>(root.Width(), int64_t(sx) + sw), y1 = std::min<int64_t>(root.Height(), int64_t(sy) + sh);
    if (x1 <= x0 || y1 <= y0) return false;
    // Both edges are mapped from the whole source, not the width by itself, so a trimmed piece
    // lines up with where the full picture would have put it. 64 bits hold the product of two
    // positive ints.
    const auto map = [](int64_t v, int64_t from, int64_t to, int64_t base) { return base + v * to / from; };
    const int64_t nx0 = map(x0 - sx, sw, dw, dx), nx1 = map(x1 - sx, sw, dw, dx);
    const int64_t ny0 = map(y0 - sy, sh, dh, dy), ny1 = map(y1 - sy, sh, dh, dy);
    // Division can round a thin piece away: 4 of 10 source pixels drawn into a width of 1 map to 0
    // to 0, and nothing is left to draw.
    if (nx1 <= nx0 || ny1 <= ny0 || nx0 < INT32_MIN || nx1 > INT32_MAX || ny0 < INT32_MIN || ny1 > INT32_MAX) return false;
    dx = int(nx0), dy = int(ny0), dw = int(nx1 - nx0), dh = int(ny1 - ny0);
    sx = int(x0), sy = int(y0), sw = int(x1 - x0), sh = int(y1 - y0);
    return true;
}

// The effective smoothing: this picture's, else the root's own.
TPngSmoothFilter SmoothOf(TPngSmoothFilter own, const TPngImage& root)
{
    return own != TPngSmoothFilter::psfDefault ? own : root.SmoothFilter();
}

} // namespace

// [SECTION] life ----------------------------------------------------------------------------------

TQvgImage::TQvgImage() : FValues(std::make_unique<TStringValueList>()), FImgOpt(std::make_unique<TDesignRect>())
{
    // Changed tells an edit of the option from other changes by its Sender and then marks the
    // option as custom.
    FImgOpt->OnChange = rtl::Bind<&TQvgImage::Changed>(this);
    FImgOpt->OwnerOfHandler = this;
}

// Used where the margins come from a text or from a default: the normal setters would run Changed,
// which marks the option custom. A mode outside the known range becomes sdmDefault.
void TQvgImage::SetOptionSilently(int Left, int Top, int Right, int Bottom, int Mode)
{
    TDesignRect value; // set apart and copied in, so the option tells nobody
    FImgOpt->AssignTo(&value);
    value.SetValue(Left, Top, Right, Bottom);
    value.SetStretchMode(TSuperStretchMode(Mode >= sdmDefault && Mode <= sdmCorner ? Mode : sdmDefault));
    value.AssignTo(FImgOpt.get());
}

// The caller owns the new picture. The name is set directly and InitParams is false, because a
// reset would clear it again; the call still parses a script at the end of the name. No link is
// made yet, ResolveLink does that on demand.
TQvgImage* TQvgImage::CreateByName(const rtl::String& Name)
{
    auto* picture = new TQvgImage();
    picture->FImgName = Name;
    picture->LoadFromStrings(picture->FValues.get(), false, false);
    return picture;
}

TQvgImage::~TQvgImage()
{
    // Both links may name the same target. The play link is cleared first and leaves the target's
    // entry alone if FImgLnk still needs it; clearing FImgLnk then removes it.
    SetPlayImgLnk(nullptr);
    SetImgLnk(nullptr, false);
    FreeTimer();
}

void TQvgImage::DescribeClass(rtl::TClassBuilder<TQvgImage>& c)
{
    c.Property(u"ImgName", &TQvgImage::ImgName, &TQvgImage::SetImgName);
    // The alpha and the duration are stored when custom; an inherited value is worked out again
    // from the links or the script.
    c.Property(u"AlphaBlendValue", &TQvgImage::AlphaBlendValue, &TQvgImage::SetAlphaBlendValue)
        .Stored(&TQvgImage::ImgAlphaCustom);
    c.Property(u"Duration", &TQvgImage::Duration, &TQvgImage::SetDuration).Stored(&TQvgImage::DurationCustom);
}

// [SECTION] reading and writing text ---------------------------------------------------------------

void TQvgImage::LoadFromStrings(const rtl::TStringList* Strs, bool SelfUpdate, bool InitParams)
{
    if (!Strs) {
        FValues->Clear();
        FImgName.clear();
        FDuration = -1;
        ResetAnimation();
        DisableTimer();
        FImgOptCustom = FSrcClipCustom = FImgAlphaCustom = FDurationCustom = false;
        FSmoothFilter = TPngSmoothFilter::psfDefault;
        if (!SelfUpdate) {
            SetImgLnk(nullptr, false);
            ChangeNotify(1, nullptr);
        }
        return;
    }
    if (InitParams) {
        FImgName.clear();
        FDuration = -1;
        ResetAnimation();
        FImgOptCustom = FSrcClipCustom = FImgAlphaCustom = FDurationCustom = false;
        FSmoothFilter = TPngSmoothFilter::psfDefault;
        // The option is emptied without a notice, as Changed would mark it custom and lines
        // without "!" would then be passed over below.
        FImgOpt->AssignTo(nullptr); // empty, silently
        FAlphaBlendValue = -1;
        FSrcClip = win::RECT{};
    }
    // Callers often pass FValues itself; clearing it then would lose the very lines to be read.
    if (Strs != FValues.get()) {
        FValues->Clear();
        for (int i = 0; i < Strs->Count(); ++i) FValues->Add(Strs->Get(i));
    }
    rtl::String value;
    // The duration comes before the name, because ParseScript divides it over the frames:
    // "duration=800" with the name "x%d<1-4>" gives 200 ms a frame. A custom one also makes
    // ParseScript pass over the durations in the script.
    if (!FDurationCustom) {
        bool custom = false;
        int ms = 0;
        if (FindValue(*FValues, u"duration", value, custom) && ReadWholeNumber(value, ms)) {
            FDuration = ms;
            FDurationCustom = custom;
        }
    }
    if (!SelfUpdate) {
        const int i = FValues->IndexOfName(u"imgname");
        if (i >= 0) FImgName = FValues->ValueFromIndex(i);
        ResetAnimation();
        // A closing bracket at the end of the name marks an animation; other names are plain
        // picture names.
        if (!FImgName.empty() && FImgName.back() == u'>') Animation(FImgName);
    }
    if (FTimer) {
        // The timer rests until the next draw, when PlayCheck switches it on; the interval is set
        // now because PlayCheck works it out for a new timer alone.
        DisableTimer();
        const int d = LeadingDurationIndex();
        if (!FPlayIndexList.empty() && FPlayIndex >= 0 && d >= 0) SetTimerInterval(FPlayIndexList[size_t(d)].Object);
    }
    if (!FSrcClipCustom) {
        bool custom = false;
        if (FindValue(*FValues, u"imgrect", value, custom)) {
            const std::vector<int> v = ReadNumberList(value, 4);
            FSrcClip = win::RECT{v[0], v[1], v[2], v[3]};
            FSrcClipCustom = custom;
        }
    }
    if (!FImgAlphaCustom) {
        bool custom = false;
        int alpha = 0;
        if (FindValue(*FValues, u"imgalpha", value, custom) && ReadWholeNumber(value, alpha)) {
            // -1 stands for "take it from the links", so such a line does not count as custom even
            // with "!".
            FAlphaBlendValue = std::clamp(alpha, -1, 255);
            FImgAlphaCustom = custom && FAlphaBlendValue != -1;
        }
    }
    if (!FImgOptCustom) {
        bool custom = false;
        if (FindValue(*FValues, u"imgopt", value, custom)) {
            const std::vector<int> v = ReadNumberList(value, 5);
            SetOptionSilently(v[0], v[1], v[2], v[3], v[4]);
            FImgOptCustom = custom;
        }
    }
    // Numbers outside 0 to 2 are ignored, which leaves the default and with it the root's filter.
    if (FSmoothFilter == TPngSmoothFilter::psfDefault) {
        int smooth = 0;
        const int i = FValues->IndexOfName(u"imgsmooth");
        if (i >= 0 && ReadWholeNumber(FValues->ValueFromIndex(i), smooth) && smooth >= 0 && smooth <= 2)
            FSmoothFilter = TPngSmoothFilter(smooth);
    }
    if (!SelfUpdate) {
        if (FValues->IndexOfName(u"imgalpha!") >= 0 && FAlphaBlendValue != -1) FImgAlphaCustom = true;
        if (FValues->IndexOfName(u"imgopt!") >= 0) FImgOptCustom = true;
        if (FValues->IndexOfName(u"imgrect!") >= 0) FSrcClipCustom = true;
        if (FValues->IndexOfName(u"duration!") >= 0 && !FValues->Values(u"duration!").empty()) FDurationCustom = true;
        SetImgLnk(nullptr, false); // resolved again on demand
        // Flag 1 keeps ChangeNotify from calling Links; the link was just dropped and its values
        // come down when it is resolved again.
        ChangeNotify(1, nullptr);
    }
}

// Writes the kept lines, then the present fields over them. Given its own FValues it refreshes
// them in place, without the copy and the comparison with the linked picture.
void TQvgImage::SaveToStrings(rtl::TStringList& Strs)
{
    if (&Strs != FValues.get()) {
        Strs.Clear();
        for (int i = 0; i < FValues->Count(); ++i) Strs.Add(FValues->Get(i));
        if (TQvgImage* link = LinkedQvg()) {
            // what the linked picture says already need not be said again
            for (int i = Strs.Count() - 1; i >= 0; --i) {
                const rtl::String name = Strs.Names(i);
                if (name.empty()) continue;
                const int j = link->FValues->IndexOfName(name);
                if (j >= 0 && rtl::AnsiSameText(Strs.ValueFromIndex(i), link->FValues->ValueFromIndex(j))) Strs.Delete(i);
            }
        }
    }
    Strs.SetValue(u"imgname", FImgName);
    // An empty text stands for a value that is not custom. The "!" in the name makes FindValue
    // report it as custom when it is read again.
    Strs.SetValue(u"imgrect!", FSrcClipCustom ? RectText(FSrcClip) : rtl::String());
    Strs.SetValue(u"imgalpha!", FImgAlphaCustom && FAlphaBlendValue != -1 ? rtl::IntToStr(FAlphaBlendValue) : rtl::String());
    Strs.SetValue(u"imgsmooth", FSmoothFilter != TPngSmoothFilter::psfDefault ? rtl::IntToStr(int(FSmoothFilter)) : rtl::String());
    const TDesignRect& o = *FImgOpt;
    // Left, top, right, bottom, mode: the order in which LoadFromStrings hands the five numbers to
    // SetOptionSilently.
    Strs.SetValue(u"imgopt!", FImgOptCustom ? rtl::IntToStr(o.Left()) + u"," + rtl::IntToStr(o.Top()) + u"," +
                                                   rtl::IntToStr(o.Right()) + u"," + rtl::IntToStr(o.Bottom()) + u"," +
                                                   rtl::IntToStr(int(o.StretchMode()))
                                             : rtl::String());
    Strs.SetValue(u"duration!", FDurationCustom ? rtl::IntToStr(FDuration) : rtl::String());
}

void TQvgImage::SaveToStream(rtl::TStream& Stream)
{
    rtl::TStringList lines;
    SaveToStrings(lines);
    // The UTF-8 mark must lead the text, since LoadFromStream reads bytes without a mark as ANSI.
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < lines.Count(); ++i) text += rtl::StringToUtf8(lines.Get(i)) + "\r\n";
    Stream.WriteBuffer(text.data(), text.size());
}

void TQvgImage::LoadFromStream(rtl::TStream& Stream)
{
    // Reads from the present position to the end, not the whole stream; a position beyond the end
    // counts as no text.
    const int64_t size = Stream.Size() - Stream.Position();
    std::string bytes(size_t(std::max<int64_t>(size, 0)), '\0');
    if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), bytes.size());
    rtl::String text;
    // The mark decides the encoding: UTF-8, UTF-16 with the low or the high byte first, and ANSI
    // when there is none.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = rtl::Utf8ToString(std::string_view(bytes).substr(3));
    } else if (bytes.size() >= 2 && (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)) {
        // Joined from bytes, so the result does not depend on the machine's byte order; an odd
        // last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    } else if (bytes.size() >= 2 && (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF)) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1]));
    } else {
        text = rtl::AnsiToString(bytes);
    }
    rtl::TStringList lines;
    lines.SetText(text);
    LoadFromTextLines(lines);
}

// Replaces the whole state: InitParams is true, so a value the lines do not give falls back to its
// default. Lines must not be FValues, which is emptied before the copy.
void TQvgImage::LoadFromTextLines(const rtl::TStringList& Lines)
{
    FValues->Clear();
    for (int i = 0; i < Lines.Count(); ++i) FValues->Add(Lines.Get(i));
    LoadFromStrings(FValues.get(), false, true);
}

void TQvgImage::DefineProperties(rtl::TFiler& Filer)
{
    // The form stores the picture as its text lines, in the shape SaveToStrings gives them, so
    // what matches the linked picture is left out. An empty picture writes no "Text" at all.
    Filer.DefineProperty(
        u"Text",
        [this](rtl::TFiler& reader) {
            rtl::TStringList lines;
            for (const rtl::String& line : reader.ReadStringList()) lines.Add(line);
            LoadFromTextLines(lines);
        },
        [this](rtl::TFiler& writer) {
            rtl::TStringList lines;
            SaveToStrings(lines);
            writer.WriteStringList(lines.ToVector());
        },
        !Empty());
}

// [SECTION] properties ----------------------------------------------------------------------------

void TQvgImage::SetImgName(const rtl::String& Value)
{
    // A new name is a fresh start: the old lines go and the load resets the custom alpha, clip,
    // option, filter and duration. Properties meant to last must be set after the name. A name
    // ending in ">" starts its animation in the load.
    if (Value == FImgName) return;
    FImgName = Value;
    SetImgLnk(nullptr, false);
    FValues->Clear();
    FValues->Add(u"imgname=" + Value);
    LoadFromStrings(FValues.get(), false, true);
}

// The picture keeps ownership of the option. Editing it through this pointer runs Changed and
// makes it custom.
TDesignRect* TQvgImage::ImgOpt() const
{
    (void)Width(); // resolves the link, so a linked QVG picture's option has come down
    return FImgOpt.get();
}

void TQvgImage::SetImgOpt(TDesignRect* Value)
{
    if (Value) {
        FImgOpt->Assign(Value); // a change marks it custom (Changed)
        return;
    }
    // Null gives the custom option up: the linked QVG picture's takes its place, or an empty one
    // if there is none.
    FImgOptCustom = false;
    if (TQvgImage* link = LinkedQvg()) link->FImgOpt->AssignTo(FImgOpt.get());
    else FImgOpt->AssignTo(nullptr);
    Changed(this);
}

void TQvgImage::SetSrcClip(const win::RECT& Value)
{
    FSrcClip = Value;
    FSrcClipCustom = true;
    // The right edge comes out as it was given: for 10,0,50,20 the width is 40 and SetWidth sets
    // 10 + 40 = 50. The call is there for the rest of SetWidth, which drops the cached root and
    // the row buffers and sends the notice.
    SetWidth(Span(Value.left, Value.right));
}

void TQvgImage::SetWidth(int Value)
{
    // The width belongs to the clip, so the left edge stays and the root picture keeps its size.
    FSrcClip.right = Offset(FSrcClip.left, Value);
    DropRootCache();
    // ClippedRow sizes these buffers by the clip's width and makes them again when needed.
    FTmpScanLine.clear();
    FTmpAlphaLine.clear();
    Changed(this);
}

void TQvgImage::SetHeight(int Value)
{
    FSrcClip.bottom = Offset(FSrcClip.top, Value);
    Changed(this);
}

void TQvgImage::SetAlphaBlendValue(int Value)
{
    // -1 gives the own value up, and the alpha is then looked for along the links again.
    Value = std::clamp(Value, -1, 255);
    if (Value == FAlphaBlendValue) return;
    FAlphaBlendValue = Value;
    FImgAlphaCustom = Value != -1;
    Changed(this);
}

void TQvgImage::SetSmoothFilter(TPngSmoothFilter Value)
{
    if (Value == FSmoothFilter) return;
    FSmoothFilter = Value;
    Changed(this);
}

bool TQvgImage::CustomValues() const
{
    return FImgAlphaCustom || FImgOptCustom || FSrcClipCustom || FSmoothFilter != TPngSmoothFilter::psfDefault;
}

// The first value other than -1 along the links counts. -1 comes back when the chain returns to
// this picture, gets too long or ends without a PNG.
int TQvgImage::AlphaBlendValue() const
{
    if (FAlphaBlendValue != -1) return FAlphaBlendValue;
    const TQvGraphic* g = ResolveLink();
    for (int depth = 0; g && depth < kMaxLinkDepth; ++depth) {
        if (g == this) return -1;
        if (TQvgImage* q = AsQvg(const_cast<TQvGraphic*>(g))) {
            if (q->FAlphaBlendValue != -1) return q->FAlphaBlendValue;
            g = q->ResolveLink();
        } else if (TPngImage* png = AsPng(const_cast<TQvGraphic*>(g))) {
            // The root's value is kept so the next call needs no walk. FImgAlphaCustom stays as it
            // is, so SaveToStrings does not write it as an own value.
            FAlphaBlendValue = png->AlphaBlendValue();
            lastRootAbsAlpha = FAlphaBlendValue;
            return FAlphaBlendValue;
        } else {
            return -1;
        }
    }
    return -1;
}

// [SECTION] links ---------------------------------------------------------------------------------

TQvgImage* TQvgImage::LinkedQvg() const { return AsQvg(FImgLnk); }

// Const because a picture is resolved on demand from const methods such as Width. A target that
// refuses AddLink, or the picture itself, leaves no link at all.
void TQvgImage::SetImgLnk(TQvGraphic* Target, bool PassValues) const
{
    if (Target == FImgLnk) return;
    auto* self = const_cast<TQvgImage*>(this);
    // The target holds one user entry for both links, so it is kept while the play link still
    // points there.
    if (FImgLnk && FImgLnk != FPlayImgLnk) FImgLnk->RemoveLink(self);
    FImgLnk = nullptr;
    DropRootCache();
    if (!Target || Target == this || !Target->AddLink(self)) return;
    FImgLnk = Target;
    // Values come down from a QVG picture alone; a PNG is asked for its own when the root is
    // walked.
    if (PassValues && AsQvg(Target)) self->Links();
}

void TQvgImage::SetPlayImgLnk(TQvGraphic* Target) const
{
    // The mirror of SetImgLnk, but no values are passed: a frame brings its pixels, while the
    // settings come from this picture and its main link.
    if (Target == FPlayImgLnk) return;
    auto* self = const_cast<TQvgImage*>(this);
    if (FPlayImgLnk && FPlayImgLnk != FImgLnk) FPlayImgLnk->RemoveLink(self);
    FPlayImgLnk = nullptr;
    DropRootCache();
    if (!Target || Target == this || !Target->AddLink(self)) return;
    FPlayImgLnk = Target;
}

void TQvgImage::LinkTargetGone(TQvGraphic* Target)
{
    // The target is going away, so the pointers are just forgotten without RemoveLink. The cached
    // root may lead through it and goes too.
    if (FImgLnk == Target) FImgLnk = nullptr;
    if (FPlayImgLnk == Target) FPlayImgLnk = nullptr;
    DropRootCache();
}

// Takes over from the linked QVG picture what is not custom here. Runs when the link is made with
// PassValues and when that picture reports a change.
void TQvgImage::Links()
{
    TQvgImage* link = LinkedQvg();
    if (!link) return;
    for (int i = 0; i < link->FValues->Count(); ++i) {
        rtl::String name = link->FValues->Names(i);
        // What is custom in the linked picture is an inherited value here: "imgalpha!" arrives as
        // "imgalpha". The name is skipped, as it says what this picture links to.
        if (!name.empty() && name.back() == u'!') name.pop_back();
        if (name.empty() || rtl::SameText(name, u"imgname")) continue;
        FValues->SetValueForce(name, link->FValues->ValueFromIndex(i));
    }
    if (FSmoothFilter == TPngSmoothFilter::psfDefault) FSmoothFilter = link->FSmoothFilter;
    if (!FImgOptCustom) link->FImgOpt->AssignTo(FImgOpt.get());
    if (!FSrcClipCustom) FSrcClip = link->FSrcClip;
    if (!FDurationCustom) FDuration = link->FDuration;
    if (!FImgAlphaCustom || FAlphaBlendValue == -1) FAlphaBlendValue = link->FAlphaBlendValue;
    FPlayFirst = link->FPlayFirst;
    FPlayLast = link->FPlayLast;
    // Two users of one animation may stand at different frames, so a position already further on
    // is kept, while -1 moves up to the first one.
    FPlayIndex = std::max(FPlayIndex, FPlayFirst);
    FPlayImgName_Base = link->FPlayImgName_Base;
    FPlayScript = link->FPlayScript;
    FPlayIndexList = link->FPlayIndexList;
    if (!FPlayImgName_Base.empty()) {
        FValues->SetValueForce(u"PlayImgName", FPlayImgName_Base);
        FValues->SetValueForce(u"PlayScript", FPlayScript);
    }
    const int d = LeadingDurationIndex();
    if (FDuration > 0 && FTimer && d >= 0) {
        FDuration = FPlayIndexList[size_t(d)].Value;
        SetTimerInterval(FPlayIndexList[size_t(d)].Object);
    }
    DropRootCache();
}

// Gives the next picture along the chain: the current frame's for an animation, else the one
// FImgName resolves to.
TQvGraphic* TQvgImage::ResolveLink() const
{
    auto* self = const_cast<TQvgImage*>(this);
    // This has to come before the animation test: Links runs inside the call and may bring an
    // animation down from the linked picture.
    if (!FImgLnk && QvgNameResolver && !FImgName.empty()) SetImgLnk(QvgNameResolver(FImgName), true);
    if (FPlayImgName_Base.empty() || FPlayIndex < 0) return FImgLnk;
    if (FPlayImgLnk) return FPlayImgLnk;
    // With an empty list the play index is itself the frame number.
    int frame = FPlayIndex;
    if (!FPlayIndexList.empty() && FPlayIndex < int(FPlayIndexList.size())) {
        // One back and one step on lands on the same entry if it is a frame. Entry 0 of d, 1, 2,
        // 3, 4, *1 goes to -1, passes the duration entry and ends on entry 1; the marker at 5 also
        // leads to 1.
        self->FPlayIndex -= 1;
        self->PlayStep(nullptr); // onto a frame: past a duration entry, through the loop marker
        frame = FPlayIndexList[size_t(std::clamp(FPlayIndex, 0, int(FPlayIndexList.size()) - 1))].Value;
        if (!FTimer && FDuration > 0) {
            self->EnsureTimer();
            self->SetTimerInterval(self->PlayInterval());
        }
    }
    rtl::String name;
    // A frame that cannot be named gives null and does not fall back to FImgLnk.
    if (!QvgNameResolver || !FormatFrameName(FPlayImgName_Base, frame, name)) return nullptr;
    SetPlayImgLnk(QvgNameResolver(name));
    return FPlayImgLnk;
}

// Finds the PNG at the end of the chain together with the clip and alpha that apply to it. The
// nearest setting wins: with alpha -1 here, 128 in the linked picture and 255 in the PNG, the
// result is 128. Clips are not combined; the nearest one counts in the root's own coordinates.
// Without a root the two outputs stay untouched, so callers set them beforehand.
TPngImage* TQvgImage::RootPngLnk(win::RECT* AbsClip, int* Alpha) const
{
    if (!lastRootPngLnk) {
        win::RECT clip = FSrcClip;
        bool clipFound = !ClipEmpty(clip);
        int alpha = FAlphaBlendValue;
        const TQvGraphic* g = ResolveLink();
        // The chain starts with this picture, so a link that leads back here is found as a ring
        // too.
        std::vector<const TQvGraphic*> chain{this};
        TPngImage* root = nullptr;
        while (g && int(chain.size()) <= kMaxLinkDepth) {
            if (std::find(chain.begin(), chain.end(), g) != chain.end()) break; // a ring: no root
            chain.push_back(g);
            if (TQvgImage* q = AsQvg(const_cast<TQvGraphic*>(g))) {
                if (alpha == -1) alpha = q->FAlphaBlendValue;
                if (!clipFound && !ClipEmpty(q->FSrcClip)) {
                    clip = q->FSrcClip;
                    clipFound = true;
                }
                g = q->ResolveLink();
                continue;
            }
            if (TPngImage* png = AsPng(const_cast<TQvGraphic*>(g))) {
                root = png;
                if (alpha == -1) alpha = png->AlphaBlendValue();
                if (!clipFound) clip = win::RECT{0, 0, png->Width(), png->Height()};
            }
            break;
        }
        // A miss is not cached, so a name that can be resolved later is found on the next call.
        if (!root) return nullptr;
        lastRootPngLnk = root;
        lastRootAbsClip = clip;
        lastRootAbsAlpha = alpha;
    }
    if (AbsClip) *AbsClip = lastRootAbsClip;
    if (Alpha) *Alpha = lastRootAbsAlpha;
    return lastRootPngLnk;
}

// The three cached values belong together: a null root makes RootPngLnk work them all out again.
void TQvgImage::DropRootCache() const
{
    lastRootPngLnk = nullptr;
    lastRootAbsClip = win::RECT{};
    lastRootAbsAlpha = -1;
}

void TQvgImage::ChangeNotify(int Flag, rtl::TObject* Sender)
{
    // The linked picture's new values are taken over before the notice goes on, so users who read
    // this picture in response see the new state.
    if (Flag == 0 && (!Sender || Sender == FImgLnk) && LinkedQvg()) Links();
    TQvGraphic::ChangeNotify(Flag, Sender);
}

void TQvgImage::NotifyLinks(rtl::TObject* Sender)
{
    // The cache goes first, for the same reason: a user that repaints on the notice must not get
    // the old root.
    DropRootCache();
    TQvGraphic::NotifyLinks(Sender);
}

void TQvgImage::Changed(rtl::TObject* Sender)
{
    if (Sender == FImgOpt.get()) {
        FImgOptCustom = true;
        // Set silently, as a normal change would come straight back here. For a picture of 90 by
        // 60 the left margin becomes 30 and the top one 20.
        if (FImgOpt->ChangeEmpty()) SetOptionSilently(Width() / 3, Height() / 3, -1000, -1000, FImgOpt->StretchMode());
    }
    TQvGraphic::Changed(Sender);
}

// [SECTION] graphic -------------------------------------------------------------------------------

bool TQvgImage::Empty() const { return FImgName.empty() && !FImgLnk; }

namespace {

// Walks the links: `visit` sees each picture and returns true to stop there.
template<class F>
void WalkLinks(const TQvgImage* start, F&& visit)
{
    // The same guard as in RootPngLnk: a picture met twice or a chain that is too long ends the
    // walk, and the caller's default result stands.
    std::vector<const TQvGraphic*> chain{start};
    const TQvGraphic* g = start->ResolveLink();
    while (g && int(chain.size()) <= kMaxLinkDepth) {
        if (std::find(chain.begin(), chain.end(), g) != chain.end()) return;
        chain.push_back(g);
        if (visit(g)) return;
        const TQvgImage* q = AsQvg(const_cast<TQvGraphic*>(g));
        if (!q) return;
        g = q->ResolveLink();
    }
}

} // namespace

namespace {

// The width (or height) of the first non-empty clip along the links, else of the first picture
// that is no QVG picture; 0 when the chain ends without one.
int LinkedSize(const TQvgImage* start, bool height)
{
    const auto span = [height](const win::RECT& r) { return height ? Span(r.top, r.bottom) : Span(r.left, r.right); };
    // An own clip answers at once, without resolving a link.
    if (!ClipEmpty(start->SrcClip())) return span(start->SrcClip());
    int size = 0;
    WalkLinks(start, [&](const TQvGraphic* g) {
        if (const TQvgImage* q = AsQvg(const_cast<TQvGraphic*>(g))) {
            if (ClipEmpty(q->SrcClip())) return false;
            size = span(q->SrcClip());
            return true;
        }
        size = height ? g->Height() : g->Width();
        return true;
    });
    return size;
}

} // namespace

int TQvgImage::Width() const { return LinkedSize(this, false); }
int TQvgImage::Height() const { return LinkedSize(this, true); }

bool TQvgImage::Transparent() const
{
    // QVG pictures on the way have no say; the first other picture decides. The default holds when
    // the chain ends without one.
    bool transparent = true;
    WalkLinks(this, [&](const TQvGraphic* g) {
        if (AsQvg(const_cast<TQvGraphic*>(g))) return false;
        transparent = g->Transparent();
        return true;
    });
    return transparent;
}

bool TQvgImage::SupportsPartialTransparency() const
{
    bool partial = false;
    WalkLinks(this, [&](const TQvGraphic* g) {
        if (AsQvg(const_cast<TQvGraphic*>(g))) return false;
        // Unlike the root walk, this also accepts classes derived from TPngImage.
        if (auto* png = dynamic_cast<const TPngImage*>(g)) partial = png->TransparencyMode() == TPNGTransparencyMode::ptmPartial;
        return true;
    });
    return partial;
}

void TQvgImage::Assign(rtl::TPersistent* Source)
{
    if (Source == this) return;
    if (!Source) {
        // SelfUpdate is true, so the load sends no notice while the picture is half cleared; the
        // single Changed at the end tells the users.
        LoadFromStrings(nullptr, true, false);
        FSrcClip = win::RECT{};
        FAlphaBlendValue = -1;
        FImgOpt->AssignTo(nullptr);
        SetImgLnk(nullptr, false);
        SetPlayImgLnk(nullptr);
        Changed(this);
        return;
    }
    auto* source = dynamic_cast<TQvgImage*>(Source);
    if (!source) {
        TQvGraphic::Assign(Source);
        return;
    }
    FValues->Clear();
    for (int i = 0; i < source->FValues->Count(); ++i) FValues->Add(source->FValues->Get(i));
    SetPlayImgLnk(source->FPlayImgLnk);
    // No values are passed down, because the source's fields are copied one by one below and
    // already hold what its link gave.
    SetImgLnk(source->FImgLnk, false);
    FSrcClip = source->FSrcClip;
    FImgName = source->FImgName;
    FDuration = source->FDuration;
    FPlayIndex = source->FPlayIndex;
    FPlayFirst = source->FPlayFirst;
    FPlayLast = source->FPlayLast;
    FPlayImgName_Base = source->FPlayImgName_Base;
    FPlayScript = source->FPlayScript;
    FPlayIndexList = source->FPlayIndexList;
    // Just the interval is copied; no timer is made here. The animation rests until this picture
    // is drawn, and lastPlayTick 0 keeps PlayStep from counting the time before that as idle.
    if (FTimer && source->FTimer) FTimer->SetInterval(source->FTimer->Interval());
    DisableTimer();
    lastPlayTick = 0;
    FAlphaBlendValue = source->FAlphaBlendValue;
    FSmoothFilter = source->FSmoothFilter;
    // Copied silently, so Changed does not mark it custom; the mark then comes from the source.
    source->FImgOpt->AssignTo(FImgOpt.get());
    FImgOptCustom = source->FImgOptCustom;
    FSrcClipCustom = source->FSrcClipCustom;
    FImgAlphaCustom = source->FImgAlphaCustom;
    FDurationCustom = source->FDurationCustom;
    DropRootCache();
    Changed(this);
}

void TQvgImage::AssignTo(rtl::TPersistent* Dest)
{
    if (!Dest) return;
    if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Dest)) {
        TPngImage* root = RootPngLnk();
        if (!root) {
            // No root means an empty bitmap, not the old contents.
            bitmap->SetSize(0, 0);
            return;
        }
        const bool partial = root->TransparencyMode() == TPNGTransparencyMode::ptmPartial;
        bitmap->SetPixelFormat(vcl::pf32bit);
        bitmap->SetAlphaFormat(partial ? vcl::afDefined : vcl::afIgnored);
        bitmap->SetSize(Width(), Height());
        win::RECT all{0, 0, Width(), Height()};
        // Drawing blends onto what is there, so the bitmap starts black and not with leftover
        // pixels.
        win::HBRUSH black = win::CreateSolidBrush(0);
        win::FillRect(bitmap->Canvas()->Handle(), &all, black);
        win::DeleteObject(black);
        Draw(bitmap->Canvas(), all);
        return;
    }
    if (auto* png = dynamic_cast<TPngImage*>(Dest)) {
        win::RECT clip{};
        int alpha = -1;
        TPngImage* root = RootPngLnk(&clip, &alpha);
        // The target is already the root, and copying it onto itself or cutting it to the clip
        // would alter the shared source.
        if (root == png) return;
        if (!root) {
            png->Assign(static_cast<rtl::TPersistent*>(nullptr));
            return;
        }
        png->Assign(*root);
        if (png->Width() != Width() || png->Height() != Height()) png->Resize(Width(), Height(), 0, false, clip.left, clip.top);
        // 255 when no alpha is set along the links, which means fully opaque.
        const int effective = AlphaBlendValue();
        png->SetAlphaBlendValue(effective < 0 ? 255 : uint8_t(effective));
        png->SetSmoothFilter(FSmoothFilter != TPngSmoothFilter::psfDefault ? FSmoothFilter : root->SmoothFilter());
        return;
    }
    TQvGraphic::AssignTo(Dest);
}

// [SECTION] drawing -------------------------------------------------------------------------------

namespace {

// The nine-slice engine draws the pieces of a QVG picture from its root, through the clip.
void BlitQvgPiece(const TNineSliceContext& c, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW, int SrcH)
{
    auto* q = AsQvg(dynamic_cast<TQvGraphic*>(c.Graphic));
    win::RECT clip{};
    TPngImage* root = q ? q->RootPngLnk(&clip) : nullptr;
    if (!root) return;
    // Source positions count from the clip's corner: with the clip's left edge at 40, SrcX 5 reads
    // the root at 45.
    int sx = Offset(clip.left, SrcX), sy = Offset(clip.top, SrcY);
    if (!FitToRoot(*root, DstX, DstY, DstW, DstH, sx, sy, SrcW, SrcH)) return;
    const TPngSmoothFilter smooth = SmoothOf(q->SmoothFilter(), *root);
    if (c.Canvas)
        root->DrawRect(c.Canvas, DstX, DstY, DstW, DstH, sx, sy, SrcW, SrcH, c.Blend.SourceConstantAlpha, root->GrayMode(), smooth, c.DstPng);
    else
        root->DrawRect(c.DC, DstX, DstY, DstW, DstH, sx, sy, SrcW, SrcH, c.Blend.SourceConstantAlpha, root->GrayMode(), smooth, c.DstPng);
}

void JoinNineSliceEngine()
{
    // The static local makes the registration run once per program, on the first draw that needs
    // the engine.
    static const bool joined = [] {
        RegisterNineSliceSource({[](vcl::TGraphic* g) { return AsQvg(dynamic_cast<TQvGraphic*>(g)) != nullptr; }, &BlitQvgPiece});
        return true;
    }();
    (void)joined;
}

} // namespace

// Opacity 255 leaves the picture's own alpha as it is.
void TQvgImage::Draw(vcl::TCanvas* Canvas, const win::RECT& Rect) { DrawTransparent(Canvas, Rect, 255); }

void TQvgImage::DrawTransparent(vcl::TCanvas* Canvas, const win::RECT& Rect, uint8_t Opacity)
{
    // Comes before the root is looked up, so a draw keeps the animation's timer alive even when
    // there is nothing to show yet.
    PlayCheck();
    win::RECT clip{};
    int alpha = -1;
    TPngImage* root = RootPngLnk(&clip, &alpha);
    if (!root || root->Empty() || !Canvas) return;
    // The two alphas multiply, and an unset one counts as 255: opacity 128 with alpha 128 gives
    // 16384 / 255 = 64.
    alpha = (int(Opacity) * (alpha < 0 ? 255 : alpha)) / 255;
    const int cw = Span(clip.left, clip.right), ch = Span(clip.top, clip.bottom);
    if (cw <= 0 || ch <= 0 || cw > int(kPngMaxDimension) || ch > int(kPngMaxDimension)) return; // no picture is this big
    const TDesignRect& o = *FImgOpt;
    // Without margins there is nothing to slice, so the clip is scaled into Rect in one go.
    // sdmFill still needs the engine.
    const bool plain =
        o.Empty() || (o.Left() == 0 && o.Top() == 0 && o.Right() == 0 && o.Bottom() == 0 && o.StretchMode() != sdmFill);
    if (plain) {
        int dx = Rect.left, dy = Rect.top, dw = Span(Rect.left, Rect.right), dh = Span(Rect.top, Rect.bottom);
        int sx = clip.left, sy = clip.top, sw = cw, sh = ch;
        if (!FitToRoot(*root, dx, dy, dw, dh, sx, sy, sw, sh)) return;
        root->DrawRect(Canvas, dx, dy, dw, dh, sx, sy, sw, sh, alpha, root->GrayMode(), SmoothOf(FSmoothFilter, *root));
        return;
    }
    JoinNineSliceEngine();
    const win::BLENDFUNCTION blend{win::AC_SRC_OVER, 0, win::BYTE(alpha), win::AC_SRC_ALPHA};
    // margins of a text are any numbers; the engine gets them within what a picture can be
    const auto margin = [](int v) { return std::clamp(v, 0, int(kPngMaxDimension)); };
    // The picture itself goes in as the graphic, so the engine hands the pieces back to
    // BlitQvgPiece, which finds the root and clip again. The alpha travels in the blend.
    DrawNineSlice(&blend, Canvas->Handle(), this, Rect, margin(o.Left()), margin(o.Top()), margin(o.Right()),
                  margin(o.Bottom()), o.StretchMode(), Canvas);
}

void TQvgImage::DrawRect(vcl::TCanvas* Canvas, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                         int SrcH, int Alpha, bool Gray, TPngSmoothFilter Smooth)
{
    PlayCheck();
    win::RECT clip{};
    int rootAlpha = -1;
    TPngImage* root = RootPngLnk(&clip, &rootAlpha);
    if (!root || root->Empty() || !Canvas) return;
    // A negative Alpha takes the one found along the links. A given one replaces it and is not
    // multiplied with it, unlike the opacity in DrawTransparent.
    if (Alpha < 0) Alpha = rootAlpha < 0 ? 255 : rootAlpha;
    if (Smooth == TPngSmoothFilter::psfDefault) Smooth = SmoothOf(FSmoothFilter, *root);
    int sx = Offset(clip.left, SrcX), sy = Offset(clip.top, SrcY);
    if (!FitToRoot(*root, DstX, DstY, DstW, DstH, sx, sy, SrcW, SrcH)) return;
    root->DrawRect(Canvas, DstX, DstY, DstW, DstH, sx, sy, SrcW, SrcH, std::min(Alpha, 255), Gray, Smooth);
}

// [SECTION] pixels --------------------------------------------------------------------------------

TColor TQvgImage::GetPixels(int X, int Y)
{
    win::RECT clip{};
    TPngImage* root = RootPngLnk(&clip);
    if (!root) return 0;
    // X and Y count from the clip's corner. Without a root, or at a point outside it, the answer
    // is 0.
    const int x = Offset(X, clip.left), y = Offset(Y, clip.top);
    if (x < 0 || y < 0 || x >= root->Width() || y >= root->Height()) return 0;
    return root->GetPixels(x, y);
}

void TQvgImage::SetPixels(int X, int Y, TColor Color)
{
    win::RECT clip{};
    TPngImage* root = RootPngLnk(&clip);
    if (!root) return;
    const int x = Offset(X, clip.left), y = Offset(Y, clip.top);
    if (x < 0 || y < 0 || x >= root->Width() || y >= root->Height()) return;
    // The colour is written into the root itself, so other pictures that link to the same root
    // change as well.
    root->SetPixels(x, y, Color);
}

uint8_t* TQvgImage::GetScanline(int Row) { return ClippedRow(Row, false); }
uint8_t* TQvgImage::GetAlphaScanline(int Row) { return ClippedRow(Row, true); }

// Gives a row of the clip, starting at its left edge. If the clip lies within the root's width,
// the pointer goes into the root's own memory and writes change the root. Otherwise it is a buffer
// of this picture, zero outside the root, which the next such call fills anew; writes there do not
// reach the root.
uint8_t* TQvgImage::ClippedRow(int Row, bool Alpha)
{
    win::RECT clip{};
    TPngImage* root = RootPngLnk(&clip);
    if (!root || !root->Header()) return nullptr;
    const int h = Span(clip.top, clip.bottom), w = Span(clip.left, clip.right);
    // no picture is wider than the PNG layer allows; a text that says otherwise gets no row
    if (Row < 0 || Row >= h || w <= 0 || w > int(kPngMaxDimension)) return nullptr;
    int bpp = 1;
    if (!Alpha) {
        // Below 8 bits a pixel need not start on a byte, so a row could not begin at the clip's
        // left edge.
        const int bits = root->Header()->BitCount();
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
        bpp = bits / 8;
    }
    const int y = Offset(clip.top, Row);
    // A row of the clip above or below the root is no failure: source stays null and the zeroed
    // buffer comes back.
    const bool rowInside = y >= 0 && y < root->Height();
    uint8_t* source = rowInside ? (Alpha ? root->GetAlphaScanline(y) : root->GetScanline(y)) : nullptr;
    if (rowInside && !source) return nullptr; // the root keeps no such row (no alpha)
    if (source && clip.left >= 0 && clip.right <= root->Width()) return source + size_t(clip.left) * size_t(bpp);
    std::vector<uint8_t>& buffer = Alpha ? FTmpAlphaLine : FTmpScanLine;
    // Four bytes cover the widest pixel accepted above, so the buffer fits whatever the root's
    // format is.
    const size_t need = size_t(w) * (Alpha ? 1u : 4u);
    if (buffer.size() < need) buffer.resize(need);
    std::fill(buffer.begin(), buffer.begin() + ptrdiff_t(need), uint8_t(0));
    if (source) {
        // With a clip from -5 to 20 on a root 100 wide, pixels 0 to 20 are copied to place 5 of a
        // 25-pixel row, and the first five stay zero.
        const int x0 = std::max(0, int(clip.left)), x1 = std::min(root->Width(), int(clip.right));
        // x0 - clip.left < w here, as both ends lie inside the clip
        if (x1 > x0)
            std::memcpy(buffer.data() + size_t(x0 - clip.left) * size_t(bpp), source + size_t(x0) * size_t(bpp),
                        size_t(x1 - x0) * size_t(bpp));
    }
    return buffer.data();
}

} // namespace qv
