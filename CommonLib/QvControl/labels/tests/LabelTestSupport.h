#pragma once
// Shared pieces of the skinned label and button tests: the headless display, a pinned
// fixed-metric font, the published defaults compared with the getters, pictures in one colour,
// and a 32-bit target to paint controls into and save for a person to look at.

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/vcl/testing/HeadlessForms.h"
#include "platform/win/gdi/FontFaces.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace labeltest {

inline backend::HeadlessBackend*& Display()
{
    static backend::HeadlessBackend* display = nullptr;
    return display;
}

inline void SetUpDisplay()
{
    Display() = tsltest::StartHeadlessForms();
    vcl::RegisterStandardClasses();
    qv::InstallControlParts(); // the skinned canvas (with the skin font) and the auto-align part
    gditest::PinMonoFont();
}

inline void UseTestFont(vcl::TFont* font)
{
    font->SetName(u"Test Mono");
    font->SetHeight(-16);
    font->SetColor(vcl::clBlack);
}

// The width of one character and the height of one line of the test font.
struct Metrics {
    int charW = 0, lineH = 0;
};
inline Metrics TestFontMetrics()
{
    vcl::TFont font;
    UseTestFont(&font);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, font.Handle());
    win::SIZE s{};
    win::GetTextExtentPoint32W(dc, u"x", 1, &s);
    win::SIZE probe{};
    win::GetTextExtentPoint32W(dc, u"`ghj_", 5, &probe);
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    return Metrics{s.cx, probe.cy};
}

// A form of w x h at (0, 0) for controls drawn in the test font, whose metrics are in `m`; each
// suite on a new headless screen.
class TestFontFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpDisplay(); }
    void SetUp() override { StartForm(400, 300); }
    void StartForm(int w, int h)
    {
        m = TestFontMetrics();
        form.reset(new vcl::TForm(vcl::Application));
        form->SetBounds(0, 0, w, h);
    }
    // A control of class T on the form, in the test font rather than the form's.
    template <class T>
    T* NewControl()
    {
        auto* c = new T(form.get());
        c->SetParent(form.get());
        c->SetParentFont(false);
        UseTestFont(c->Font());
        return c;
    }
    Metrics m;
    std::unique_ptr<vcl::TForm> form;
};

// Every published ordinal property with a default, declared by one of the classes, reads its
// default from a new object.
inline void ExpectDefaults(rtl::TObject& object, std::initializer_list<const rtl::TClassInfo*> classes)
{
    int checked = 0;
    for (const rtl::TPropInfo* p : rtl::GetPropList(&object)) {
        if (!p->Default || !p->GetOrd) continue;
        bool ours = false;
        for (const rtl::TClassInfo* c : classes) ours = ours || p->DeclaringClass == c;
        if (!ours) continue;
        ++checked;
        EXPECT_EQ(p->GetOrd(object), *p->Default) << rtl::StringToUtf8(p->Name);
    }
    EXPECT_GT(checked, 0);
}

// A picture of w x h in one colour (0xAARRGGBB, straight alpha).
inline qv::TPngImage* PngOf(int w, int h, const std::function<uint32_t(int x, int y)>& argb)
{
    qv::TPngImage* png = qv::TPngImage::CreateBlank(6, 8, w, h, false, false, false);
    for (int y = 0; y < h; ++y) {
        uint8_t* alpha = png->GetAlphaScanline(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = argb(x, y);
            png->SetPixels(x, y, vcl::TColor(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16)));
            if (alpha) alpha[x] = uint8_t(p >> 24);
        }
    }
    return png;
}
inline qv::TPngImage* SolidPng(int w, int h, uint32_t argb)
{
    return PngOf(w, h, [argb](int, int) { return argb; });
}
inline void SetSolid(vcl::TPicture* picture, int w, int h, uint32_t argb)
{
    qv::TPngImage* png = SolidPng(w, h, argb);
    picture->SetGraphic(png);
    png->Free();
}

// A white 32-bit surface to paint into; pixels 0xAARRGGBB.
struct Target {
    Target(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0xFFFFFFFFu)
    {
        dc = win::CreateSurfaceDC(pixels.data(), w, h, w * 4, true);
    }
    ~Target() { win::DeleteDC(dc); }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void Clear() { std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu); }
    // Saves the pixels as PNG into $TSL_ARTEFACT_DIR (else the current folder).
    std::string Save(const std::string& name) const
    {
        const std::filesystem::path path = tsltest::ArtefactPath(name);
        qv::TPngImage* png = qv::TPngImage::CreateARGB32(width, height);
        for (int y = 0; y < height; ++y) {
            uint8_t* alpha = png->GetAlphaScanline(y);
            for (int x = 0; x < width; ++x) {
                const uint32_t p = At(x, y);
                png->SetPixels(x, y, vcl::TColor(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16)));
                if (alpha) alpha[x] = 255;
            }
        }
        png->SaveToFile(rtl::Utf8ToString(path.string()));
        png->Free();
        return path.string();
    }
    int width, height;
    std::vector<uint32_t> pixels;
    win::HDC dc = nullptr;
};

inline int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
inline int Green(uint32_t p) { return int((p >> 8) & 0xFF); }
inline int Blue(uint32_t p) { return int(p & 0xFF); }
// Pixels in the rectangle that are darker than Level in every channel sum (drawn text: mid-grey).
inline int DarkPixels(const Target& t, const win::RECT& r, int Level = 128)
{
    int n = 0;
    for (int y = std::max(0, int(r.top)); y < std::min(t.height, int(r.bottom)); ++y)
        for (int x = std::max(0, int(r.left)); x < std::min(t.width, int(r.right)); ++x) {
            const uint32_t p = t.At(x, y);
            if (Red(p) + Green(p) + Blue(p) < 3 * Level) ++n;
        }
    return n;
}

} // namespace labeltest
