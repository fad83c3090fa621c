#pragma once
// TQvSkinStyle: the component a form carries to choose its skin: the style package
// (SkinRccFile, "black.dll"), the shared packages (PublicRccFiles, "public.rcc" by default), the
// folder they lie in (RuntimePath, "skin" beside the program), a tint colour and a second form
// colour. It turns these settings into registrations with the skin resource store; when a
// registration changes the skin, every skin binding is applied again and every form repainted.
//
// Several forms may each carry a style; one can be made the main style (MainSkin), and then only
// it registers packages and changes process-wide settings. While no style is main, every style
// does so. Main thread only.

#include "CommonLib/QvControl/lists/TStringListEx.h"
#include "CommonLib/QvControl/png/PngTypes.h"
#include "platform/rtl/Classes.h"

#include <memory>

namespace vcl {
class TFont;
}

namespace qv {

using rtl::String;

class TQvSkinStyle : public rtl::TComponent {
    RTL_CLASS(TQvSkinStyle, rtl::TComponent)
public:
    explicit TQvSkinStyle(rtl::TComponent* AOwner);
    ~TQvSkinStyle() override;
    static void DescribeClass(rtl::TClassBuilder<TQvSkinStyle>& c);

    void Loaded() override;

    // Registers the shared packages and the style package again as new (the main style's when
    // another is main).
    void ReLoad();
    // Every bound skin class applies its section again, oldest first; then every form repaints.
    static void UpdateSkinClass();
    // The repaint of every form alone.
    static void Redraw();
    void UnregisterPublicPackages(rtl::TObject* Sender);
    void RegisterPublicPackages(rtl::TObject* Sender);

    // --- Published.
    String CurSkinRccFile() const;
    String CurSkinPath() const;
    String CurMainStyle() const;
    bool MainSkin() const { return FMainSkin; }
    void SetMainSkin(bool Value);
    String RuntimePath() const { return FRuntimePath; }
    void SetRuntimePath(const String& Value);
    String DesigntimePath() const { return FDesigntimePath; }
    void SetDesigntimePath(const String& Value);
    rtl::TStringList* PublicRccFiles() const { return FPublicRccFile.get(); }
    void SetPublicRccFiles(rtl::TStringList* Value);
    String SkinRccFile() const { return FRccFile; }
    void SetSkinRccFile(const String& Value);
    // A copy of the owner's font (a control's, else the application's default font); writing it
    // (or changing the copy) passes the differences on to the owner and everything in it.
    vcl::TFont* CurOwnerFont();
    void SetCurOwnerFont(vcl::TFont* Value);
    TColor RccTintColor() const { return FRccTintColor; }
    void SetRccTintColor(TColor Value);
    TColor FormDefaultColor2nd() const { return FFormDefaultColor2nd; }
    void SetFormDefaultColor2nd(TColor Value);

    // The main style, or nil; the number of styles alive.
    static TQvSkinStyle* MainStyle();
    static int StyleCount();

private:
    bool mayChangeSkin() const; // this style is main, or no style is
    bool loadingOrReading() const;
    bool designing() const;
    void leaveChain();
    void ownerFontChanged(rtl::TObject* Sender);

    TQvSkinStyle* FLeft = nullptr;
    TQvSkinStyle* FRight = nullptr;
    std::unique_ptr<TStringListEx> FPublicRccFile;
    String FRccFile;
    String FRuntimePath;
    String FDesigntimePath;
    std::unique_ptr<TStringListEx> FLoadedRccList;
    bool FMainSkin = false;
    TColor FRccTintColor = clNone;
    TColor FFormDefaultColor2nd = clNone;
    std::unique_ptr<vcl::TFont> FBakOwnerFont;
    uint64_t FLastRccTk = 0;
};

// The second form colour of all skinned forms (clNone: none); the background erasing of forms
// reads it.
extern TColor GlobalFormColor2nd;

} // namespace qv
