// The picture class registry, the picture's file loading and its "Data" / "Text" forms in
// component streams, and the image library's start-up order.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/pictures/DebugDraw.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/PngJpeg.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"
#include "platform/vcl/formfile/FormFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using qv::TPngImage;
using rtl::String;

// [SECTION] fixtures ---------------------------------------------------------------------------------

// A small graphic kept as lines of text, in the place of the QVG picture.
class TLinesPicture : public vcl::TGraphic {
    // The class information made here is what the registry works with: its class name is the one
    // that "Data" stores and that FindGraphicClassByName compares.
    RTL_CLASS(TLinesPicture, vcl::TGraphic)
public:
    std::vector<String> Lines;
    static int Made;
    TLinesPicture() { ++Made; }
    void Assign(rtl::TPersistent* Source) override
    {
        // Lines are taken over only from another TLinesPicture; other sources are left to the base
        // class.
        if (auto* other = dynamic_cast<TLinesPicture*>(Source)) Lines = other->Lines;
        else vcl::TGraphic::Assign(Source);
    }
    bool Empty() const override { return Lines.empty(); }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(rtl::TStream& stream) override
    {
        std::string text(size_t(stream.Size() - stream.Position()), '\0');
        if (!text.empty()) stream.ReadBuffer(text.data(), int64_t(text.size()));
        Lines.clear();
        for (size_t at = 0; at < text.size();) {
            // A last line without a line break ends at the end of the text. For
            // "imgname=one\nimgalpha=128" the first break is at 11 and the second line runs from
            // 12 to 24, which gives two lines. A closing break adds no empty line.
            const size_t nl = std::min(text.find('\n', at), text.size());
            Lines.push_back(rtl::Utf8ToString(text.substr(at, nl - at)));
            at = nl + 1;
        }
    }
    void SaveToStream(rtl::TStream&) override {}
    void Draw(vcl::TCanvas*, const win::RECT&) override {}
    void DefineProperties(rtl::TFiler& filer) override
    {
        filer.DefineProperty(
            u"Text",
            [this](rtl::TFiler& r) {
                std::vector<String> lines = r.ReadStringList();
                // The marker line lets a test provoke a read failure. It throws before Lines is
                // assigned, so the lines stay as they were.
                if (!lines.empty() && lines[0] == u"bad") throw rtl::Exception(String(u"damaged line"));
                Lines = lines;
            },
            [this](rtl::TFiler& w) { w.WriteStringList(Lines); }, true);
    }
};
int TLinesPicture::Made = 0;

class TPictureHolder : public rtl::TComponent {
    RTL_CLASS(TPictureHolder, rtl::TComponent)
public:
    explicit TPictureHolder(rtl::TComponent* owner = nullptr) : rtl::TComponent(owner) {}
    static void DescribeClass(rtl::TClassBuilder<TPictureHolder>& c)
    {
        // Publishes the picture as "Picture", so form text reaches its stream properties as
        // Picture.Data and Picture.Text.
        c.Property(u"Picture", [](TPictureHolder& h) { return &h.picture; });
    }
    vcl::TPicture picture;
};

qv::TPngImagePtr SmallPng(int w = 3, int h = 2)
{
    qv::TPngImagePtr png(TPngImage::CreateBlank(6, 8, w, h));
    // One marked pixel, by which the tests recognise the picture after a round trip. It lies at
    // (1, 1), so the picture must be at least 2 x 2.
    png->SetPixels(1, 1, 0x00336699);
    return png;
}

String Hex(const rtl::Bytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    String out;
    for (uint8_t b : bytes) {
        // High half first, as form text expects: the byte 0x89 becomes "89".
        out.push_back(char16_t(digits[b >> 4]));
        out.push_back(char16_t(digits[b & 15]));
    }
    return out;
}

String FormWithData(const rtl::Bytes& data)
{
    // Braces enclose a binary property in form text, so the bytes reach the reader of "Data"
    // exactly as the test built them.
    return u"object Holder: TPictureHolder\r\n  Picture.Data = {" + Hex(data) + u"}\r\nend\r\n";
}

rtl::Bytes DataOf(const std::string& className, const rtl::Bytes& body)
{
    rtl::Bytes out(1 + className.size() + body.size());
    // The name's length must fit in this one byte. For "TBitmap" the byte is 7, the name fills
    // bytes 1 to 7 and the body starts at byte 8.
    out[0] = uint8_t(className.size());
    std::copy(className.begin(), className.end(), out.begin() + 1);
    std::copy(body.begin(), body.end(), out.begin() + 1 + ptrdiff_t(className.size()));
    return out;
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        rtl::RegisterClass<TPictureHolder>();
        // The reset comes first, so records left by an earlier test are gone before PNG and the
        // text class are registered on top of the class library's formats.
        qv::ResetPictureFormats();
        qv::RegisterPngFormat();
        // The last member given is an empty CreateByName; the extension and the description keep
        // their defaults, so "qvg" files are found through this class.
        qv::RegisterTextPictureClass({TLinesPicture::StaticClassInfo(), [] { return static_cast<vcl::TGraphic*>(new TLinesPicture()); }, {}});
        // The result is kept because the hooks may already be in place; TearDown then leaves them
        // to whoever installed them.
        installed = qv::InstallPictureHooks();
    }
    void TearDown() override
    {
        if (installed) qv::RemovePictureHooks();
        qv::UnregisterTextPictureClass();
    }
    bool installed = false;
};

// [SECTION] the registry ------------------------------------------------------------------------------

TEST_F(Pictures, PngIsOursAndLookupsTakeTheLastRegistration)
{
    // Another library's "png" and a record without extension go when the PNG format registers.
    qv::RegisterFileFormat(u"png", u"Other PNG", TLinesPicture::StaticClassInfo());
    // An empty extension is the other kind of record that RegisterPngFormat has to drop.
    qv::RegisterFileFormat(u"", u"Nameless", TLinesPicture::StaticClassInfo());
    qv::RegisterPngFormat();
    int pngRecords = 0;
    for (const auto& f : qv::PictureFormats()) {
        EXPECT_FALSE(f.Extension.empty());
        if (f.Extension == u"png") {
            ++pngRecords;
            EXPECT_EQ(f.GraphicClass, TPngImage::StaticClassInfo());
            EXPECT_EQ(f.Description, u"Png Image");
        }
    }
    // Exactly one: the foreign record is gone, and so is the one that SetUp registered, replaced
    // by the new one.
    EXPECT_EQ(pngRecords, 1);
    EXPECT_EQ(qv::FindGraphicClassByExt(u"PnG"), TPngImage::StaticClassInfo());
    EXPECT_EQ(qv::FindGraphicClassByExt(u"BMP"), vcl::TBitmap::StaticClassInfo());
    // No test line registered "qvg"; the record comes from the text class in SetUp.
    EXPECT_EQ(qv::FindGraphicClassByExt(u"qvg"), TLinesPicture::StaticClassInfo());
    EXPECT_EQ(qv::FindGraphicClassByExt(u"xyz"), nullptr);
    qv::RegisterFileFormat(u"lns", u"Lines", vcl::TIcon::StaticClassInfo());
    // Differs from the record before only in case; since extensions are stored in lower case, both
    // compete for "lns".
    qv::RegisterFileFormat(u"LNS", u"Lines", TLinesPicture::StaticClassInfo());
    EXPECT_EQ(qv::FindGraphicClassByExt(u"lns"), TLinesPicture::StaticClassInfo()); // the last first
    qv::UnregisterGraphicClass(TLinesPicture::StaticClassInfo());
    // Removing the class takes its "lns" record away and uncovers the older one for TIcon. Its
    // "qvg" record goes with it.
    EXPECT_EQ(qv::FindGraphicClassByExt(u"lns"), vcl::TIcon::StaticClassInfo());

    // TLinesPicture is still found by name although its records were just removed, because the
    // registry also keeps it as the text picture class. "tbitmap" fails because only the three PNG
    // names ignore case.
    const struct { const char16_t* name; const rtl::TClassInfo* cls; } names[] = {
        {u"TPngImage", TPngImage::StaticClassInfo()},   {u"tpnggraphic", TPngImage::StaticClassInfo()},
        {u"TQVLITEPNG", TPngImage::StaticClassInfo()},  {u"TBitmap", vcl::TBitmap::StaticClassInfo()},
        {u"TLinesPicture", TLinesPicture::StaticClassInfo()},
        {u"tbitmap", nullptr}, // other names are exact
        {u"TNoSuchGraphic", nullptr},
    };
    for (const auto& n : names) EXPECT_EQ(qv::FindGraphicClassByName(n.name), n.cls) << rtl::StringToUtf8(n.name);
}

// [SECTION] files ---------------------------------------------------------------------------------------

TEST_F(Pictures, LoadFromFileChoosesTheClassByExtension)
{
    // The process number in the name keeps test processes that run at the same time out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("tsl_pictures_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "a.QVG") << "imgname=one\nimgalpha=128"; }
    { std::ofstream(dir / "a.xyz") << "x"; }
    const rtl::Bytes png = SmallPng()->SaveToBytes();
    { std::ofstream(dir / "b.PNG", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size())); }
    { std::ofstream(dir / "broken.png") << "not a png"; }

    vcl::TPicture picture;
    int changes = 0;
    picture.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    // Goes through the hook that SetUp installed, so this exercises PictureLoadFromFile and not
    // the class library's own loading.
    picture.LoadFromFile(rtl::Utf8ToString((dir / "a.QVG").string()));
    auto* lines = dynamic_cast<TLinesPicture*>(picture.Graphic());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->Lines.size(), 2u);
    // Creating and loading the graphic stay unnoticed; the picture reports one change, when it
    // takes the finished graphic.
    EXPECT_EQ(changes, 1);

    try {
        picture.LoadFromFile(rtl::Utf8ToString((dir / "a.xyz").string()));
        ADD_FAILURE() << "no error";
    } catch (const vcl::EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), u"Unknown picture file extension (.xyz)");
    }
    // The extension is known here, so the error comes from the PNG reader and not from the look-up
    // as in the case before.
    EXPECT_THROW(picture.LoadFromFile(rtl::Utf8ToString((dir / "broken.png").string())), qv::EPngError);
    // Comparing the pointer shows that the very same graphic is still there, not an equal copy.
    EXPECT_EQ(picture.Graphic(), lines); // failures keep the picture's graphic

    picture.LoadFromFile(rtl::Utf8ToString((dir / "b.PNG").string()));
    auto* loaded = dynamic_cast<TPngImage*>(picture.Graphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Width(), 3);
    std::filesystem::remove_all(dir);
}

// [SECTION] "Data" ----------------------------------------------------------------------------------------

TEST_F(Pictures, DataNamesItsClassAndPngDataIsRecognisedUnderAnyName)
{
    const rtl::Bytes png = SmallPng()->SaveToBytes();
    // The first three names are resolved by FindGraphicClassByName. The last two find no class and
    // depend on the signature at the start of the data.
    const struct { const char* name; bool png; } cases[] = {
        {"TPNGGraphic", true}, {"TQvLitePng", true}, {"TPngImage", true},
        {"TSomeoneElsesPng", true}, // unknown, but the data is PNG
        {"", true},                  // no name at all, PNG data
    };
    for (const auto& c : cases) {
        TPictureHolder holder;
        // The reader gets the bytes through the form text, so the hook, the "Data" property and
        // the class look-up are all part of the path.
        vcl::ReadComponentFromText(&holder, FormWithData(DataOf(c.name, png)));
        auto* got = dynamic_cast<TPngImage*>(holder.picture.Graphic());
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_EQ(got->Width(), 3);
        // The mask leaves out the top byte, so only the three colour bytes of the marked pixel are
        // compared.
        EXPECT_EQ(uint32_t(got->GetPixels(1, 1)) & 0xFFFFFF, 0x336699u);
    }

    // Unknown class, data that is no PNG: the picture ends up empty.
    TPictureHolder holder;
    // The picture starts with a graphic, so the null at the end proves that reading emptied it.
    holder.picture.SetGraphic(SmallPng().get());
    // Ten bytes are enough for a full comparison with the eight-byte signature, which then fails
    // on its contents and not for want of data.
    vcl::ReadComponentFromText(&holder, FormWithData(DataOf("TSomeoneElsesPng", rtl::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
    EXPECT_EQ(holder.picture.Graphic(), nullptr);
}

TEST_F(Pictures, DataRoundTripsPngAndBitmapThroughTheFormWriter)
{
    TPictureHolder holder;
    holder.SetName(u"Holder");
    holder.picture.SetGraphic(SmallPng().get());
    // The holder has no ancestor here, so DataDiffers answers true simply because there is a
    // graphic, and "Data" is written.
    const String text = vcl::WriteComponentToText(&holder);
    // "TPngImage" in UTF-8 behind its length byte, then the PNG signature.
    EXPECT_NE(text.find(u"Picture.Data = {\r\n    0954506E67496D61676589504E470D0A1A0A"), String::npos) << rtl::StringToUtf8(text);
    TPictureHolder back;
    vcl::ReadComponentFromText(&back, text);
    auto* png = dynamic_cast<TPngImage*>(back.picture.Graphic());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(uint32_t(png->GetPixels(1, 1)) & 0xFFFFFF, 0x336699u);

    vcl::TBitmap bitmap(2, 2);
    bitmap.SetPixelFormat(vcl::pf24bit);
    // With 3 bytes a pixel, byte 5 is the last byte of the second pixel in the lower row, its red
    // part. Using the lower row also shows up rows that come back in the wrong order.
    static_cast<uint8_t*>(bitmap.ScanLine(1))[5] = 200;
    holder.picture.SetGraphic(&bitmap);
    TPictureHolder back2;
    // The bitmap's header passes the size check on the way in, so this also covers the accepted
    // side of CheckBitmapData.
    vcl::ReadComponentFromText(&back2, vcl::WriteComponentToText(&holder));
    auto* bmp = dynamic_cast<vcl::TBitmap*>(back2.picture.Graphic());
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(bmp->ScanLine(1))[5], 200);
}

TEST_F(Pictures, OversizedBitmapDataIsRefusedBeforeAllocating)
{
    // A BMP header that claims 60000 x 60000 pixels, followed by nothing.
    rtl::Bytes bmp(4 + 14 + 40, 0);
    bmp[4] = 'B';
    bmp[5] = 'M';
    // Writes the lowest byte first: 60000 is 0xEA60 and is stored as 60 EA 00 00.
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) bmp[at + i] = uint8_t(v >> (8 * i)); };
    put32(4 + 14, 40);
    // Width and height sit 4 and 8 bytes into the info header, the same places that
    // CheckBitmapData reads. Together they claim 3.6 billion pixels.
    put32(4 + 14 + 4, 60000);
    put32(4 + 14 + 8, 60000);
    bmp[4 + 14 + 12] = 1;
    // At 32 bits a pixel the claimed picture would take 14.4 billion bytes.
    bmp[4 + 14 + 14] = 32;
    TPictureHolder holder;
    holder.picture.SetGraphic(SmallPng().get());
    vcl::TGraphic* before = holder.picture.Graphic();
    EXPECT_THROW(vcl::ReadComponentFromText(&holder, FormWithData(DataOf("TBitmap", bmp))), rtl::Exception);
    // The error leaves ReadData before TakeGraphic, so the picture still holds the graphic it had.
    EXPECT_EQ(holder.picture.Graphic(), before);
}

// [SECTION] "Text" ----------------------------------------------------------------------------------------

TEST_F(Pictures, TextPicturesAreWrittenAsLinesAndReadBack)
{
    TPictureHolder holder;
    holder.SetName(u"Holder");
    TLinesPicture lines;
    lines.Lines = {u"imgname=button.png", u"imgrect=0,0,10,10"};
    holder.picture.SetGraphic(&lines);
    const String text = vcl::WriteComponentToText(&holder);
    EXPECT_NE(text.find(u"Picture.Text = ("), String::npos) << rtl::StringToUtf8(text);
    // Writing must return after "Text"; a second copy as binary data would show up here.
    EXPECT_EQ(text.find(u"Picture.Data"), String::npos);

    TPictureHolder back;
    // Starting from a PNG sends the reader down the path that makes a new graphic of the text
    // class, instead of reading into an existing one.
    back.picture.SetGraphic(SmallPng().get());
    vcl::ReadComponentFromText(&back, text);
    auto* got = dynamic_cast<TLinesPicture*>(back.picture.Graphic());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Lines, lines.Lines);

    // A failing text keeps the picture and says where the failure came from.
    back.picture.SetGraphic(SmallPng().get());
    // Remembered to compare afterwards: the lines are read into a separate new graphic, which is
    // dropped when the read fails.
    vcl::TGraphic* png = back.picture.Graphic();
    // The only line is the marker on which TLinesPicture throws.
    const String bad = u"object Holder: TPictureHolder\r\n  Picture.Text = (\r\n    'bad')\r\nend\r\n";
    try {
        vcl::ReadComponentFromText(&back, bad);
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        // Searches for the part that ReadText builds, so other text around it in the message does
        // not matter.
        EXPECT_NE(e.Message().find(u"qvg:damaged line"), String::npos) << rtl::StringToUtf8(e.Message());
    }
    EXPECT_EQ(back.picture.Graphic(), png);
}

TEST_F(Pictures, LoadQvgByImgNameTakesThePictureOfThatName)
{
    vcl::TPicture picture;
    // SetUp registered the text class with an empty CreateByName; the class itself is there, yet a
    // name cannot be turned into a picture.
    EXPECT_THROW(qv::LoadQvgByImgName(picture, u"button.png"), vcl::EInvalidGraphic); // no resolver yet
    // Registering again replaces the entry from SetUp, this time with a function that makes a
    // picture from a name.
    qv::RegisterTextPictureClass({TLinesPicture::StaticClassInfo(), [] { return static_cast<vcl::TGraphic*>(new TLinesPicture()); },
                                  [](const String& name) {
                                      auto* g = new TLinesPicture();
                                      // The name is kept in the line, so the check below can tell
                                      // that it reached the function unchanged.
                                      g->Lines = {u"imgname=" + name};
                                      return static_cast<vcl::TGraphic*>(g);
                                  }});
    int changes = 0;
    picture.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    qv::LoadQvgByImgName(picture, u"button.png");
    auto* got = dynamic_cast<TLinesPicture*>(picture.Graphic());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Lines, std::vector<String>{u"imgname=button.png"});
    // One change for the whole call, since the graphic is complete before the picture takes it.
    EXPECT_EQ(changes, 1);
}

TEST(DebugDraw, PicturesAndHandlesReachTheScreen)
{
    // The screen DC of this platform is one pixel that every screen DC shares: what is drawn at
    // (0, 0) can be read back through another one.
    backend::InstallHeadlessBackend();
    qv::TPngImagePtr png(TPngImage::CreateBlank(2, 8, 3, 2));
    png->FillRect(win::RECT{0, 0, 3, 2}, 0xFFFF0000u); // red: B, G, R, A = 00 00 FF FF
    qv::DebugDrawToScreen(png.get(), nullptr, 0, 0);
    win::HDC screen = win::GetDC(nullptr);
    // GetPixel gives a COLORREF with red in the lowest byte, so the red that was filled in as
    // 0xFFFF0000 reads as 0x0000FF.
    EXPECT_EQ(win::GetPixel(screen, 0, 0), 0x0000FFu);
    // A memory DC: its clip box copied.
    vcl::TBitmap bmp(2, 2);
    bmp.Canvas()->Brush()->SetColor(0x00FF00);
    bmp.Canvas()->FillRect(win::RECT{0, 0, 2, 2});
    qv::DebugDrawDCToScreen(bmp.Canvas()->Handle(), 0, 0);
    EXPECT_EQ(win::GetPixel(screen, 0, 0), 0x00FF00u);
    // A bitmap handle.
    bmp.Canvas()->Brush()->SetColor(0xFF0000);
    bmp.Canvas()->FillRect(win::RECT{0, 0, 2, 2});
    qv::DebugDrawToScreen(nullptr, bmp.Handle(), 0, 0);
    // In a COLORREF the high colour byte is blue, so this is the blue just set on the brush; the
    // change from green shows that the bitmap handle was drawn.
    EXPECT_EQ(win::GetPixel(screen, 0, 0), 0xFF0000u);
    qv::DebugDrawToScreen(nullptr, nullptr, 0, 0); // nothing to draw: nothing happens
    qv::DebugDrawToScreen(nullptr, reinterpret_cast<void*>(uintptr_t(0x1234)), 0, 0); // no handle it knows
    // Still the blue of the bitmap: neither the empty call nor the unknown handle changed the
    // screen.
    EXPECT_EQ(win::GetPixel(screen, 0, 0), 0xFF0000u);
    win::ReleaseDC(nullptr, screen);
    win::SetDisplayBackend(nullptr);
}

// [SECTION] start-up ----------------------------------------------------------------------------------------

std::vector<int> g_calls;

TEST(ImageLibrary, StartsInSlotOrderAndStopsInReverse)
{
    // The steps are filled out of order, as 14, 3 and 18, the places of their slots counted from
    // 1, and must run as 3, 14, 18. A negative number marks the stop. This pair also replaces the
    // built-in routines of the ColourRegistry slot. Start routines are plain function pointers and
    // cannot capture, hence the list outside the test.
    qv::SetImageStartStep(qv::TImageStartStep::ColourRegistry, [] { g_calls.push_back(14); }, [] { g_calls.push_back(-14); });
    qv::SetImageStartStep(qv::TImageStartStep::TickCount, [] { g_calls.push_back(3); }, [] { g_calls.push_back(-3); });
    qv::SetImageStartStep(qv::TImageStartStep::QvgFormat, [] { g_calls.push_back(18); }, [] { g_calls.push_back(-18); });
    ASSERT_TRUE(qv::InitializeImageLibrary());
    EXPECT_TRUE(qv::ImageLibraryStarted());
    EXPECT_FALSE(qv::InitializeImageLibrary());
    // Refused although it would only empty the slot: start-up has run and the slots are fixed.
    EXPECT_FALSE(qv::SetImageStartStep(qv::TImageStartStep::TickCount, nullptr, nullptr));
    EXPECT_EQ(g_calls, (std::vector<int>{3, 14, 18}));
    // Pictures now load through the library's hooks and "png" means TPngImage.
    EXPECT_EQ(qv::FindGraphicClassByExt(u"png"), TPngImage::StaticClassInfo());
    EXPECT_EQ(qv::FindGraphicClassByExt(u"JPG"), qv::TJpegImage::StaticClassInfo());
    EXPECT_EQ(qv::FindGraphicClassByExt(u"jpeg"), qv::TJpegImage::StaticClassInfo());
    // The Redirections step installed the hooks during start-up, so a second install is turned
    // down.
    EXPECT_FALSE(qv::InstallPictureHooks()); // already in place
    EXPECT_NE(vcl::TPicture::Hooks().DefineProperties, nullptr);

    qv::FinalizeImageLibrary();
    // The first three entries are unchanged, so no start routine ran twice, and the stops mirror
    // them.
    EXPECT_EQ(g_calls, (std::vector<int>{3, 14, 18, -18, -14, -3}));
    EXPECT_FALSE(qv::ImageLibraryStarted());
    // RemovePictureHooks put back the hooks from before start-up, and that slot was empty then.
    EXPECT_EQ(vcl::TPicture::Hooks().DefineProperties, nullptr);
    // Looks at the class library's own list, since UnregisterGraphicClass has to clear the class
    // there as well as in the registry.
    for (const auto& f : vcl::TPicture::FileFormats()) EXPECT_NE(f.GraphicClass, TPngImage::StaticClassInfo());
}

TEST(ImageLibrary, SkinUnitsStartInTheirOrderAroundTheImageLibrary)
{
    // Static, so the lambdas below can use it without a capture and still convert to plain
    // function pointers.
    static std::vector<int> calls;
    qv::SetSkinUnitStartup(qv::TSkinUnit::Hint, [] { calls.push_back(6); }, [] { calls.push_back(-6); });
    qv::SetSkinUnitStartup(qv::TSkinUnit::Ini, [] { calls.push_back(1); }, [] { calls.push_back(-1); });
    // The store notes whether the image library was running around it: 4 and -4 if so, 40 and -40
    // if not.
    qv::SetSkinUnitStartup(qv::TSkinUnit::SkinStore, [] { calls.push_back(qv::ImageLibraryStarted() ? 4 : 40); },
                           [] { calls.push_back(qv::ImageLibraryStarted() ? -4 : -40); });
    // Slots can be filled only before the image library has ever started.
    const bool imageFresh = qv::SetImageStartStep(qv::TImageStartStep::ColourMerge, nullptr, nullptr);
    ASSERT_TRUE(qv::InitializeSkinUnits());
    EXPECT_FALSE(qv::InitializeSkinUnits());
    // Only three units were given routines that record a call; the image unit runs between them
    // without leaving an entry.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[2], 6);
    qv::FinalizeSkinUnits();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3], -6);
    EXPECT_EQ(calls[5], -1);
    // After the other ImageLibrary test in the same process the library is already finished and
    // cannot start again, so the store records 40 and -40. The position of its entries is then
    // left unchecked.
    if (imageFresh) { // alone in its process: the store starts after the image library and stops before it
        EXPECT_EQ(calls[1], 4);
        EXPECT_EQ(calls[4], -4);
    }
    // Holds in both cases: the library was either stopped by its unit just now or had finished
    // earlier.
    EXPECT_FALSE(qv::ImageLibraryStarted());
}

} // namespace
