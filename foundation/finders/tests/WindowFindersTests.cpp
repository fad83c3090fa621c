// Finders of the product's windows on the headless display, and the clock that never raises.

#include "foundation/finders/WindowFinders.h"
#include "platform/backend/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace foundation;

namespace {

// With a parent the window becomes its child, otherwise a popup, which counts as top-level; the
// two styles let the tests reach both stages of the search.
win::HWND makeWindow(const char16_t* className, const char16_t* caption, win::HWND parent = nullptr)
{
    win::WNDCLASSEXW cls;
    cls.lpfnWndProc = win::DefWindowProcW;
    cls.lpszClassName = className;
    win::RegisterClassExW(&cls); // fails harmlessly when already registered
    return win::CreateWindowExW(0, className, caption, parent ? win::WS_CHILD : win::WS_POPUP, 0, 0, 50, 50, parent,
                                nullptr, nullptr, nullptr);
}

class Finders : public ::testing::Test {
protected:
    void SetUp() override { backend::InstallHeadlessBackend(); }
};

TEST_F(Finders, PlainFindersMatchClassAndCaptionExactly)
{
    EXPECT_EQ(FindSettingsWindow(), nullptr);
    // Same class, other caption: it stays open so that the later searches for the settings window
    // have to pass over it.
    win::HWND wrongCaption = makeWindow(u"TformSettingsNew", u"Something else");
    EXPECT_EQ(FindSettingsWindow(), nullptr);
    win::HWND settings = makeWindow(u"TformSettingsNew", u"Vexa Tessaly");
    EXPECT_EQ(FindSettingsWindow(), settings);
    win::HWND mini = makeWindow(u"TMiniBar", u"Mini Search");
    EXPECT_EQ(FindMiniSearchWindow(), mini);
    win::HWND parlo = makeWindow(u"TFormParlo", u"Vexa Tessaly");
    EXPECT_EQ(FindParloWindow(), parlo);
    win::HWND manager = makeWindow(u"TTSLFormManager", u"TSLFormManager");
    EXPECT_EQ(FindFormManagerWindow(), manager);
    for (win::HWND w : {wrongCaption, settings, mini, parlo, manager}) win::DestroyWindow(w);
}

TEST_F(Finders, DesktopWindowIsCachedFoundAsChildAndSearchedAgainAfterClose)
{
    // This window stays open until the end, so each later search must reject it as well.
    win::HWND captioned = makeWindow(u"TTSLDWMainForm", u"has a caption");
    EXPECT_EQ(FindMainDesktopWindow(), nullptr) << "a caption disqualifies the window";

    win::HWND host = makeWindow(u"SomeHost", u"host");
    // The desktop is not a top-level window here, so only the walk over the children of top-level
    // windows can find it.
    win::HWND desktop = makeWindow(u"TTSLDWMainForm", u"", host);
    EXPECT_EQ(FindMainDesktopWindow(), desktop);
    // The handle still names a window, so this call answers from the cache.
    EXPECT_EQ(FindMainDesktopWindow(), desktop);

    win::DestroyWindow(host); // takes the child with it
    // The cached handle is dead by now; the new search finds nothing and null takes its place.
    EXPECT_EQ(FindMainDesktopWindow(), nullptr);
    win::HWND again = makeWindow(u"TTSLDWMainForm", u"");
    EXPECT_EQ(FindMainDesktopWindow(), again);
    win::DestroyWindow(again);
    win::DestroyWindow(captioned);
}

TEST(SafeNow, FallsBackToSystemTimeThenToZero)
{
    const double before = rtl::Now();
    const double now = SafeNow();
    EXPECT_GE(now, before);
    // Date-times count in days, so 1.0 / 24 allows one hour between the two readings.
    EXPECT_LT(now - before, 1.0 / 24);

    // The first clock throws in each case below, so SafeNow has to go on to the second.
    auto failing = []() -> rtl::TDateTime { throw std::runtime_error("clock"); };
    rtl::DateParts parts;
    parts.year = 0, parts.month = 6, parts.day = 15, parts.hour = 7, parts.minute = 8, parts.second = 9;
    struct Case {
        int year;
        double expected;
    } cases[] = {{0, rtl::EncodeDateTime(2022, 6, 15, 7, 8, 9)},
                 {10000, rtl::EncodeDateTime(2022, 6, 15, 7, 8, 9)},
                 {2031, rtl::EncodeDateTime(2031, 6, 15, 7, 8, 9)}};
    for (const Case& c : cases) {
        parts.year = c.year;
        SetSafeNowClocks(failing, [parts] { return parts; });
        EXPECT_DOUBLE_EQ(SafeNow(), c.expected) << c.year;
    }
    // parts still holds the year of the last case, 2031, so the month alone makes this date
    // invalid.
    rtl::DateParts invalid = parts;
    invalid.month = 13;
    SetSafeNowClocks(failing, [invalid] { return invalid; });
    EXPECT_EQ(SafeNow(), 0.0);
    SetSafeNowClocks(failing, []() -> rtl::DateParts { throw std::runtime_error("system clock"); });
    EXPECT_EQ(SafeNow(), 0.0);
    // The clocks are process-wide, so the real ones must be put back for whatever runs next in
    // this process.
    SetSafeNowClocks({}, {});
}

} // namespace
