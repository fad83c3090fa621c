#pragma once
// The skin library's registry of picture classes and how its pictures are kept.
//
// The registry maps file extensions (stored lower case) and class names to graphic classes.
// "png" always means TPngImage, whatever else registered it, and the class names "TPngImage",
// "TPNGGraphic" and "TQvLitePng" (any case) name it too. It starts with the class library's own
// formats (TPicture::FileFormats) and serves both look-ups from the last registration back.
//
// Text pictures: one graphic class (the QVG picture) is kept in component streams as readable
// lines under "Text" instead of binary "Data". Its unit registers it with
// RegisterTextPictureClass, which also registers its extension ("QVG", "Qvg Image"). The class's
// DefineProperties defines "Text" through TFiler::ReadStringList / WriteStringList:
//
//   void TQvgImage::DefineProperties(rtl::TFiler& filer)
//   {
//       filer.DefineProperty(u"Text", [this](rtl::TFiler& r) { SetLines(r.ReadStringList()); },
//                            [this](rtl::TFiler& w) { w.WriteStringList(Lines()); }, true);
//   }
//
// Pictures (vcl::TPicture) load files and stream through the hook slots that
// InstallPictureHooks fills (see PictureLoadFromFile and PictureDefineProperties below).
// Everything here runs on the main thread; the registry itself is locked for other readers.

#include "platform/rtl/Classes.h"
#include "platform/vcl/graphics/Graphics.h"

#include <functional>
#include <vector>

namespace qv {

using rtl::String;
using TGraphicFactory = std::function<vcl::TGraphic*()>;

struct TPictureFormat {
    String Extension; // lower case, without the dot
    String Description;
    const rtl::TClassInfo* GraphicClass = nullptr;
    TGraphicFactory Create; // empty: made through the class information
};

// [SECTION] the registry ---------------------------------------------------------------------------
// Adds a record (and tells the class library, so plain TPicture users know the format too).
void RegisterFileFormat(const String& Extension, const String& Description, const rtl::TClassInfo* GraphicClass,
                        TGraphicFactory Create = {});
// Removes every record of the class (here and in the class library).
void UnregisterGraphicClass(const rtl::TClassInfo* GraphicClass);
std::vector<TPictureFormat> PictureFormats(); // in registration order
// "png" always gives TPngImage; otherwise the records from the last to the first; nil when none.
const rtl::TClassInfo* FindGraphicClassByExt(const String& Ext);
// "TPngImage", "TPNGGraphic", "TQvLitePng" (any case) give TPngImage; otherwise the records from
// the last to the first by exact class name; nil when none.
const rtl::TClassInfo* FindGraphicClassByName(const String& Name);
// A new graphic of a class: the registered factory, else the class information's; nil when the
// class cannot be made. Reference-counted graphics are let go with Release.
vcl::TGraphic* CreateGraphic(const rtl::TClassInfo* GraphicClass);
// Drops every "png" record (any case) and every record without extension, then registers
// "PNG" / "Png Image" for TPngImage.
void RegisterPngFormat();
// Empties the registry and seeds it again from the class library's formats (tests, start-up).
void ResetPictureFormats();

// [SECTION] text pictures --------------------------------------------------------------------------
struct TTextPictureClass {
    const rtl::TClassInfo* GraphicClass = nullptr;
    TGraphicFactory Create;
    // A picture that shows the picture of that name (LoadQvgByImgName); may be empty.
    std::function<vcl::TGraphic*(const String& ImgName)> CreateByName;
    String Extension = u"QVG";
    String Description = u"Qvg Image";
};
// Registers the class kept as "Text" and its file format; replaces an earlier registration.
void RegisterTextPictureClass(const TTextPictureClass& TextClass);
void UnregisterTextPictureClass();
const rtl::TClassInfo* TextPictureClass(); // nil when none is registered
bool IsTextPicture(const vcl::TGraphic* Graphic);

// Replaces the picture's graphic by the text picture of that name (EInvalidGraphic when no text
// picture class with CreateByName is registered).
void LoadQvgByImgName(vcl::TPicture& Picture, const String& ImgName);

// [SECTION] pictures in files and component streams -------------------------------------------------
// By extension (FindGraphicClassByExt): EInvalidGraphic "Unknown picture file extension (.%s)"
// when none. A failing load frees the new graphic and leaves the picture as it was.
void PictureLoadFromFile(vcl::TPicture& Picture, const String& FileName);
// Reading "Text": a text picture (a failure's message gets "qvg:" in front). Writing a text
// picture: its "Text". Otherwise binary "Data": a byte L, the class name in UTF-8 (L bytes), the
// graphic's WriteData. Reading "Data" looks the name up with FindGraphicClassByName; an unknown
// class whose data starts with the PNG signature is read as TPngImage, other unknown data leaves
// the picture empty. Bitmap data is checked against the PNG layer's pixel limit before any pixel
// memory is allocated.
void PictureDefineProperties(vcl::TPicture& Picture, rtl::TFiler& Filer);

// Fills the class library's picture hook slots with the two routines above. A second install is
// refused (false); Remove puts back what was there before.
bool InstallPictureHooks();
void RemovePictureHooks();

} // namespace qv
