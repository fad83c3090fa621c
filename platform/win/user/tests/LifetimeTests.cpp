// Lifetime of window objects: what a destroyed tree leaves behind.

#include "platform/win/user/UserImpl.h"
#include "platform/win/user/tests/TestWindows.h"

using namespace win;
using namespace wintest;

namespace {

class Lifetime : public WindowTest {
protected:
    static size_t LiveObjects()
    {
        Lock lock(State().mutex);
        return State().live.size();
    }
};

TEST_F(Lifetime, DestroyingAParentFreesItsWholeTree)
{
    const size_t before = LiveObjects();
    HWND parent = Popup(0, 0, 100, 100);
    HWND a = Child(parent, 0, 0, 50, 50);
    Child(a, 0, 0, 10, 10);
    Child(parent, 50, 50, 10, 10);
    EXPECT_EQ(LiveObjects(), before + 4);
    DestroyWindow(parent);
    EXPECT_EQ(LiveObjects(), before);

    // a child that destroys its parent from its own procedure is freed when that call returns
    parent = Popup(0, 0, 100, 100);
    HWND c = Child(parent, 0, 0, 50, 50);
    Handlers()[WM_USER] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        DestroyWindow(GetParent(h));
        EXPECT_FALSE(IsWindow(h));
        return 7;
    };
    EXPECT_EQ(SendMessageW(c, WM_USER, 0, 0), 7);
    EXPECT_EQ(LiveObjects(), before);

    // a child whose WM_DESTROY destroys the parent again does not retire it twice
    parent = Popup(0, 0, 100, 100);
    c = Child(parent, 0, 0, 50, 50);
    Handlers().clear();
    Handlers()[WM_DESTROY] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        if (h == c) DestroyWindow(parent);
        return 0;
    };
    DestroyWindow(parent);
    EXPECT_EQ(LiveObjects(), before);
    Handlers().clear();
    EXPECT_TRUE(UnregisterClassW(u"TRecorder", nullptr)); // no window of the class is counted any more
    WNDCLASSEXW wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = u"TRecorder";
    ASSERT_TRUE(RegisterClassExW(&wc));
}

} // namespace
