/*
 * Gives scroll-bar tests a real form on a headless display, shared by the tests of a suite, while
 * the form itself is made anew for each test. A test creates bars on the form and drives them with
 * the mouse helpers, which call the control directly and bypass the message queue. EventLog turns
 * the events that follow into text to compare. Painting does go through the queue, so Shot empties
 * it with Pump before it copies the form's pixels from the screen.
 */
#pragma once
// A form on the headless display for scroll-bar tests: bars placed on it, mouse messages sent to
// a bar at its own client points, the loop pumped, events logged as text, and screenshots.

#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace sbtest {

// Returns as soon as the queue is empty and does not wait, so a timer that is not yet due will not
// fire here.
inline void Pump()
{
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        win::TranslateMessage(&m);
        win::DispatchMessageW(&m);
    }
}

// Packs a point as mouse messages carry it. The casts to 16 bits keep a negative x out of the
// upper half: At(-1, 5) is 0x0005FFFF.
inline win::LPARAM At(int x, int y) { return win::LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
// Pass down = true for a drag, so that the message reports the left button as held.
inline void Move(vcl::TControl& c, int x, int y, bool down = false)
{
    c.Perform(win::WM_MOUSEMOVE, down ? win::MK_LBUTTON : 0, At(x, y));
}
inline void Press(vcl::TControl& c, int x, int y) { c.Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(x, y)); }
inline void Release(vcl::TControl& c, int x, int y) { c.Perform(win::WM_LBUTTONUP, 0, At(x, y)); }

// A plain picture of one colour (0xAARRGGBB).
inline qv::TPngImage* Solid(int w, int h, uint32_t argb)
{
    qv::TPngImage* p = qv::TPngImage::CreateARGB32(w, h);
    p->FillRect(win::RECT{0, 0, w, h}, argb);
    return p;
}

// Scroll, change and mouse events of a bar as one line of text.
class EventLog {
public:
    // Takes over the bar's handlers, replacing those set before. They capture this log, so it must
    // live as long as the bar can still raise events.
    explicit EventLog(qv::TQvScrollBarEx& bar)
    {
        bar.OnScroll = qv::TScrollEvent::FromCallable(
            [this](rtl::TObject*, bool start, qv::TIScrollCode code, qv::TScrollMode mode, int change) {
                // A starting step of 10 with code 4 in mode smAdd reads "scroll start code 4 add
                // 10".
                add(std::string("scroll ") + (start ? "start " : "") + "code " + std::to_string(code) +
                    (mode == qv::smAdd ? " add " : " dec ") + std::to_string(change));
            });
        bar.OnChange0 = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { add("change0"); });
        bar.OnChange = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { add("change"); });
        bar.OnTrackEnd = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { add("trackend"); });
        bar.OnMouseDown = vcl::TMouseEvent::FromCallable(
            [this](rtl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { add("down"); });
        bar.OnMouseUp = vcl::TMouseEvent::FromCallable(
            [this](rtl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { add("up"); });
    }
    std::string Text() const { return m_text; }
    void Clear() { m_text.clear(); }

private:
    // Entries are joined by "; " in the order in which they arrive, so a test can check the
    // sequence as well as the events.
    void add(const std::string& s) { m_text += (m_text.empty() ? "" : "; ") + s; }
    std::string m_text;
};

class BarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Display = tsltest::StartHeadlessForms();
    }
    void SetUp() override
    {
        // The hooks go in before the form is created and come out after it is gone, so the form
        // lives entirely under them.
        qv::InstallVclHooks(); // the skin's class-library behaviours, as at the program's start
        m_form = new vcl::TForm(nullptr);
        m_form->SetBounds(10, 10, 400, 300);
        m_form->SetColor(vcl::TColor(0xF0F0F0));
        m_form->Show();
    }
    void TearDown() override
    {
        delete m_form;
        // Handles the messages left over from the deleted form while the hooks are still in place.
        Pump();
        qv::RemoveVclHooks();
    }
    vcl::TForm* Form() const { return m_form; }
    qv::TQvScrollBarEx* NewBar(int w, int h, qv::TScrollBarKind kind = qv::sbVertical, int x = 0, int y = 0)
    {
        // The form owns the bar, so tests do not delete it; TearDown frees it with the form.
        auto* b = new qv::TQvScrollBarEx(m_form);
        b->SetKind(kind);
        b->SetParent(m_form);
        // The bounds come last, so the size asked for stands whatever the earlier setters did to
        // it.
        b->SetBounds(x, y, w, h);
        return b;
    }
    qv::TQvScrollBar* NewWrapper(int w, int h, int x = 0, int y = 0)
    {
        auto* b = new qv::TQvScrollBar(m_form);
        b->SetParent(m_form);
        b->SetBounds(x, y, w, h);
        return b;
    }
    // The form as it shows now, saved as a PNG file in $TSL_ARTEFACT_DIR (else here).
    win::PixelImage Shot(const char* name)
    {
        Pump();
        const win::PixelImage screen = Display->Screenshot();
        // The bounds of a top-level form are in screen coordinates, so they serve directly as the
        // offset into the screenshot.
        const win::RECT r = m_form->BoundsRect();
        win::PixelImage img;
        img.width = r.right - r.left;
        img.height = r.bottom - r.top;
        qv::TPngImage* png = qv::TPngImage::CreateARGB32(img.width, img.height);
        for (int y = 0; y < img.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(png->GetScanline(y));
            for (int x = 0; x < img.width; ++x) {
                // Forces the pixel opaque, so that the saved file and the returned image do not
                // depend on the screen's alpha.
                const uint32_t px = screen.At(r.left + x, r.top + y) | 0xFF000000u;
                img.pixels.push_back(px);
                row[x] = px;
            }
        }
        const std::filesystem::path path = tsltest::ArtefactPath(name);
        const rtl::Bytes bytes = png->SaveToBytes();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        png->Free();
        return img;
    }
    static backend::HeadlessBackend* Display;

private:
    vcl::TForm* m_form = nullptr;
};
inline backend::HeadlessBackend* BarTest::Display = nullptr;

} // namespace sbtest
