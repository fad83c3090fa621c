// End to end on a real X server (an Xvfb the test starts on a free display and stops by its own
// process id): a form opened from its form file shows its controls, a person types into its edit
// and memo through real X key events (XTest), and the test saves a screenshot of it as a PNG.

#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/vcl/formfile/tests/VclTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vcl;
using namespace vcltest;

namespace {

using backend::testing::XvfbServer;

// A PNG of 24-bit RGB rows (filter 0, one IDAT).
bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb)
{
    auto be32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, uint32_t(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(&rgb[size_t(y) * size_t(w) * 3]), size_t(w) * 3);
    }
    uLongf zlen = compressBound(uLong(raw.size()));
    std::string z(zlen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6) != Z_OK)
        return false;
    z.resize(zlen);
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    be32(ihdr, uint32_t(w));
    be32(ihdr, uint32_t(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f.write(png.data(), std::streamsize(png.size()));
    return bool(f);
}

class X11Form : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start("800x600x24")) << "Xvfb did not start";
        auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
        ASSERT_TRUE(x11) << "cannot open " << m_xvfb.Display();
        win::SetDisplayBackend(std::move(x11));
        m_view = XOpenDisplay(m_xvfb.Display().c_str());
        ASSERT_NE(m_view, nullptr);
        RegisterStandardClasses();
        RegisterEditClasses();
        rtl::RegisterClass<TTestForm>();
        InitForms();
        RegisterFormDesign(u"TTestForm", kTestFormText);
    }
    void TearDown() override
    {
        UnregisterFormDesign(u"TTestForm");
        if (m_view) XCloseDisplay(m_view);
        DoneForms();
        win::SetDisplayBackend(nullptr);
        m_xvfb.Stop();
    }

    void PumpUntil(int ms, const std::function<bool()>& done)
    {
        for (int waited = 0; waited < ms && !done(); waited += 5) {
            Application->ProcessMessages();
            usleep(5000);
        }
        Application->ProcessMessages();
    }

    uint32_t Pixel(int x, int y)
    {
        XSync(m_view, False);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xDEADBEEF;
        const uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    void Click(int x, int y)
    {
        XTestFakeMotionEvent(m_view, -1, x, y, 0);
        XTestFakeButtonEvent(m_view, 1, True, 0);
        XTestFakeButtonEvent(m_view, 1, False, 0);
        XFlush(m_view);
    }

    // Presses the key of a keysym, with Shift when the keysym is on the key's shifted level.
    void TypeKeysym(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_view, sym);
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(m_view, code, 1, &perCode);
        const bool shift = syms && perCode > 0 && syms[0] != sym;
        if (syms) XFree(syms);
        const KeyCode shiftCode = XKeysymToKeycode(m_view, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(m_view, shiftCode, True, 0);
        XTestFakeKeyEvent(m_view, code, True, 0);
        XTestFakeKeyEvent(m_view, code, False, 0);
        if (shift) XTestFakeKeyEvent(m_view, shiftCode, False, 0);
        XFlush(m_view);
    }

    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            KeySym sym = NoSymbol;
            switch (*p) {
            case '@': sym = XK_at; break;
            case '.': sym = XK_period; break;
            case ' ': sym = XK_space; break;
            default: {
                const char s[2] = {*p, 0};
                sym = XStringToKeysym(s);
            }
            }
            TypeKeysym(sym);
        }
    }

    XvfbServer m_xvfb;
    ::Display* m_view = nullptr;
};

TEST_F(X11Form, FormFromItsFileShowsTypesAndIsPhotographed)
{
    TTestForm* f = CreateForm<TTestForm>(Application);
    f->Show();
    // The top panel's colour ($00C0C0FF: red FF, green C0, blue C0) shows at the form's place.
    PumpUntil(3000, [&] { return Pixel(100 + 300, 50 + 20) == 0xFFC0C0; });
    ASSERT_EQ(Pixel(100 + 300, 50 + 20), 0xFFC0C0u);

    // Click into the edit and type; then into the memo.
    const POINT e = f->edtMail->ClientToScreen(POINT{5, 5});
    Click(e.x, e.y);
    PumpUntil(1000, [&] { return f->edtMail->Focused(); });
    ASSERT_TRUE(f->edtMail->Focused());
    Type("me@x.org");
    PumpUntil(2000, [&] { return f->edtMail->Text() == u"me@x.org"; });
    EXPECT_EQ(f->edtMail->Text(), u"me@x.org");

    const POINT m = f->memBody->ClientToScreen(POINT{200, 100});
    Click(m.x, m.y); // below the text: the caret goes to the end
    PumpUntil(1000, [&] { return f->memBody->Focused(); });
    ASSERT_TRUE(f->memBody->Focused());
    TypeKeysym(XK_Return);
    Type("hello");
    PumpUntil(2000, [&] { return f->memBody->Lines()->Count() == 3 && f->memBody->Lines()->Strings(2) == u"hello"; });
    ASSERT_EQ(f->memBody->Lines()->Count(), 3);
    EXPECT_EQ(f->memBody->Lines()->Strings(2), u"hello");
    PumpUntil(200, [] { return false; });

    // The screenshot of the form, as the server shows it.
    XSync(m_view, False);
    XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), 100, 50, 400, 300, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    std::vector<uint8_t> rgb(size_t(400) * 300 * 3);
    size_t textPixels = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* o = &rgb[(size_t(y) * 400 + size_t(x)) * 3];
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
            // Dark pixels inside the edit: its typed text is drawn.
            if (x >= 12 && x < 208 && y >= 52 && y < 72 && o[0] < 100 && o[1] < 100 && o[2] < 100) ++textPixels;
        }
    XDestroyImage(img);
    EXPECT_GT(textPixels, 10u);
    const char* dir = std::getenv("TSL_ARTEFACT_DIR");
    const std::string path = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / "vcl_x11_form.png";
    ASSERT_TRUE(WritePng(path, 400, 300, rgb));
    std::printf("screenshot: %s\n", path.c_str());
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    delete f;
}

} // namespace
