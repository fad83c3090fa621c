// Product environment: folders, versions, install records, the DPI switch and what it scales,
// the statistics parameters and the product's main window.

#include "foundation/environment/ProductEnvironment.h"
#include "foundation/lang/Language.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/statistics/RttFileHelper.h"
#include "foundation/statistics/tests/TempTree.h"
#include "platform/backend/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <map>

using namespace foundation;

namespace {

// Gives each test a folder tree of its own: googletest builds a new fixture object per test, and
// the tree is a member of it. The tests put program files under "program", per-user data under
// "data" and all-users data under "common".
class Environment : public ::testing::Test {
protected:
    void SetUp() override { SetRttProgramFolder(tree.path("program")); }
    void TearDown() override
    {
        // The program folder and the DPI flag are set through free functions and would outlive the
        // fixture, so both are put back for the next test.
        SetRttProgramFolder(u"");
        SetDpiScaled(false);
    }
    tsltest::TempTree tree;
};

TEST_F(Environment, FoldersVersionsAndLanguage)
{
    EXPECT_EQ(GetUserDataDir(), tree.userDir());
    EXPECT_EQ(GetCommonDataDir(), tree.path("common/Vexa Tessaly/"));
    EXPECT_EQ(GetMainExeVersion(tree.path("program")), u"4.0.0.0") << "no TessalyApp.exe";
    // The file now exists but carries no version block, which takes the second fallback in
    // GetMainExeVersion instead of the missing-file one.
    tree.write("program/TessalyApp.exe", "MZ not really a program");
    EXPECT_EQ(GetMainExeVersion(tree.path("program")), u"4.0.0.0") << "no version information";
    EXPECT_EQ(GetCustomLanguage(tree.path("program")), u"");
    // Written in lower case on purpose: the code asks for "Lang.dat", so this passes only if the
    // search ignores case.
    tree.write("program/lang.dat", "[CusLan]\nName=Klingon\n");
    EXPECT_EQ(GetCustomLanguage(tree.path("program")), u"Klingon");
}

TEST_F(Environment, InstallSourceAndState)
{
    EXPECT_EQ(ReadInstallSource(), u"other");
    {
        TRegistry reg;
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(u"SOFTWARE\\Vexa Tessaly", true));
        // An empty value exists in the registry, so it gets past ValueExists and must be caught by
        // the test on the text read.
        reg.WriteString(u"insur", u"");
        EXPECT_EQ(ReadInstallSource(), u"other");
        reg.WriteString(u"insur", u"partnersite");
    }
    EXPECT_EQ(ReadInstallSource(), u"partnersite");

    // In order: an empty file; an earlier generation that wins over the uninstall mark; the
    // uninstall mark alone; generation 4 itself, which does not count as earlier; and a value of
    // 2, which is no mark because only 1 counts.
    const std::pair<std::string, int> cases[] = {
        {"", 0},
        {"[install]\ntsl2=1\n[uninstall]\ntsl4=1\n", 2},
        {"[uninstall]\ntsl4=1\n", 1},
        {"[install]\ntsl4=1\n", 0},
        {"[install]\ntsl1=2\n", 0},
    };
    for (const auto& [ini, state] : cases) {
        tree.write("common/Vexa/Install.ini", ini);
        EXPECT_EQ(GetInstallState(4), state) << ini;
    }
}

// Records the order of the writes as well as the values. Reading a value that was not set inserts
// 0 into the map, so the six sizes the test leaves out scale from 0 to 0 and still appear in the
// order.
struct FakeSkin : IDpiScalableFormSkin {
    std::map<TFormSkinDpiValue, int> values;
    std::vector<TFormSkinDpiValue> order;
    int GetDpiValue(TFormSkinDpiValue which) override { return values[which]; }
    void SetDpiValue(TFormSkinDpiValue which, int value) override
    {
        values[which] = value;
        order.push_back(which);
    }
};

struct FakeForm : IDpiScalableForm {
    // Zeros stand for "not called", since a real call passes 200 and 100.
    int m = 0, d = 0;
    void ScaleBy(int M, int D) override { m = M, d = D; }
};

TEST_F(Environment, DpiSwitchScalesAllOrNothing)
{
    FakeSkin skin;
    skin.values = {{TFormSkinDpiValue::EllipseWidth, 6}, {TFormSkinDpiValue::EllipseHeight, 3},
                   {TFormSkinDpiValue::PicShadowLeft, 5}, {TFormSkinDpiValue::ShadowFrameTop, 5}};
    FakeForm form;
    EXPECT_FLOAT_EQ(GetDpiScale(), 1.0f);
    // With the flag off nothing may be written back, not even unchanged values, hence the check
    // for an empty order list.
    ScaleFormSkinByDpi(&skin);
    ScaleFormByDpi(&form);
    EXPECT_TRUE(skin.order.empty());
    EXPECT_EQ(form.m, 0);

    SetDpiScaled(true);
    EXPECT_FLOAT_EQ(GetDpiScale(), 2.0f);
    ScaleFormSkinByDpi(&skin);
    // The null calls come with the flag on because the helpers test the flag first; with it off
    // they would return before looking at the pointer.
    ScaleFormSkinByDpi(nullptr);
    ScaleFormByDpi(&form);
    ScaleFormByDpi(nullptr);
    EXPECT_EQ(skin.values[TFormSkinDpiValue::EllipseWidth], 12);
    EXPECT_EQ(skin.values[TFormSkinDpiValue::EllipseHeight], 6);
    EXPECT_EQ(skin.values[TFormSkinDpiValue::PicShadowLeft], 10);
    EXPECT_EQ(skin.values[TFormSkinDpiValue::ShadowFrameTop], 10);
    // Ten writes from a single pass: the calls made before the switch and with null added none.
    // Index 2 shows that the two ellipse sizes come before the shadows.
    ASSERT_EQ(skin.order.size(), 10u);
    EXPECT_EQ(skin.order.front(), TFormSkinDpiValue::EllipseWidth);
    EXPECT_EQ(skin.order[2], TFormSkinDpiValue::PicShadowBottom);
    EXPECT_EQ(skin.order.back(), TFormSkinDpiValue::ShadowFrameTop);
    EXPECT_EQ(form.m, 200);
    EXPECT_EQ(form.d, 100);
}

TEST_F(Environment, StatisticsParameters)
{
    tree.write("Deployment.ini", "[Statistics]\nHost=stat.example.test:8443\n");
    ReloadDeploymentSettings();
    tree.write("common/Vexa/Install.ini", "[uninstall]\ntsl4=1\n");
    TStatParamRec rec;
    ASSERT_TRUE(FillStatSettings(rec));
    EXPECT_EQ(rec.pd, u"tsl");
    EXPECT_EQ(rec.app, u"tsl4");
    EXPECT_EQ(rec.CachePath, tree.userDir() + u"StatData/");
    EXPECT_EQ(rec.url, u"https://stat.example.test:8443/iusage_v2.php");
    EXPECT_EQ(rec.pr, u"vexa");
    EXPECT_EQ(rec.usr, 1);
    EXPECT_EQ(rec.insur, u"other");
    EXPECT_EQ(rec.extparam, u"");
    EXPECT_TRUE(tree.exists("data/Vexa Tessaly/TSLRtt.ept")) << "the helper writes the statistics file";
}

TEST_F(Environment, StartUpPointsLogAndLanguageAtTheUserFolder)
{
    // The language can only come back as "Dansk" if the language code reads from the per-user
    // folder that InitProductEnvironment hands it.
    tree.write("data/Vexa Tessaly/Config.ini", "[Main]\nLanguage=Dansk\n");
    InitProductEnvironment();
    EXPECT_EQ(GetConfigLanguageName(), u"Dansk");
}

win::HWND makeWindow(const char16_t* className, const char16_t* caption, win::HWND parent = nullptr)
{
    win::WNDCLASSEXW cls;
    cls.lpfnWndProc = win::DefWindowProcW;
    cls.lpszClassName = className;
    // The result is ignored because "TMainBox" is registered twice in the test below; the second
    // attempt fails, but the class is there already.
    win::RegisterClassExW(&cls);
    return win::CreateWindowExW(0, className, caption, parent ? win::WS_CHILD : win::WS_POPUP, 0, 0, 50, 50, parent,
                                nullptr, nullptr, nullptr);
}

TEST_F(Environment, MainWindowDirectThroughTheShellViewAndAfterClose)
{
    backend::InstallHeadlessBackend();
    // This null result also lands in the cache and must not stop the next search from finding the
    // window.
    EXPECT_EQ(FindMainWindow(), nullptr);
    win::HWND desktop = makeWindow(u"Progman", u"Program Manager");
    win::HWND view = makeWindow(u"SHELLDLL_DefView", u"", desktop);
    win::HWND inner = makeWindow(u"TMainBox", u"Vexa Tessaly", view);
    EXPECT_EQ(FindMainWindow(), inner);
    // Destroying a window destroys its children too, so the cached inner handle no longer names a
    // window and IsWindow rejects it.
    win::DestroyWindow(desktop);
    EXPECT_EQ(FindMainWindow(), nullptr) << "a closed window is looked up anew";
    win::HWND top = makeWindow(u"TMainBox", u"Vexa Tessaly");
    EXPECT_EQ(FindMainWindow(), top);
    win::DestroyWindow(top);
}

} // namespace
