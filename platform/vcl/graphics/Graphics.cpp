// Colours and the drawing tools of the class library's graphics.

#include "platform/vcl/graphics/Graphics.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <atomic>

namespace vcl {

// [SECTION] colours ---------------------------------------------------------------------------
namespace {
// Turns colour values into RGB and text, and wraps GDI fonts, pens and brushes as objects that
// make their handle on first use. Colour conversions go through atomic function pointers that can
// be swapped; the default name lookups share one table. A tool setter stores the value, frees the
// handle if the value is part of it and then calls Changed, so the next Handle call builds a new
// one. Font colour and pen mode are not part of a handle and leave it alone.
win::COLORREF DefaultColorToRGB(TColor color)
{
    // Negative values are system colours: their low byte is the number.
    if (color < 0) return win::GetSysColor(color & 0xFF);
    return win::COLORREF(color);
}
// Never null: it starts with the default, and SetColorToRGBHandler puts the default in place of
// null. ColorToRGB can therefore call it without a check.
std::atomic<TColorToRGBProc> g_colorToRGB{&DefaultColorToRGB};

struct ColorName {
    TColor value;
    const char16_t* name;
};
// Both default lookups take the first match, so if two entries had the same value, ColorToIdent
// would give the earlier name. GetColorValues reports the names in this order.
const ColorName kColors[] = {
    {clBlack, u"clBlack"}, {clMaroon, u"clMaroon"}, {clGreen, u"clGreen"}, {clOlive, u"clOlive"}, {clNavy, u"clNavy"},
    {clPurple, u"clPurple"}, {clTeal, u"clTeal"}, {clGray, u"clGray"}, {clSilver, u"clSilver"}, {clRed, u"clRed"},
    {clLime, u"clLime"}, {clYellow, u"clYellow"}, {clBlue, u"clBlue"}, {clFuchsia, u"clFuchsia"}, {clAqua, u"clAqua"},
    {clWhite, u"clWhite"}, {clMoneyGreen, u"clMoneyGreen"}, {clSkyBlue, u"clSkyBlue"}, {clCream, u"clCream"},
    {clMedGray, u"clMedGray"}, {clActiveBorder, u"clActiveBorder"}, {clActiveCaption, u"clActiveCaption"},
    {clAppWorkSpace, u"clAppWorkSpace"}, {clBackground, u"clBackground"}, {clBtnFace, u"clBtnFace"},
    {clBtnHighlight, u"clBtnHighlight"}, {clBtnShadow, u"clBtnShadow"}, {clBtnText, u"clBtnText"},
    {clCaptionText, u"clCaptionText"}, {clDefault, u"clDefault"}, {clGradientActiveCaption, u"clGradientActiveCaption"},
    {clGradientInactiveCaption, u"clGradientInactiveCaption"}, {clGrayText, u"clGrayText"}, {clHighlight, u"clHighlight"},
    {clHighlightText, u"clHighlightText"}, {clHotLight, u"clHotLight"}, {clInactiveBorder, u"clInactiveBorder"},
    {clInactiveCaption, u"clInactiveCaption"}, {clInactiveCaptionText, u"clInactiveCaptionText"}, {clInfoBk, u"clInfoBk"},
    {clInfoText, u"clInfoText"}, {clMenu, u"clMenu"}, {clMenuBar, u"clMenuBar"}, {clMenuHighlight, u"clMenuHighlight"},
    {clMenuText, u"clMenuText"}, {clNone, u"clNone"}, {clScrollBar, u"clScrollBar"}, {cl3DDkShadow, u"cl3DDkShadow"},
    {cl3DLight, u"cl3DLight"}, {clWindow, u"clWindow"}, {clWindowFrame, u"clWindowFrame"}, {clWindowText, u"clWindowText"},
};

// The initialiser exists for its side effect: it registers the TColor converters during static
// initialisation. They go through IdentToColor and ColorToIdent, so handlers installed later apply
// to them as well.
const bool g_colorConsts = [] {
    rtl::RegisterIntegerConsts(
        u"TColor",
        [](rtl::StringView ident, int64_t& value) {
            // A local takes the result, so value stays untouched when the name is unknown.
            TColor c;
            if (!IdentToColor(String(ident), c)) return false;
            value = c;
            return true;
        },
        [](int64_t value, String& ident) { return ColorToIdent(TColor(value), ident); });
    return true;
}();
} // namespace

win::COLORREF ColorToRGB(TColor color) { return g_colorToRGB.load()(color); }
// Returns the handler that was active, so that a caller can put it back later. Null selects the
// default.
TColorToRGBProc SetColorToRGBHandler(TColorToRGBProc handler) { return g_colorToRGB.exchange(handler ? handler : &DefaultColorToRGB); }

namespace {
// On a miss ident keeps its old content and only the result tells; DefaultIdentToColor treats
// color the same way.
bool DefaultColorToIdent(TColor color, String& ident)
{
    for (const ColorName& c : kColors)
        if (c.value == color) {
            ident = c.name;
            return true;
        }
    return false;
}

bool DefaultIdentToColor(const String& ident, TColor& color)
{
    for (const ColorName& c : kColors)
        if (rtl::SameText(ident, c.name)) {
            color = c.value;
            return true;
        }
    return false;
}

void DefaultGetColorValues(const std::function<void(const String&)>& proc)
{
    for (const ColorName& c : kColors) proc(c.name);
}

std::atomic<TIdentToColorProc> g_identToColor{&DefaultIdentToColor};
std::atomic<TColorToIdentProc> g_colorToIdent{&DefaultColorToIdent};
std::atomic<TGetColorValuesProc> g_getColorValues{&DefaultGetColorValues};
} // namespace

// Installs all three handlers, with the default for each null member, and returns the previous
// ones. Passing that result back in restores them.
TColorIdentHandlers SetColorIdentHandlers(const TColorIdentHandlers& handlers)
{
    TColorIdentHandlers previous;
    previous.IdentToColor = g_identToColor.exchange(handlers.IdentToColor ? handlers.IdentToColor : &DefaultIdentToColor);
    previous.ColorToIdent = g_colorToIdent.exchange(handlers.ColorToIdent ? handlers.ColorToIdent : &DefaultColorToIdent);
    previous.GetColorValues = g_getColorValues.exchange(handlers.GetColorValues ? handlers.GetColorValues : &DefaultGetColorValues);
    return previous;
}

bool ColorToIdent(TColor color, String& ident) { return g_colorToIdent.load()(color, ident); }
bool IdentToColor(const String& ident, TColor& color) { return g_identToColor.load()(ident, color); }
void GetColorValues(const std::function<void(const String&)>& proc) { g_getColorValues.load()(proc); }

String ColorToString(TColor color)
{
    String ident;
    if (ColorToIdent(color, ident)) return ident;
    // The step through uint32_t keeps a negative colour from being widened with its sign to 64
    // bits. The text is $ and eight digits, for example $00123456, which StringToColor reads back.
    return rtl::Format(u"$%.8X", {int64_t(uint32_t(color))});
}

// Tries the text as a colour name first, then as $ with hex digits, then as a decimal number with
// an optional minus sign. Anything else, empty text included, throws EConvertError.
TColor StringToColor(const String& text)
{
    TColor c;
    if (IdentToColor(text, c)) return c;
    const String t = rtl::Trim(text);
    int64_t v = 0;
    bool ok = !t.empty();
    if (ok && t[0] == u'$') {
        // One to eight digits after the $ fit in 32 bits; a lone $ is refused.
        ok = t.size() > 1 && t.size() <= 9;
        for (size_t i = 1; ok && i < t.size(); ++i) {
            const char16_t ch = t[i];
            const int d = ch >= u'0' && ch <= u'9' ? ch - u'0' : ch >= u'a' && ch <= u'f' ? ch - u'a' + 10 : ch >= u'A' && ch <= u'F' ? ch - u'A' + 10 : -1;
            // A character that is no hex digit gives d = -1 and ends the loop. The spoiled v does
            // not matter, because the throw below comes before its use. For $1F the steps are 1,
            // then 1 * 16 + 15 = 31.
            ok = d >= 0;
            v = v * 16 + d;
        }
    } else if (ok) {
        size_t i = t[0] == u'-' ? 1 : 0;
        // A minus sign with nothing after it fails here.
        ok = i < t.size();
        for (; ok && i < t.size(); ++i) {
            // The limit is tested before each multiplication, so v stays below about 4.3e10 and
            // cannot overflow 64 bits, however long the text is.
            ok = t[i] >= u'0' && t[i] <= u'9' && v < 0x100000000LL;
            v = v * 10 + (t[i] - u'0');
        }
        if (t[0] == u'-') v = -v;
    }
    if (!ok) throw rtl::EConvertError(u"'" + text + u"' is not a valid integer value");
    // Keeping the low 32 bits makes the spellings agree: -2147483633, 2147483663 and $8000000F all
    // give the same colour.
    return TColor(uint32_t(v));
}

int ScreenPixelsPerInch() { return win::GetDeviceCaps(nullptr, win::LOGPIXELSY); }

// [SECTION] drawing tools ---------------------------------------------------------------------
TGraphicsObject::~TGraphicsObject() { FreeHandle(); }

// The tool owns its handle. Setting it to null makes the next Handle call build a new one, and a
// second call here does nothing.
void TGraphicsObject::FreeHandle()
{
    if (m_handle) win::DeleteObject(m_handle);
    m_handle = nullptr;
}

void TGraphicsObject::Changed()
{
    if (OnChange) OnChange(this);
}

TFont::TFont() { m_pixelsPerInch = ScreenPixelsPerInch(); }

void TFont::DescribeClass(rtl::TClassBuilder<TFont>& c)
{
    c.Property(u"Charset", &TFont::Charset, &TFont::SetCharset).TypeName(u"TFontCharset").Default(uint8_t(win::DEFAULT_CHARSET));
    c.Property(u"Color", &TFont::Color, &TFont::SetColor).TypeName(u"TColor").Default(clWindowText);
    c.Property(u"Height", &TFont::Height, &TFont::SetHeight).NoDefault();
    c.Property(u"Name", &TFont::Name, &TFont::SetName);
    c.Property(u"Orientation", &TFont::Orientation, &TFont::SetOrientation).Default(0);
    c.Property(u"Pitch", &TFont::Pitch, &TFont::SetPitch).Default(fpDefault);
    // Size is computed from Height and the pixels per inch, so only Height is stored.
    c.Property(u"Size", &TFont::Size, &TFont::SetSize).Stored([](TFont&) { return false; });
    c.Property(u"Style", &TFont::Style, &TFont::SetStyle).Default(TFontStyles{});
    c.Property(u"Quality", &TFont::Quality, &TFont::SetQuality).Default(fqDefault);
}

void TFont::Assign(rtl::TPersistent* Source)
{
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        if (f == this) return;
        // A handle of the same logical font stays (the colour is no part of it): painting that
        // gives a canvas its control's font on every paint keeps the font it made.
        const bool sameFont = m_name == f->m_name && m_height == f->m_height && m_style == f->m_style &&
                              m_pitch == f->m_pitch && m_quality == f->m_quality && m_charset == f->m_charset &&
                              m_orientation == f->m_orientation;
        // The pixels per inch are left out of the comparison because LogFont does not use them.
        if (!sameFont) FreeHandle();
        m_name = f->m_name;
        m_height = f->m_height;
        // Copied along with the height, since Size is derived from both.
        m_pixelsPerInch = f->m_pixelsPerInch;
        m_style = f->m_style;
        m_color = f->m_color;
        m_pitch = f->m_pitch;
        m_quality = f->m_quality;
        m_charset = f->m_charset;
        m_orientation = f->m_orientation;
        // A source without a base height leaves the one already here.
        if (f->m_baseHeight) m_baseHeight = f->m_baseHeight;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

void TFont::AssignTo(rtl::TPersistent* Dest) { TGraphicsObject::AssignTo(Dest); }

win::LOGFONTW TFont::LogFont() const
{
    win::LOGFONTW lf;
    lf.lfHeight = m_height;
    // Both angles are in tenths of a degree, so 900 is vertical text. GDI expects them to be equal
    // in its compatible graphics mode.
    lf.lfEscapement = lf.lfOrientation = m_orientation;
    lf.lfWeight = m_style.Contains(fsBold) ? win::FW_BOLD : win::FW_NORMAL;
    lf.lfItalic = m_style.Contains(fsItalic);
    lf.lfUnderline = m_style.Contains(fsUnderline);
    lf.lfStrikeOut = m_style.Contains(fsStrikeOut);
    lf.lfCharSet = m_charset;
    lf.lfQuality = win::BYTE(m_quality);
    lf.lfPitchAndFamily = m_pitch == fpFixed ? win::FIXED_PITCH : m_pitch == fpVariable ? win::VARIABLE_PITCH : win::DEFAULT_PITCH;
    // Stops one short of the array size to keep the last place for the terminating null; a name of
    // 40 characters is cut to 31.
    const size_t n = std::min<size_t>(m_name.size(), win::LF_FACESIZE - 1);
    std::copy(m_name.begin(), m_name.begin() + ptrdiff_t(n), lf.lfFaceName);
    return lf;
}

win::HFONT TFont::Handle()
{
    if (!m_handle) {
        const win::LOGFONTW lf = LogFont();
        m_handle = win::CreateFontIndirectW(&lf);
    }
    return static_cast<win::HFONT>(m_handle);
}

// Takes over a font made elsewhere and reads its settings back into the fields. From then on this
// object deletes the handle.
void TFont::SetHandle(win::HFONT handle)
{
    win::LOGFONTW lf;
    // A null handle, or one that does not yield a full LOGFONTW, is ignored: the current font
    // stays and the caller keeps what it passed.
    if (!handle || win::GetObjectW(handle, sizeof lf, &lf) != int(sizeof lf)) return;
    // Setting the handle already held must not delete it, as it is stored again on the next line.
    if (handle != m_handle) FreeHandle();
    m_handle = handle;
    m_name = String(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + win::LF_FACESIZE, u'\0'));
    m_height = lf.lfHeight;
    m_style = TFontStyles{};
    // Weight is reduced to bold or not: 900 counts as bold, 600 does not. The adopted handle keeps
    // its real weight until a setter frees it; after that LogFont asks for FW_BOLD or FW_NORMAL.
    if (lf.lfWeight >= win::FW_BOLD) m_style.Include(fsBold);
    if (lf.lfItalic) m_style.Include(fsItalic);
    if (lf.lfUnderline) m_style.Include(fsUnderline);
    if (lf.lfStrikeOut) m_style.Include(fsStrikeOut);
    m_charset = lf.lfCharSet;
    // Values above the last known quality are lowered to it, so the cast gives no value beyond the
    // enumeration's end.
    m_quality = TFontQuality(std::min<int>(lf.lfQuality, fqClearTypeNatural));
    m_orientation = lf.lfEscapement;
    Changed();
}

// Defines a setter for a field that is part of the handle. An equal value returns early without
// Changed. The field is stored and the old handle freed before Changed runs, so a handler that
// asks for Handle gets one with the new value.
#define TOOL_SETTER(Class, Name, field) \
    void Class::Set##Name(decltype(field) v) \
    { \
        if (field == v) return; \
        field = v; \
        FreeHandle(); \
        Changed(); \
    }

TOOL_SETTER(TFont, Height, m_height)
TOOL_SETTER(TFont, Style, m_style)
TOOL_SETTER(TFont, Pitch, m_pitch)
TOOL_SETTER(TFont, Quality, m_quality)
TOOL_SETTER(TFont, Charset, m_charset)
TOOL_SETTER(TFont, Orientation, m_orientation)
void TFont::SetName(const String& v)
{
    // An empty name is ignored, not taken as a request for a default face.
    if (v.empty() || v == m_name) return;
    m_name = v;
    FreeHandle();
    Changed();
}
void TFont::SetColor(TColor v)
{
    if (m_color == v) return;
    m_color = v; // the colour is no part of the handle
    Changed();
}
// Character heights are negative and sizes positive. At 96 pixels per inch a height of -16 gives
// 16 * 72 / 96 = 12 points.
int TFont::Size() const { return -win::MulDiv(m_height, 72, m_pixelsPerInch); }
// MulDiv rounds to the nearest pixel: 10 points at 96 pixels per inch give -13, which Size still
// reports as 10. SetHeight does the freeing and notifying.
void TFont::SetSize(int v) { SetHeight(-win::MulDiv(v, m_pixelsPerInch, 72)); }

void TPen::DescribeClass(rtl::TClassBuilder<TPen>& c)
{
    c.Property(u"Color", &TPen::Color, &TPen::SetColor).TypeName(u"TColor").Default(clBlack);
    c.Property(u"Mode", &TPen::Mode, &TPen::SetMode).Default(pmCopy);
    c.Property(u"Style", &TPen::Style, &TPen::SetStyle).Default(psSolid);
    c.Property(u"Width", &TPen::Width, &TPen::SetWidth).Default(1);
}

void TPen::Assign(rtl::TPersistent* Source)
{
    if (auto* p = dynamic_cast<TPen*>(Source)) {
        if (p == this) return;
        FreeHandle();
        m_color = p->m_color;
        m_width = p->m_width;
        m_style = p->m_style;
        m_mode = p->m_mode;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

win::HPEN TPen::Handle()
{
    // The style is passed as a plain number, so the enumeration must follow the order of the PS_
    // constants. The colour is resolved once here and stays in the pen until the handle is freed.
    if (!m_handle) m_handle = win::CreatePen(int(m_style), m_width, ColorToRGB(m_color));
    return static_cast<win::HPEN>(m_handle);
}

TOOL_SETTER(TPen, Color, m_color)
TOOL_SETTER(TPen, Width, m_width)
TOOL_SETTER(TPen, Style, m_style)
void TPen::SetMode(TPenMode v)
{
    if (m_mode == v) return;
    m_mode = v;
    // The handle stays: the mode reaches the DC through SetROP2 when the canvas selects the pen.
    Changed();
}

int TPen::Rop2() const
{
    // Indexed directly by TPenMode, so the entries must keep the order of that enumeration and a
    // new mode needs an entry here.
    static const int modes[] = {win::R2_BLACK,       win::R2_WHITE,      win::R2_NOP,         win::R2_NOT,
                                win::R2_COPYPEN,     win::R2_NOTCOPYPEN, win::R2_MERGEPENNOT, win::R2_MASKPENNOT,
                                win::R2_MERGENOTPEN, win::R2_MASKNOTPEN, win::R2_MERGEPEN,    win::R2_NOTMERGEPEN,
                                win::R2_MASKPEN,     win::R2_NOTMASKPEN, win::R2_XORPEN,      win::R2_NOTXORPEN};
    return modes[m_mode];
}

void TBrush::DescribeClass(rtl::TClassBuilder<TBrush>& c)
{
    c.Property(u"Color", &TBrush::Color, &TBrush::SetColor).TypeName(u"TColor").Default(clWhite);
    // Setting Color turns a bsClear brush solid, so Style has to be applied after Color for
    // bsClear to last.
    c.Property(u"Style", &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
}

void TBrush::Assign(rtl::TPersistent* Source)
{
    if (auto* b = dynamic_cast<TBrush*>(Source)) {
        if (b == this) return;
        FreeHandle();
        m_color = b->m_color;
        m_style = b->m_style;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

win::HBRUSH TBrush::Handle()
{
    if (!m_handle) {
        win::LOGBRUSH lb;
        lb.lbColor = ColorToRGB(m_color);
        if (m_style == bsSolid) lb.lbStyle = win::BS_SOLID;
        else if (m_style == bsClear) lb.lbStyle = win::BS_NULL;
        else {
            lb.lbStyle = win::BS_HATCHED;
            // The hatch styles must follow one another from bsHorizontal in the order of the HS_
            // constants; bsHorizontal itself gives 0, which is HS_HORIZONTAL.
            lb.lbHatch = uintptr_t(m_style - bsHorizontal);
        }
        m_handle = win::CreateBrushIndirect(&lb);
    }
    return static_cast<win::HBRUSH>(m_handle);
}

void TBrush::SetColor(TColor v)
{
    // A clear brush goes on even when the colour is equal, because giving it a colour also makes
    // it solid. White set on a clear white brush thus yields a solid white one.
    if (m_color == v && m_style != bsClear) return;
    m_color = v;
    if (m_style == bsClear) m_style = bsSolid;
    FreeHandle();
    Changed();
}
TOOL_SETTER(TBrush, Style, m_style)

} // namespace vcl
