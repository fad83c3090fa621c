// Fuzz target: mini-HTML as labels and hints get it from language and skin files. Any text must
// measure, draw, hit-test and turn into plain text without a crash or a reach outside the picture,
// and every call must end. The first two bytes choose the layout (wrapping, shortening, alignment,
// the rectangle); the rest is the text as UTF-8.

#include "CommonLib/QvControl/minihtml/MiniHtml.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "platform/rtl/String.h"
#include "platform/win/gdi/Gdi.h"

#include <cstdint>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096) return 0;
    static bool init = [] {
        InitSkinColors();
        return true;
    }();
    (void)init;
    const uint8_t a = data[0], b = data[1];
    const rtl::String text = rtl::Utf8ToString(std::string(reinterpret_cast<const char*>(data + 2), size - 2));

    win::BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 160;
    bi.bmiHeader.biHeight = -120;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    win::HBITMAP bmp = win::CreateDIBSection(nullptr, &bi, win::DIB_RGB_COLORS, &bits, nullptr, 0);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    {
        vcl::TCanvas canvas;
        canvas.SetHandle(dc);
        canvas.Font()->SetHeight(-12);
        vcl::TFont linkFont, hover;
        linkFont.SetHeight(-12);
        linkFont.SetStyle({vcl::fsUnderline});
        hover.SetHeight(-14);
        THtmlLinkStyle fixed, limited, zero;
        fixed.Font = limited.Font = zero.Font = &linkFont;
        fixed.FontHover = &hover;
        fixed.FixedWidth = true;
        limited.MaxLine = 2;
        limited.LineSpace = 3;
        zero.MaxLine = 0;
        zero.ColorBg = vcl::clYellow;
        const THtmlLinkStyles links{&fixed, &limited, &zero};

        TRenderHtmlInput in;
        in.Canvas = &canvas;
        in.Links = &links;
        in.Text = text;
        in.Rect = win::RECT{2, 2, 2 + 1 + (b & 0x7F), 2 + 1 + (a >> 1 & 0x3F) * 2};
        in.Alignment = a % 3;
        in.WordWrap = (b & 0x80) != 0;
        in.WrapChar = (a & 0x80) != 0;
        in.EllipsisPosition = (a >> 4) & 3;
        in.LineSpacing = (b >> 5) & 3;
        in.HoverLinkId = (a >> 2) & 3;
        TRenderHtmlOutput out;
        in.MeasureOnly = true;
        RenderHtml(in, out);
        in.XPos = in.Rect.left + (b & 0x1F);
        in.YPos = in.Rect.top + (a & 0x1F);
        RenderHtml(in, out);
        in.MeasureOnly = false;
        RenderHtml(in, out);
        (void)HtmlToPlainText(text);
        (void)EscapeHtmlText(text);
        canvas.SetHandle(nullptr);
    }
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    win::DeleteObject(bmp);
    return 0;
}
