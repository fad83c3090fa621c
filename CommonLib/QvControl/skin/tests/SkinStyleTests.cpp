// The skin style over fixture packages the test writes: registration in Loaded, switching the
// style package, packages that do not exist, main styles, bad lines, the last style going.

#include "CommonLib/QvControl/resource/LumapakLibrary.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "CommonLib/QvControl/skin/tests/SkinTestFixture.h"

#include "platform/packs/zip/ZipPack.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"
#include "platform/win/user/UserConst.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace skintest;
using qv::TQvSkinStyle;
using rtl::String;

// A form that counts the colour-change notices a skin change sends to every form.
class TCountingForm : public vcl::TForm {
public:
    explicit TCountingForm(rtl::TComponent* owner) : vcl::TForm(owner) {}
    void WndProc(vcl::TMessage& m) override
    {
        if (m.Msg == win::CM_SYSCOLORCHANGE) ++colourNotices;
        vcl::TForm::WndProc(m);
    }
    int colourNotices = 0;
};

class SkinStyle : public tsltest::HeadlessFormsTest {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("skinstyle-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        const fs::path skin = m_root / "skin";
        tsltest::WriteFileBytes(skin / "public" / "main.ini", "[base]\r\nclass=TSkinTarget\r\nHint='from public'\r\nWidth=5\r\n");
        tsltest::WriteFileBytes(skin / "black" / "main.ini",
                  "[btn]\r\nclass=TSkinTarget\r\nparent=base\r\nHint='from black'\r\nColor=clRed\r\nMark=1\r\n");
        tsltest::WriteFileBytes(skin / "white" / "main.ini",
                  "[btn]\r\nclass=TSkinTarget\r\nparent=base\r\nHint='from white'\r\nColor=clBlue\r\nMark=1\r\n"
                  "[bad]\r\nclass=TSkinTarget\r\nColor=clLime\r\nWidth='oops'\r\nHint='after the bad line'\r\n");
        m_skin = rtl::S(skin.string());
        ASSERT_TRUE(StartSkinStore(LUMAPAK_DIR));
    }
    void TearDown() override
    {
        StopSkinStore();
        fs::remove_all(m_root);
    }

    // A style as a form file streams it: the setters only record, Loaded registers.
    std::unique_ptr<TQvSkinStyle> StreamedStyle(const String& style)
    {
        auto s = std::make_unique<TQvSkinStyle>(nullptr);
        s->IncludeState(rtl::csLoading);
        s->IncludeState(rtl::csReading);
        s->SetRuntimePath(m_skin);
        s->SetSkinRccFile(style);
        s->ExcludeState(rtl::csReading);
        s->Loaded();
        return s;
    }

    fs::path m_root;
    String m_skin;
};

TEST_F(SkinStyle, LoadedRegistersThePackagesAndAppliesEveryBinding)
{
    TSkinTarget t;
    t.AllSkin->SetSkinClass(u"btn"); // no skin yet: nothing to apply
    EXPECT_EQ(t.Hint, u"");

    auto style = StreamedStyle(u"black.dll");
    EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter(qv::SkinFolder), m_skin);
    EXPECT_NE(qv::StylePackagePath.find(u"black"), String::npos);
    EXPECT_EQ(t.Hint, u"from black");
    EXPECT_EQ(t.Color, vcl::clRed);
    EXPECT_EQ(t.Width, 5); // inherited from the shared package's section
    EXPECT_EQ(t.AllSkin->SkinValues()->Strings(0), u"Width=5"); // what the ancestor adds comes first

    // Switching the style package at run time re-skins what is bound.
    const int marks = t.Marks;
    style->SetSkinRccFile(u"white.dll");
    EXPECT_EQ(t.Hint, u"from white");
    EXPECT_EQ(t.Color, vcl::clBlue);
    EXPECT_EQ(t.Marks, marks + 1);

    // The same package again, or one that does not exist: no new tick, nothing applied again.
    const uint64_t tick = qv::SkinTick;
    style->SetSkinRccFile(u"white.dll");
    style->SetSkinRccFile(u"nowhere.dll");
    EXPECT_EQ(qv::SkinTick, tick);
    EXPECT_EQ(t.Marks, marks + 1);
    EXPECT_NE(qv::StylePackagePath.find(u"white"), String::npos);

    // An empty name registers nothing (never the skin folder itself).
    style->SetSkinRccFile(u"");
    EXPECT_EQ(qv::SkinTick, tick);
}

TEST_F(SkinStyle, BindingsLoadOnceTheirComponentIsLoadedAndIgnoreWhatTheyAreTold)
{
    auto style = StreamedStyle(u"black.dll");
    std::unique_ptr<TCountingForm> form(new TCountingForm(vcl::Application));
    TSkinTarget t;
    t.IncludeState(rtl::csLoading); // as while its form is streamed
    t.AllSkin->SetSkinClass(u"btn");
    EXPECT_EQ(t.Hint, u"");
    t.ExcludeState(rtl::csLoading);
    t.AllSkin->LoadSkinValue(true); // what the control's Loaded does
    EXPECT_EQ(t.Hint, u"from black");
    const int marks = t.Marks;
    t.AllSkin->SetSkinClass(u"BTN"); // the same name: no reload
    EXPECT_EQ(t.Marks, marks);

    t.AllSkin->IgnoreValues()->Add(u"Color");
    t.Color = vcl::clYellow;
    t.AllSkin->LoadSkinValue(false);
    EXPECT_EQ(t.Color, vcl::clYellow); // the designer's colour stays
    EXPECT_EQ(t.Marks, marks + 1);     // the rest of the section applied

    // A binding without a component (a font made without one) loads too.
    qv::TQvSkinClass loose(&t.Font);
    loose.SetOwnerClassName(u"TSkinTarget");
    loose.SetSkinClass(u"btn"); // its lines name no font property: nothing breaks
    EXPECT_EQ(loose.SkinValues()->IndexOfName(u"Hint") >= 0, true);

    // A change of skin tells every form.
    style->SetSkinRccFile(u"white.dll");
    EXPECT_EQ(form->colourNotices, 1);
}

TEST_F(SkinStyle, ARelativeRuntimePathStaysRelativeWithoutThatFolder)
{
    TQvSkinStyle style(nullptr);
    style.SetRuntimePath(u"no-such-skin-folder");
    EXPECT_EQ(qv::SkinFolder, u"no-such-skin-folder");
}

TEST_F(SkinStyle, AZipContainerServesLikeAFolder)
{
    // The same package as a zip container under the ".rcc" name, in a folder of its own.
    const fs::path zipped = m_root / "zipped";
    fs::create_directories(zipped);
    packs::TZipPack zip;
    zip.ZipName = rtl::S((zipped / "white.rcc").string());
    zip.RootDir = m_skin + u"/white";
    zip.Recurse = true;
    ASSERT_EQ(zip.Zip(), 1) << rtl::StringToUtf8(zip.LastError());
    fs::copy(m_root / "skin" / "public", zipped / "public", fs::copy_options::recursive);

    TSkinTarget t;
    t.AllSkin->SetSkinClass(u"btn");
    auto style = std::make_unique<TQvSkinStyle>(nullptr);
    style->IncludeState(rtl::csLoading);
    style->SetRuntimePath(rtl::S(zipped.string()));
    style->SetSkinRccFile(u"white.rcc");
    style->Loaded();
    EXPECT_EQ(t.Hint, u"from white");
    EXPECT_EQ(t.Width, 5);
}

TEST_F(SkinStyle, ABadLineFailsItsBindingOnlyAndRestoresItsState)
{
    auto style = StreamedStyle(u"white.dll");
    TSkinTarget bad, good;
    bad.AllSkin->SetSkinClass(u"bad"); // the setter reports the bad line and goes on
    EXPECT_EQ(bad.Color, vcl::clLime);
    bad.Color = vcl::clBlack;
    EXPECT_THROW(bad.AllSkin->LoadSkinValue(false), rtl::EReadError);
    EXPECT_EQ(bad.Color, vcl::clLime); // the lines before the bad one stay applied
    EXPECT_EQ(bad.Hint, u"");
    EXPECT_EQ(bad.AllSkin->LastFailedLine(), u"Width='oops'");
    EXPECT_FALSE(bad.ComponentState().Contains(rtl::csUpdating));

    good.AllSkin->SetSkinClass(u"btn");
    good.Hint.clear();
    TQvSkinStyle::UpdateSkinClass(); // reports the bad binding and goes on
    EXPECT_EQ(good.Hint, u"from white");
}

TEST_F(SkinStyle, OnlyTheMainStyleRegistersAndTheNextWaitsForItsTurn)
{
    auto first = StreamedStyle(u"black.dll");
    auto second = std::make_unique<TQvSkinStyle>(nullptr);
    first->SetMainSkin(true);
    second->SetMainSkin(true);
    EXPECT_EQ(TQvSkinStyle::MainStyle(), first.get());
    const uint64_t tick = qv::SkinTick;
    second->SetSkinRccFile(u"white.dll"); // waits: records the name only
    EXPECT_EQ(qv::SkinTick, tick);
    EXPECT_EQ(second->SkinRccFile(), u"white.dll");
    first.reset();
    EXPECT_EQ(TQvSkinStyle::MainStyle(), second.get());
    second->SetMainSkin(false);
    EXPECT_EQ(TQvSkinStyle::MainStyle(), nullptr);
}

TEST_F(SkinStyle, TheLastStyleTakesThePackagesWithIt)
{
    auto a = StreamedStyle(u"black.dll");
    auto b = std::make_unique<TQvSkinStyle>(nullptr);
    EXPECT_EQ(TQvSkinStyle::StyleCount(), 2);
    b.reset();
    EXPECT_FALSE(qv::StylePackagePath.empty()); // another style lives: the packages stay
    a.reset();
    EXPECT_TRUE(qv::StylePackagePath.empty());
    EXPECT_EQ(qv::PackageList->Count(), 0);
}

TEST_F(SkinStyle, PublicPackagesChangeAtRunTime)
{
    tsltest::WriteFileBytes(m_root / "skin" / "extra" / "images" / "x.txt", "extra");
    auto style = StreamedStyle(u"black.dll");
    TSkinTarget t;
    t.AllSkin->SetSkinClass(u"btn");
    const int marks = t.Marks;
    EXPECT_EQ(qv::TResource::Size(u":/extra/images/x.txt"), 0);
    // The list changes: the old shared packages go, the new list is registered, and the skin is
    // loaded and applied again.
    style->PublicRccFiles()->Add(u"extra.rcc");
    EXPECT_EQ(qv::TResource::Size(u":/extra/images/x.txt"), 5);
    EXPECT_EQ(t.Marks, marks + 1);
    EXPECT_EQ(t.Hint, u"from black");
}

} // namespace
