#pragma once
// A fixture object as skinned controls publish their properties: colours, texts, a font, a
// collection, enumerations and sets, floats, a reference, a picture, a string list, a binding.

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"
#include "CommonLib/QvControl/resource/LumapakLibrary.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/testing/TestItems.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/graphics/Graphics.h"

namespace skintest {

using rtl::String;

using TFixtureItem = tsltest::TCaptionItem;

class TSkinTarget : public rtl::TComponent {
    RTL_CLASS(TSkinTarget, rtl::TComponent)
public:
    explicit TSkinTarget(rtl::TComponent* owner = nullptr)
        : rtl::TComponent(owner), Items(&rtl::TCollection::ItemFactory<TFixtureItem>), AllSkin(new qv::TQvSkinClass(this))
    {
    }
    ~TSkinTarget() override { delete AllSkin; }
    static void DescribeClass(rtl::TClassBuilder<TSkinTarget>& c)
    {
        c.Field(u"Color", &TSkinTarget::Color).TypeName(u"TColor").Default(vcl::clBtnFace);
        c.Field(u"Width", &TSkinTarget::Width).Default(0);
        c.Field(u"Hint", &TSkinTarget::Hint);
        c.Field(u"Align", &TSkinTarget::Align).Default(vcl::alNone);
        c.Field(u"Anchors", &TSkinTarget::Anchors);
        c.Field(u"Opacity", &TSkinTarget::Opacity);
        c.Field(u"Zoom", &TSkinTarget::Zoom);
        c.Field(u"Big", &TSkinTarget::Big).Default(0);
        c.Field(u"Key", &TSkinTarget::Key).Default(0);
        c.Property(u"Font", [](TSkinTarget& t) { return &t.Font; });
        c.Property(u"Items", [](TSkinTarget& t) { return &t.Items; });
        c.Property(u"Lines", [](TSkinTarget& t) { return &t.Lines; });
        c.Property(u"Picture", [](TSkinTarget& t) { return &t.Picture; });
        c.Property(u"Buddy", [](TSkinTarget& t) { return t.Buddy; }, [](TSkinTarget& t, rtl::TComponent* v) { t.Buddy = v; });
        c.Property(u"AllSkin", [](TSkinTarget& t) { return t.AllSkin; });
        c.Property(u"Mark", [](TSkinTarget& t) { return t.Marks; }, [](TSkinTarget& t, int) { ++t.Marks; }).Stored(false);
    }
    vcl::TColor Color = vcl::clBtnFace;
    int Width = 0;
    String Hint;
    vcl::TAlign Align = vcl::alNone;
    vcl::TAnchors Anchors{};
    double Opacity = 0;
    float Zoom = 0;
    int64_t Big = 0;
    char16_t Key = 0;
    vcl::TFont Font;
    rtl::TCollection Items;
    rtl::TStringList Lines;
    vcl::TPicture Picture;
    rtl::TComponent* Buddy = nullptr;
    qv::TQvSkinClass* AllSkin;
    int Marks = 0; // how often a skin line "Mark=..." was applied
};

// What the image library's start gives the skin code: skin colours, picture streaming with QVG
// pictures as the "Text" form.
inline void StartPictures()
{
    static const bool started = [] {
        qv::InitSkinColors();
        qv::InstallPictureHooks();
        qv::TTextPictureClass text;
        text.GraphicClass = qv::TQvgImage::StaticClassInfo();
        text.Create = [] { return static_cast<vcl::TGraphic*>(new qv::TQvgImage()); };
        qv::RegisterTextPictureClass(text);
        return true;
    }();
    (void)started;
}

// After StartPictures, the resource store on the skin package library in `lumapakDir` and the
// skin class registry; false when the library does not load. StopSkinStore frees them.
inline bool StartSkinStore(const char* lumapakDir)
{
    StartPictures();
    qv::InitResourceStore();
    if (!qv::LoadLumapak(rtl::S(lumapakDir))) return false;
    qv::InitSkinClassRegistry();
    return true;
}
inline void StopSkinStore()
{
    qv::FreeSkinClassRegistry();
    qv::DoneResourceStore();
}

} // namespace skintest
