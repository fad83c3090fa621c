// Alpha-keeping text: the plain text routine draws with the DC's coverage sink installed, so the
// glyphs come as coverage and are composited here with their alpha; background cells the plain
// routine painted take the background colour's alpha.

#include "CommonLib/QvControl/alphadraw/AlphaText.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/alphadraw/AlphaPixels.h"
#include "platform/win/gdi/TextCoverage.h"

#include <algorithm>
#include <cmath>

namespace qv {

using namespace win;

namespace {
thread_local bool t_inSystemText = false;

constexpr int kGlowRadius = 3;    // blur of the shadow glow
constexpr int kGlowMargin = 10;   // room around the text box for the blur
constexpr int kBoxMargin = 5;     // around the text's own rectangle

struct SystemTextScope {
    SystemTextScope() { t_inSystemText = true; }
    ~SystemTextScope() { t_inSystemText = false; }
};
} // namespace

bool InSystemTextCall() { return t_inSystemText; }

namespace alphadraw {

void BlurPlane(std::vector<uint8_t>& plane, int w, int h, int radius)
{
    if (radius <= 0 || w <= 0 || h <= 0) return;
    const double sigma = radius / 2.0 + 0.5;
    std::vector<uint32_t> k(size_t(2 * radius + 1));
    double sum = 0;
    std::vector<double> kd(k.size());
    for (int i = -radius; i <= radius; ++i) sum += kd[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    uint32_t total = 0;
    for (size_t i = 0; i < k.size(); ++i) total += k[i] = uint32_t(std::lround(kd[i] / sum * 65536));
    k[size_t(radius)] += 65536 - total; // weights add up to exactly 1
    std::vector<uint8_t> tmp(plane.size());
    auto pass = [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int n, int lines, int step, int lineStep) {
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < n; ++i) {
                uint32_t acc = 0;
                for (int j = -radius; j <= radius; ++j) {
                    const int s = std::clamp(i + j, 0, n - 1);
                    acc += in[size_t(l) * lineStep + size_t(s) * step] * k[size_t(j + radius)];
                }
                out[size_t(l) * lineStep + size_t(i) * step] = uint8_t((acc + 32768) >> 16);
            }
    };
    pass(plane, tmp, w, h, 1, w);
    pass(tmp, plane, h, w, w, 1);
}

namespace {

// The coverage the plain routine hands over, over the marked device area.
struct Coverage {
    const DeviceArea* area;
    std::vector<uint8_t> plane;
};

void CollectCoverage(void* context, HDC, const CoverageMask& m, COLORREF)
{
    auto* c = static_cast<Coverage*>(context);
    const RECT& r = c->area->r;
    const int w = c->area->Width();
    for (int y = 0; y < m.height; ++y) {
        const int dy = m.y + y;
        if (dy < r.top || dy >= r.bottom) continue;
        const uint8_t* src = m.data + size_t(y) * m.stride;
        for (int x = 0; x < m.width; ++x) {
            const int dx = m.x + x;
            if (!src[x] || dx < r.left || dx >= r.right) continue;
            uint8_t& dst = c->plane[size_t(dy - r.top) * w + size_t(dx - r.left)];
            dst = std::max(dst, src[x]);
        }
    }
}

// The shadow glow: the coverage thickened one pixel down, blurred, laid as black one pixel right
// and down under the text, at the text's alpha.
// Which pixels of the area the DC's clip lets through, for a clip that is no rectangle: the area
// is filled with a value no black fill gives, blackened through the clip, read and put back.
std::vector<uint8_t> VisibleMask(HDC dc, const RECT& box, const DeviceArea& a)
{
    const int w = a.Width(), h = a.Height();
    std::vector<uint32_t> saved(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        std::copy_n(a.Row(y), w, &saved[size_t(y) * w]);
        std::fill_n(a.Row(y), w, 0x01010101u);
    }
    PatBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, BLACKNESS);
    std::vector<uint8_t> mask(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = a.Row(y);
        for (int x = 0; x < w; ++x) mask[size_t(y) * w + x] = row[x] == 0;
        std::copy_n(&saved[size_t(y) * w], w, a.Row(y));
    }
    return mask;
}

void DrawGlow(const DeviceArea& a, const std::vector<uint8_t>& cov, uint32_t textA, const std::vector<uint8_t>* visible)
{
    const int w = a.Width(), h = a.Height();
    const int gw = w + 2 * kGlowMargin, gh = h + 2 * kGlowMargin;
    std::vector<uint8_t> g(size_t(gw) * gh, 0);
    for (int y = 0; y < h; ++y) std::copy_n(&cov[size_t(y) * w], w, &g[size_t(y + kGlowMargin) * gw + kGlowMargin]);
    for (int y = gh - 1; y > 0; --y)
        for (int x = 0; x < gw; ++x) {
            const uint32_t above = g[size_t(y - 1) * gw + x];
            uint8_t& p = g[size_t(y) * gw + x];
            p = uint8_t(above + Mul255(p, 255 - above));
        }
    BlurPlane(g, gw, gh, kGlowRadius);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = a.Row(y);
        const uint8_t* src = &g[size_t(y + kGlowMargin - 1) * gw + kGlowMargin - 1];
        const uint8_t* inside = visible ? &(*visible)[size_t(y) * w] : nullptr;
        for (int x = 0; x < w; ++x)
            if (src[x] && (!inside || inside[x])) row[x] = Over(Mul255(src[x], textA) << 24, row[x]);
    }
}

void DrawCoverage(const DeviceArea& a, const std::vector<uint8_t>& cov, COLORREF color, uint32_t textA)
{
    const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    const int w = a.Width();
    for (int y = 0; y < a.Height(); ++y) {
        uint32_t* row = a.Row(y);
        const uint8_t* c = &cov[size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            if (!c[x]) continue;
            const uint32_t al = Mul255(c[x], textA);
            if (!al) continue;
            const uint32_t src = (al << 24) | (Mul255(r, al) << 16) | (Mul255(g, al) << 8) | Mul255(b, al);
            row[x] = Over(src, row[x]);
        }
    }
}

bool Visible(HDC dc)
{
    RECT clip;
    const int type = GetClipBox(dc, &clip);
    return type == SIMPLEREGION || type == COMPLEXREGION;
}

RECT TextBox(HDC dc, const RECT& text)
{
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    const int dx = tm.tmAveCharWidth / 2 + kBoxMargin, dy = std::max<int>(1, tm.tmExternalLeading) + kBoxMargin;
    return RECT{text.left - dx, text.top - dy, text.right + dx, text.bottom + dy};
}

// Runs the plain text call `call` on an alpha target within the logical box, and composites what
// it drew: background cells at the background colour's alpha, the glow, then the glyphs.
template<class Call> auto AlphaText(HDC dc, const RECT& box, bool glow, Call call) -> decltype(call())
{
    const COLORREF textColor = GetTextColor(dc), bk = GetBkColor(dc);
    const bool noBackground = GetBkMode(dc) == OPAQUE && bk == kColorNone;
    if (noBackground) SetBkMode(dc, TRANSPARENT);
    const uint32_t textA = textColor == kColorNone ? 0 : ColorAlphaByte(textColor);

    MarkedArea marked(dc, box);
    Coverage cov{&marked.Area(), std::vector<uint8_t>(size_t(marked.Area().Width()) * marked.Area().Height(), 0)};
    void* previousContext = nullptr;
    const TextCoverageSink previous = SetTextCoverageSink(dc, &CollectCoverage, &cov, &previousContext);
    // Nothing may be drawn outside the box: the clip is narrowed for the call and put back.
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    const bool hadClip = GetClipRgn(dc, saved) == 1;
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    decltype(call()) result;
    {
        SystemTextScope scope;
        result = call();
    }
    SelectClipRgn(dc, hadClip ? saved : nullptr);
    DeleteObject(saved);
    SetTextCoverageSink(dc, previous, previousContext);
    if (noBackground) SetBkMode(dc, OPAQUE);

    marked.FinishBlend(ColorAlphaByte(bk));
    if (glow && textA && !marked.Area().Empty()) {
        // The glow spreads past the glyphs: within a clip that is no rectangle it keeps to the clip.
        RECT clip;
        std::vector<uint8_t> visible;
        if (GetClipBox(dc, &clip) == COMPLEXREGION) visible = VisibleMask(dc, box, marked.Area());
        DrawGlow(marked.Area(), cov.plane, textA, visible.empty() ? nullptr : &visible);
    }
    if (textA) DrawCoverage(marked.Area(), cov.plane, textColor, textA);
    return result;
}

bool NothingToDraw(LPCWSTR text, int count)
{
    return !text || count == 0 || ((count == -1 || count == 1) && text[0] == 0);
}

// The box of a rectangle call: the text rectangle as placed in the given one, grown.
RECT DrawTextBox(HDC dc, LPCWSTR text, int count, const RECT& given, UINT format)
{
    RECT placed = given;
    if (format & (DT_NOCLIP | DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE)) {
        RECT calc = given;
        {
            SystemTextScope scope;
            sys::DrawTextW(dc, text, count, &calc, (format | DT_CALCRECT) & ~DT_MODIFYSTRING);
        }
        const int w = calc.right - calc.left, h = calc.bottom - calc.top;
        if (format & DT_CENTER) placed.left = given.left + (given.right - given.left - w) / 2;
        else if (format & DT_RIGHT) placed.left = given.right - w;
        if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) placed.top = given.top + (given.bottom - given.top - h) / 2;
        else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) placed.top = given.bottom - h;
        placed.right = placed.left + w;
        placed.bottom = placed.top + h;
    }
    return TextBox(dc, placed);
}

bool PassRectCall(HDC dc, LPCWSTR text, int count, const RECT* rect, UINT format)
{
    if (t_inSystemText || !rect || !IsAlpha32Target(dc) || NothingToDraw(text, count) || (format & DT_CALCRECT)) return true;
    if (!(format & DT_NOCLIP) && (rect->right <= rect->left || rect->bottom <= rect->top || !RectVisible(dc, rect))) return true;
    return !Visible(dc);
}

// The box of a line call: the text's extent at its reference point, by the text alignment.
RECT LineBox(HDC dc, int x, int y, LPCWSTR text, int count, const int* dx)
{
    SIZE ext{};
    GetTextExtentPoint32W(dc, text, count, &ext);
    if (dx) {
        int64_t sum = 0;
        for (int i = 0; i < count; ++i) sum += dx[i];
        ext.cx = int(std::clamp<int64_t>(sum, 0, 1 << 29));
    }
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    const UINT align = GetTextAlign(dc);
    POINT ref{x, y};
    if (align & TA_UPDATECP) GetCurrentPositionEx(dc, &ref);
    int left = ref.x, top = ref.y;
    if ((align & TA_CENTER) == TA_CENTER) left -= ext.cx / 2;
    else if (align & TA_RIGHT) left -= ext.cx;
    if ((align & TA_BASELINE) == TA_BASELINE) top -= tm.tmAscent;
    else if (align & TA_BOTTOM) top -= ext.cy;
    return TextBox(dc, RECT{left, top, left + ext.cx, top + ext.cy});
}

} // namespace

int HookDrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format)
{
    const bool glow = (format & DT_SHADOWGLOW) != 0;
    format &= ~DT_SHADOWGLOW;
    if (PassRectCall(dc, text, count, rect, format)) return sys::DrawTextW(dc, text, count, rect, format);
    const RECT box = DrawTextBox(dc, text, count, *rect, format);
    return AlphaText(dc, box, glow, [&] { return sys::DrawTextW(dc, text, count, rect, format); });
}

int HookDrawTextExW(HDC dc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params)
{
    const bool glow = (format & DT_SHADOWGLOW) != 0;
    format &= ~DT_SHADOWGLOW;
    if (PassRectCall(dc, text, count, rect, format)) return sys::DrawTextExW(dc, text, count, rect, format, params);
    const RECT box = DrawTextBox(dc, text, count, *rect, format);
    return AlphaText(dc, box, glow, [&] { return sys::DrawTextExW(dc, text, count, rect, format, params); });
}

BOOL HookTextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    if (t_inSystemText || !IsAlpha32Target(dc) || NothingToDraw(text, count) || count < 0 || !Visible(dc))
        return sys::TextOutW(dc, x, y, text, count);
    const RECT box = LineBox(dc, x, y, text, count, nullptr);
    return AlphaText(dc, box, false, [&] { return sys::TextOutW(dc, x, y, text, count); });
}

BOOL HookExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx)
{
    const bool glow = (options & DT_SHADOWGLOW) != 0;
    options &= ~DT_SHADOWGLOW;
    // A call without text that fills its rectangle (ETO_OPAQUE) still needs the fill's alpha.
    const bool fill = (options & ETO_OPAQUE) && rect;
    if (t_inSystemText || !IsAlpha32Target(dc) || (!fill && NothingToDraw(text, int(count))) || count > 0x7FFFFFF || !Visible(dc))
        return sys::ExtTextOutW(dc, x, y, options, rect, text, count, dx);
    if (fill && GetBkColor(dc) == kColorNone) options &= ~ETO_OPAQUE;
    RECT box = count && text ? LineBox(dc, x, y, text, int(count), dx) : RECT{};
    if (fill) box = RECT{std::min(box.left, rect->left), std::min(box.top, rect->top), std::max(box.right, rect->right),
                         std::max(box.bottom, rect->bottom)};
    if (!count || !text) box = *rect;
    if ((options & ETO_CLIPPED) && rect)
        box = RECT{std::max(box.left, rect->left), std::max(box.top, rect->top), std::min(box.right, rect->right),
                   std::min(box.bottom, rect->bottom)};
    return AlphaText(dc, box, glow, [&] { return sys::ExtTextOutW(dc, x, y, options, rect, text, count, dx); });
}

} // namespace alphadraw
} // namespace qv
