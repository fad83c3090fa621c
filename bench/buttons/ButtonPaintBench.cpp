// A 200 x 48 image button (nine-slice background, icon, centred caption) repainted after a state
// change, one frame of its hover fade, and its size-to-text adjustment with the measuring paint,
// side by side in one run with the same frames drawn by cairo and pango.
//
//   BM_ButtonStateRepaint   normal <-> hover, DrawTo into a 32-bit surface
//   BM_ButtonFadeFrame      a cross-fade frame (both pictures blended)
//   BM_ButtonAutoAdjust     AutoAdjustBounds: layout, sizing and the measuring paint
//   BM_CairoStateRepaint    nine-slice, icon and the caption with pango, the same pixels' work
//   BM_CairoFadeFrame       the two nine-slice pictures with alpha, icon and caption

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/FontFaces.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <vector>

namespace {

// With an 8-pixel margin the 24-pixel picture has an 8 by 8 centre, which is stretched to 184 by
// 32 in the 200 by 48 button. kMargin has to stay below half of kPic, or the centre piece vanishes
// and the scale in NineSlice divides by zero.
constexpr int kW = 200, kH = 48, kPic = 24, kMargin = 8, kIcon = 16;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void Fill(std::vector<uint32_t>& px, int w, int h, uint32_t argb)
{
    px.assign(size_t(w) * size_t(h), argb);
}

// Returns a new image that the caller has to free. A TColor keeps red in its low byte, so red and
// blue change places: 0xFF3060C0 is stored as colour 0xC06030, and its top byte 0xFF goes into the
// separate alpha row.
qv::TPngImage* Solid(int w, int h, uint32_t argb)
{
    qv::TPngImage* png = qv::TPngImage::CreateBlank(6, 8, w, h, false, false, false);
    for (int y = 0; y < h; ++y) {
        uint8_t* alpha = png->GetAlphaScanline(y);
        for (int x = 0; x < w; ++x) {
            png->SetPixels(x, y, vcl::TColor(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16)));
            alpha[x] = uint8_t(argb >> 24);
        }
    }
    return png;
}

void SetSolid(vcl::TPicture* p, int w, int h, uint32_t argb)
{
    qv::TPngImage* png = Solid(w, h, argb);
    p->SetGraphic(png);
    // Drops the reference made by Solid, so callers have nothing to free.
    png->Free();
}

// The button is a plain pointer because the form owns it. The destructor body runs before the
// members go, so the DC is deleted while the pixels it draws into still exist.
struct World {
    World()
    {
        // The backend goes in before InitForms and the form, so that both find a display without a
        // real screen.
        static backend::HeadlessBackend* display = backend::InstallHeadlessBackend();
        (void)display;
        vcl::InitForms();
        win::RegisterFontFile(u"Bench Sans", false, false, kFont);
        form = std::make_unique<vcl::TForm>(vcl::Application);
        form->SetBounds(0, 0, 400, 200);
        button = new qv::TQvImageButton(form.get());
        button->SetParent(form.get());
        button->SetParentFont(false);
        button->Font()->SetName(u"Bench Sans");
        // A negative height asks for a 16-pixel em rather than a 16-pixel line, the size the pango
        // caption has too.
        button->Font()->SetHeight(-16);
        button->Font()->SetColor(vcl::clWhite);
        button->SetBounds(0, 0, kW, kH);
        SetSolid(button->ImageNormal(), kPic, kPic, 0xFF3060C0);
        SetSolid(button->ImageOver(), kPic, kPic, 0xFF30C060);
        SetSolid(button->DnNormalIcon(), kIcon, kIcon, 0xFFFF8000);
        button->ImageOption()->SetValue(kMargin, kMargin, kMargin, kMargin);
        button->SetIconAlign(vcl::taLeftJustify);
        button->SetCaption(u"Send feedback");
        pixels.assign(size_t(kW) * kH, 0);
        // The DC writes straight into the vector's memory, 800 bytes per row, so pixels must not
        // be resized from here on.
        dc = win::CreateSurfaceDC(pixels.data(), kW, kH, kW * 4, true);
    }
    ~World() { win::DeleteDC(dc); }
    std::unique_ptr<vcl::TForm> form;
    qv::TQvImageButton* button = nullptr;
    std::vector<uint32_t> pixels;
    win::HDC dc = nullptr;
};

// Built on the first call, which each benchmark makes ahead of its timed loop, so the setup is not
// measured. The button benchmarks share this one button, so each puts back the state it changed.
World& TheWorld()
{
    static World w;
    return w;
}

void BM_ButtonStateRepaint(benchmark::State& state)
{
    World& w = TheWorld();
    bool over = false;
    for (auto _ : state) {
        // Flipping before each draw makes every iteration paint after a change of state, the first
        // one going to hover.
        over = !over;
        w.button->SetIsMouseOver(over);
        w.button->DrawTo(w.dc, 0, 0);
        benchmark::DoNotOptimize(w.pixels.data());
    }
    w.button->SetIsMouseOver(false);
}
BENCHMARK(BM_ButtonStateRepaint)->Unit(benchmark::kMicrosecond);

void BM_ButtonFadeFrame(benchmark::State& state)
{
    World& w = TheWorld();
    w.button->SetHoverEffect(qv::TQvImageButton::ibeDouble);
    w.button->Perform(win::CM_MOUSEENTER);
    // The fade is stepped by hand to a point part way through. The timed loop calls no tick, so it
    // repeats the drawing at that step.
    for (int i = 0; i < 4; ++i) w.button->AniTimerTick(nullptr);
    for (auto _ : state) {
        w.button->DrawTo(w.dc, 0, 0);
        benchmark::DoNotOptimize(w.pixels.data());
    }
    w.button->Perform(win::CM_MOUSELEAVE);
    // Steps the fade back after the mouse has left, before the effect is switched off for the
    // benchmarks that follow.
    for (int i = 0; i < 20; ++i) w.button->AniTimerTick(nullptr);
    w.button->SetHoverEffect(qv::TQvImageButton::ibeNone);
}
BENCHMARK(BM_ButtonFadeFrame)->Unit(benchmark::kMicrosecond);

void BM_ButtonAutoAdjust(benchmark::State& state)
{
    World& w = TheWorld();
    w.button->SetAutoSizeByText(true);
    for (auto _ : state) {
        w.button->AutoAdjustBounds();
        benchmark::DoNotOptimize(w.button->Width());
    }
    w.button->SetAutoSizeByText(false);
    // The adjustment may have changed the size, and the other benchmarks count on kW by kH.
    w.button->SetBounds(0, 0, kW, kH);
}
BENCHMARK(BM_ButtonAutoAdjust)->Unit(benchmark::kMicrosecond);

// [SECTION] the reference: cairo and pango ----------------------------------------------------------
struct CairoWorld {
    // The cairo surfaces use the vectors' memory without copying it, so the vectors are filled
    // first and never resized. CAIRO_FORMAT_ARGB32 expects premultiplied colours; the pictures are
    // opaque, so their values already fit.
    CairoWorld()
    {
        Fill(normal, kPic, kPic, 0xFF3060C0);
        Fill(over, kPic, kPic, 0xFF30C060);
        Fill(icon, kIcon, kIcon, 0xFFFF8000);
        target.assign(size_t(kW) * kH, 0);
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.data()),
                                                      CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
        normalS = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(normal.data()),
                                                      CAIRO_FORMAT_ARGB32, kPic, kPic, kPic * 4);
        overS = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(over.data()),
                                                    CAIRO_FORMAT_ARGB32, kPic, kPic, kPic * 4);
        iconS = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(icon.data()),
                                                    CAIRO_FORMAT_ARGB32, kIcon, kIcon, kIcon * 4);
        cr = cairo_create(surface);
        layout = pango_cairo_create_layout(cr);
        // 12 points at pango's default 96 dpi are 12 * 96 / 72 = 16 pixels.
        PangoFontDescription* fd = pango_font_description_from_string("DejaVu Sans 12");
        pango_layout_set_font_description(layout, fd);
        pango_font_description_free(fd);
        pango_layout_set_text(layout, "Send feedback", -1);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    ~CairoWorld()
    {
        g_object_unref(layout);
        cairo_destroy(cr);
        for (cairo_surface_t* s : {surface, normalS, overS, iconS}) cairo_surface_destroy(s);
    }
    // One picture cut by the margins into nine pieces, corners unscaled, the rest stretched.
    void NineSlice(cairo_surface_t* pic, double alpha)
    {
        const int xs[4] = {0, kMargin, kPic - kMargin, kPic}, ys[4] = {0, kMargin, kPic - kMargin, kPic};
        const int xd[4] = {0, kMargin, kW - kMargin, kW}, yd[4] = {0, kMargin, kH - kMargin, kH};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                // A clip can only shrink and transforms add up, so each piece starts from the
                // saved state.
                cairo_save(cr);
                cairo_rectangle(cr, xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]);
                cairo_clip(cr);
                cairo_translate(cr, xd[i], yd[j]);
                // The centre piece is scaled by 184 / 8 = 23 across and 32 / 8 = 4 down, a corner
                // by 1.
                cairo_scale(cr, double(xd[i + 1] - xd[i]) / (xs[i + 1] - xs[i]), double(yd[j + 1] - yd[j]) / (ys[j + 1] - ys[j]));
                // Set after the scale, so the offset counts in picture pixels and brings the
                // piece's own corner to the origin. The clip hides the rest of the picture.
                cairo_set_source_surface(cr, pic, -xs[i], -ys[j]);
                cairo_paint_with_alpha(cr, alpha);
                cairo_restore(cr);
            }
    }
    void IconAndCaption()
    {
        cairo_set_source_surface(cr, iconS, 10, (kH - kIcon) / 2);
        cairo_paint(cr);
        // The caption's box starts at 10 + 16 + 20 = 46 and is 154 pixels wide. Pango centres the
        // text inside that width, so only the vertical position is worked out here, from the
        // measured height.
        const int left = 10 + kIcon + 20;
        pango_layout_set_width(layout, (kW - left) * PANGO_SCALE);
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, left, (kH - th) / 2);
        pango_cairo_show_layout(cr, layout);
    }
    std::vector<uint32_t> normal, over, icon, target;
    cairo_surface_t *surface, *normalS, *overS, *iconS;
    cairo_t* cr;
    PangoLayout* layout;
};

CairoWorld& TheCairo()
{
    static CairoWorld w;
    return w;
}

void BM_CairoStateRepaint(benchmark::State& state)
{
    CairoWorld& w = TheCairo();
    bool over = false;
    for (auto _ : state) {
        over = !over;
        w.NineSlice(over ? w.overS : w.normalS, 1.0);
        w.IconAndCaption();
        // Finishes any pending drawing, so its cost falls inside the timed iteration.
        cairo_surface_flush(w.surface);
        benchmark::DoNotOptimize(w.target.data());
    }
}
BENCHMARK(BM_CairoStateRepaint)->Unit(benchmark::kMicrosecond);

void BM_CairoFadeFrame(benchmark::State& state)
{
    CairoWorld& w = TheCairo();
    for (auto _ : state) {
        // The weights add up to 255, but the pictures are laid one over the other: the normal one
        // counts 0.53, the hover one 0.47 * 0.47 = 0.22, and the remaining 0.25 comes from what
        // the target held before.
        w.NineSlice(w.overS, 120 / 255.0);
        w.NineSlice(w.normalS, 135 / 255.0);
        w.IconAndCaption();
        cairo_surface_flush(w.surface);
        benchmark::DoNotOptimize(w.target.data());
    }
}
BENCHMARK(BM_CairoFadeFrame)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
