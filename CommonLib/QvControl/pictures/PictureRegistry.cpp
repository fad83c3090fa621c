// The registry of picture classes by extension and class name, and the picture's file loading and
// component-stream forms that the class library's hook slots call.

#include "CommonLib/QvControl/pictures/PictureRegistry.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/PngLimits.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace qv {

namespace {

struct Registry {
    // This mutex is not recursive. RegisterFileFormat, UnregisterGraphicClass and CreateGraphic
    // lock it themselves, so the other functions leave their locked block before calling them.
    std::mutex lock;
    std::vector<TPictureFormat> formats;
    // Tells a registry that was not yet filled from one whose records were all removed; without it
    // an emptied list would fill up again at the next look-up.
    bool seeded = false;
    TTextPictureClass text;
    bool hooksInstalled = false;
    // The hooks that were in place before InstallPictureHooks; they mean something only while
    // hooksInstalled is true.
    vcl::TPictureHooks previousHooks;
};

Registry& Reg()
{
    static Registry* r = new Registry(); // lives with the process: pictures may load during exit
    return *r;
}

// Runs with the lock held.
void SeedLocked(Registry& r)
{
    if (r.seeded) return;
    r.seeded = true;
    for (const vcl::TPictureFileFormat& f : vcl::TPicture::FileFormats())
        r.formats.push_back(TPictureFormat{rtl::LowerCase(f.Extension), f.Description, f.GraphicClass, f.Create});
}

// Seeds on first use, so each reader or writer sees the class library's formats first in the list.
// The reference may be used only while the caller holds the lock.
std::vector<TPictureFormat>& Formats(Registry& r)
{
    SeedLocked(r);
    return r.formats;
}

using GraphicPtr = std::unique_ptr<vcl::TGraphic, vcl::TGraphicRelease>;

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

} // namespace

// [SECTION] the registry ---------------------------------------------------------------------------

void RegisterFileFormat(const String& Extension, const String& Description, const rtl::TClassInfo* GraphicClass,
                        TGraphicFactory Create)
{
    {
        Registry& r = Reg();
        std::lock_guard guard(r.lock);
        // The list is seeded here before the class library hears of the new format below. The
        // other way round, the seeding would copy that format too and the list would hold it
        // twice.
        Formats(r).push_back(TPictureFormat{rtl::LowerCase(Extension), Description, GraphicClass, Create});
    }
    vcl::TGraphicClass make = Create;
    // The class library gets a callable factory even if the caller gave none. CreateGraphic runs
    // when a picture is made, not now, so it sees the records of that moment.
    if (!make && GraphicClass)
        make = [GraphicClass] { return CreateGraphic(GraphicClass); };
    vcl::TPicture::RegisterFileFormat(Extension, Description, GraphicClass, make);
}

void UnregisterGraphicClass(const rtl::TClassInfo* GraphicClass)
{
    {
        Registry& r = Reg();
        std::lock_guard guard(r.lock);
        auto& f = Formats(r);
        // All records of the class go, whatever their extension, which can uncover an older record
        // for the same extension.
        f.erase(std::remove_if(f.begin(), f.end(), [&](const TPictureFormat& e) { return e.GraphicClass == GraphicClass; }), f.end());
    }
    vcl::TPicture::UnregisterGraphicClass(GraphicClass);
}

std::vector<TPictureFormat> PictureFormats()
{
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    // Returns a copy made under the lock, so callers can walk it while others register formats.
    return Formats(r);
}

void ResetPictureFormats()
{
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    // Only the format list starts afresh; the text picture class and the hook state stay as they
    // are. A text class registered before has to be registered again to be found by its extension.
    r.formats.clear();
    r.seeded = false;
    SeedLocked(r);
}

const rtl::TClassInfo* FindGraphicClassByExt(const String& Ext)
{
    const String ext = rtl::LowerCase(Ext);
    // Decided before the list is consulted, so no later "png" record can take the extension over.
    if (ext == u"png") return TPngImage::StaticClassInfo();
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    const auto& f = Formats(r);
    // The search runs from the back, so a later registration hides an earlier one: after "lns" for
    // TIcon and then "LNS" for another class, the other class is found, because both are stored as
    // "lns".
    for (auto it = f.rbegin(); it != f.rend(); ++it)
        if (it->Extension == ext) return it->GraphicClass;
    return nullptr;
}

const rtl::TClassInfo* FindGraphicClassByName(const String& Name)
{
    if (rtl::SameText(Name, u"TPngImage") || rtl::SameText(Name, u"TPNGGraphic") || rtl::SameText(Name, u"TQvLitePng"))
        return TPngImage::StaticClassInfo();
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    const auto& f = Formats(r);
    for (auto it = f.rbegin(); it != f.rend(); ++it)
        if (it->GraphicClass && it->GraphicClass->ClassName() == Name) return it->GraphicClass;
    // The text class is asked last and apart from the list, so its name resolves even when it was
    // registered without an extension and has no record there.
    if (r.text.GraphicClass && r.text.GraphicClass->ClassName() == Name) return r.text.GraphicClass;
    return nullptr;
}

vcl::TGraphic* CreateGraphic(const rtl::TClassInfo* GraphicClass)
{
    if (!GraphicClass) return nullptr;
    // Needs no record, so a PNG can be made even before RegisterPngFormat has run.
    if (GraphicClass == TPngImage::StaticClassInfo()) return new TPngImage();
    TGraphicFactory make;
    {
        Registry& r = Reg();
        std::lock_guard guard(r.lock);
        // The text class's own factory comes first. If it is empty, the loop below takes the
        // newest record of the class that has a factory, passing over records without one.
        if (GraphicClass == r.text.GraphicClass) make = r.text.Create;
        const auto& f = Formats(r);
        for (auto it = f.rbegin(); !make && it != f.rend(); ++it)
            if (it->GraphicClass == GraphicClass && it->Create) make = it->Create;
    }
    // Called after the lock is released, so a factory may use the registry itself.
    if (make) return make();
    // Without a factory the class information must make the object. Both tests come first, so an
    // abstract class or one outside the TGraphic family gives null instead of an object.
    if (!GraphicClass->CanCreate() || !GraphicClass->InheritsFrom(vcl::TGraphic::StaticClassInfo())) return nullptr;
    rtl::TObject* made = GraphicClass->Create(nullptr);
    auto* graphic = dynamic_cast<vcl::TGraphic*>(made);
    // The cast can fail although the class passed the test above; the object is then deleted here,
    // as no one else holds it.
    if (!graphic) delete made;
    return graphic;
}

void RegisterPngFormat()
{
    {
        Registry& r = Reg();
        std::lock_guard guard(r.lock);
        auto& f = Formats(r);
        // Records without extension go as well, since a file name without a dot is looked up with
        // an empty extension and would match them. The block ends before RegisterFileFormat takes
        // the same lock.
        f.erase(std::remove_if(f.begin(), f.end(), [](const TPictureFormat& e) { return e.Extension.empty() || e.Extension == u"png"; }),
                f.end());
    }
    RegisterFileFormat(u"PNG", u"Png Image", TPngImage::StaticClassInfo(), [] { return static_cast<vcl::TGraphic*>(new TPngImage()); });
}

// [SECTION] text pictures --------------------------------------------------------------------------

void RegisterTextPictureClass(const TTextPictureClass& TextClass)
{
    // The old class goes first, together with its file formats, so two text classes are not
    // registered side by side.
    UnregisterTextPictureClass();
    {
        Registry& r = Reg();
        std::lock_guard guard(r.lock);
        r.text = TextClass;
    }
    // Without an extension the class still serves "Text" properties and look-ups by name, but no
    // file is loaded with it.
    if (TextClass.GraphicClass && !TextClass.Extension.empty())
        RegisterFileFormat(TextClass.Extension, TextClass.Description, TextClass.GraphicClass, TextClass.Create);
}

void UnregisterTextPictureClass()
{
    const rtl::TClassInfo* old = nullptr;
    {
        Registry& r = Reg();
        std::lock_guard guard(r.lock);
        // The class is remembered and the entry cleared under the lock; the records are removed
        // afterwards, because UnregisterGraphicClass locks again. With no text class registered
        // nothing further happens.
        old = r.text.GraphicClass;
        r.text = TTextPictureClass();
    }
    if (old) UnregisterGraphicClass(old);
}

const rtl::TClassInfo* TextPictureClass()
{
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    return r.text.GraphicClass;
}

bool IsTextPicture(const vcl::TGraphic* Graphic)
{
    const rtl::TClassInfo* cls = TextPictureClass();
    // Descendants of the registered class count as text pictures too; a null graphic or no
    // registered class gives false.
    return Graphic && cls && Graphic->ClassInfo()->InheritsFrom(cls);
}

void LoadQvgByImgName(vcl::TPicture& Picture, const String& ImgName)
{
    std::function<vcl::TGraphic*(const String&)> byName;
    {
        Registry& r = Reg();
        std::lock_guard guard(r.lock);
        // The function is copied out and called without the lock, so it can look up classes or
        // create graphics through the registry.
        byName = r.text.CreateByName;
    }
    if (!byName) throw vcl::EInvalidGraphic(u"No text picture class is registered");
    Picture.TakeGraphic(byName(ImgName));
}

// [SECTION] files ----------------------------------------------------------------------------------

void PictureLoadFromFile(vcl::TPicture& Picture, const String& FileName)
{
    const size_t dot = FileName.find_last_of(u'.');
    const size_t slash = FileName.find_last_of(u"/\\");
    // A dot counts only behind the last slash. In "C:\pics.v2\logo" the dot is at 7 and the slash
    // at 10, so the extension is empty; "a.QVG" gives "QVG", which the look-up lowers to "qvg".
    const String ext = dot == String::npos || (slash != String::npos && dot < slash) ? String() : FileName.substr(dot + 1);
    const rtl::TClassInfo* cls = FindGraphicClassByExt(ext);
    GraphicPtr graphic(cls ? CreateGraphic(cls) : nullptr);
    if (!graphic) throw vcl::EInvalidGraphic(rtl::Format(u"Unknown picture file extension (.%s)", {ext}));
    graphic->LoadFromFile(FileName); // a failure frees the new graphic; the picture keeps its own
    // Ownership passes to the picture only here, after the load has succeeded.
    Picture.TakeGraphic(graphic.release());
}

// [SECTION] component streams ----------------------------------------------------------------------

namespace {

// Bitmap data (a BMP file, behind a 4-byte length for a TBitmap): the size in its header must
// pass the picture limits before the bitmap or icon allocates anything.
void CheckBitmapData(rtl::TStream& stream, int prefix)
{
    const int64_t at = stream.Position();
    // Room for the longer form: 4 bytes of length, 14 of file header and 40 of info header, 58 in
    // all. Without the prefix 54 bytes are read.
    uint8_t head[4 + 14 + 40] = {};
    const int64_t got = stream.Read(head, prefix + 14 + 40);
    // The header was only looked at; the graphic's own reader must find the stream where it was.
    stream.SetPosition(at);
    if (got < prefix + 14 + 40) return; // too short to hold pixels: the bitmap's own reader refuses it
    auto le32 = [&](int off) {
        // The bytes are joined as unsigned values, lowest first, so the result does not depend on
        // the machine's byte order and the top byte is not shifted into a sign bit.
        return int32_t(uint32_t(head[off]) | uint32_t(head[off + 1]) << 8 | uint32_t(head[off + 2]) << 16 | uint32_t(head[off + 3]) << 24);
    };
    const int64_t width = le32(prefix + 14 + 4), height = le32(prefix + 14 + 8);
    // A negative height marks a bitmap stored top row first, so its size is the absolute value.
    // Both numbers are 64 bits wide, so even the lowest 32-bit height can be negated without
    // overflow.
    CheckPictureSize(width, height < 0 ? -height : height);
}

void ReadData(vcl::TPicture& Picture, rtl::TStream& stream)
{
    uint8_t length = 0;
    std::string name;
    // An empty stream and a length byte of 0 both mean that no name was stored; the data is then
    // judged by its first bytes. A name shorter than its length byte says is left to ReadBuffer to
    // report.
    if (stream.Read(&length, 1) == 1 && length > 0) {
        name.resize(length);
        stream.ReadBuffer(name.data(), length);
    }
    const rtl::TClassInfo* cls = name.empty() ? nullptr : FindGraphicClassByName(rtl::Utf8ToString(name));
    const rtl::TClassInfo* bitmapClass = vcl::TBitmap::StaticClassInfo();
    // The signature is looked for in the data of known classes too, except TBitmap and TPngImage,
    // so a PNG stored under another graphic class's name is still read as a PNG.
    if (cls != bitmapClass && cls != TPngImage::StaticClassInfo()) {
        // Cleared first, so data shorter than the signature cannot match by leftover bytes.
        uint8_t peek[9] = {};
        const int64_t at = stream.Position();
        stream.Read(peek, sizeof peek);
        stream.SetPosition(at);
        if (std::memcmp(peek, kPngSignature, 8) == 0) cls = TPngImage::StaticClassInfo();
    }
    GraphicPtr graphic(cls ? CreateGraphic(cls) : nullptr);
    if (graphic) {
        // Runs before the graphic's ReadData, so an oversized header ends in an error while the
        // new graphic has no pixels yet.
        if (dynamic_cast<vcl::TBitmap*>(graphic.get())) CheckBitmapData(stream, 4);
        else if (dynamic_cast<vcl::TIcon*>(graphic.get())) CheckBitmapData(stream, 0);
        graphic->ReadData(stream); // a failure frees it; the picture keeps its graphic
    }
    // Reached with null when no class was found, which empties the picture instead of raising an
    // error.
    Picture.TakeGraphic(graphic.release());
}

// "Data" is written without an ancestor when there is a graphic, and otherwise when the ancestor
// is no picture or holds a different graphic.
bool DataDiffers(vcl::TPicture& Picture, rtl::TFiler& Filer)
{
    rtl::TPersistent* ancestor = Filer.Ancestor();
    vcl::TGraphic* mine = Picture.Graphic();
    if (!ancestor) return mine != nullptr;
    auto* other = dynamic_cast<vcl::TPicture*>(ancestor);
    if (!other) return true;
    vcl::TGraphic* theirs = other->Graphic();
    // Also covers two empty pictures, so on the next line at least one side has a graphic, and a
    // single missing one counts as a difference.
    if (mine == theirs) return false;
    return !mine || !theirs || !mine->Equals(theirs);
}

void ReadText(vcl::TPicture& Picture, rtl::TFiler& Filer)
{
    vcl::TGraphic* current = Picture.Graphic();
    if (IsTextPicture(current)) {
        // The lines are read into the graphic the picture already has. No graphic is replaced, so
        // the change has to be reported by hand.
        current->DefineProperties(Filer);
        Picture.NotifyChanged();
        return;
    }
    const rtl::TClassInfo* cls = TextPictureClass();
    GraphicPtr graphic(cls ? CreateGraphic(cls) : nullptr);
    if (!graphic) return; // no text picture class: the reader reports the property as unknown
    try {
        graphic->DefineProperties(Filer);
    } catch (rtl::Exception& e) {
        // The same exception object is thrown on with its type kept, so "damaged line" arrives as
        // "qvg:damaged line".
        e.SetMessage(u"qvg:" + e.Message());
        throw;
    }
    // The picture's former graphic is given up only after the text was read without an error.
    Picture.TakeGraphic(graphic.release());
}

} // namespace

void PictureDefineProperties(vcl::TPicture& Picture, rtl::TFiler& Filer)
{
    // The order of the cases matters: reading "Text" has to work even while the picture holds a
    // PNG or nothing, so the property name decides here and not the current graphic.
    if (Filer.IsReader() && rtl::SameText(Filer.PropertyBeingRead(), u"Text")) {
        ReadText(Picture, Filer);
        return;
    }
    if (!Filer.IsReader() && IsTextPicture(Picture.Graphic())) {
        Picture.Graphic()->DefineProperties(Filer);
        // Returning here keeps "Data" out of the stream, so a text picture is stored in one form
        // only.
        return;
    }
    Filer.DefineBinaryProperty(
        u"Data", [&Picture](rtl::TStream& s) { ReadData(Picture, s); }, [&Picture](rtl::TStream& s) { Picture.WriteData(s); },
        DataDiffers(Picture, Filer));
}

bool InstallPictureHooks()
{
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    // Guards previousHooks: a second install would save this unit's own hooks there, and
    // RemovePictureHooks could no longer bring back the earlier ones.
    if (r.hooksInstalled) return false;
    vcl::TPictureHooks hooks;
    hooks.LoadFromFile = &PictureLoadFromFile;
    hooks.DefineProperties = &PictureDefineProperties;
    r.previousHooks = vcl::TPicture::SetHooks(hooks);
    r.hooksInstalled = true;
    return true;
}

void RemovePictureHooks()
{
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    if (!r.hooksInstalled) return;
    vcl::TPicture::SetHooks(r.previousHooks);
    r.hooksInstalled = false;
}

} // namespace qv
