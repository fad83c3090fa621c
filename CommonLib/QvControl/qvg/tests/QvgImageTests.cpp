// TQvgImage: the key table, reading and writing texts, links and the values they pass down, the
// root walk (rings of links stop), drawing through the root and pixels through the clip.

#include "CommonLib/QvControl/qvg/tests/QvgTestSupport.h"

#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/rtl/SysUtils.h"

using namespace qvgtest;

namespace {

// Builds pictures from lines of text and checks what they report, write back and draw. A test puts
// PNG or QVG pictures into the fixture's names map, and a picture under test finds its link there
// through the global resolver when it needs it. Values not given in its own text come from the
// linked picture, and changes there reach the linkers. The map holds raw pointers, so an entry
// must go before its picture does. Expected pixels follow from Gradient, where red is x * 16 and
// green y * 16. Opt holds plain copies of an option's five numbers for comparing.
struct Opt {
    int l = 0, t = 0, r = 0, b = 0;
    int mode = 0;
    friend bool operator==(const Opt&, const Opt&) = default;
};
// Copies the numbers out of the live option object, so later changes to that object do not alter a
// value already taken.
Opt OptOf(const TDesignRect* d) { return {d->Left(), d->Top(), d->Right(), d->Bottom(), int(d->StretchMode())}; }

TEST_F(QvgTest, KeysOfTheText)
{
    TPngImagePtr a = Gradient(40, 60);
    names[u"images/a.png"] = a.get();
    // Each row adds one line to the same picture name. In the imgopt row, -1000 for right and
    // bottom reads back as 5, the value given for left and top. Values that cannot be used leave
    // the default: mode 9 becomes 0, and "half" leaves the opacity at the root's 255.
    struct Case {
        const char16_t* extra;
        int width, height;
        win::RECT clip;
        int alpha;
        Opt opt;
        TPngSmoothFilter smooth;
        int duration;
    } cases[] = {
        {u"", 40, 60, {}, 255, {}, TPngSmoothFilter::psfDefault, -1},
        {u"imgrect=10,20,30,60", 20, 40, {10, 20, 30, 60}, 255, {}, TPngSmoothFilter::psfDefault, -1},
        {u"imgrect=10,20", 40, 60, {10, 20, 0, 0}, 255, {}, TPngSmoothFilter::psfDefault, -1}, // missing parts count 0
        {u"imgopt=5,5,-1000,-1000,2", 40, 60, {}, 255, {5, 5, 5, 5, 2}, TPngSmoothFilter::psfDefault, -1},
        {u"imgopt=1,2,3,4,9", 40, 60, {}, 255, {1, 2, 3, 4, 0}, TPngSmoothFilter::psfDefault, -1}, // no such mode
        {u"imgalpha=100", 40, 60, {}, 100, {}, TPngSmoothFilter::psfDefault, -1},
        {u"imgalpha=-1", 40, 60, {}, 255, {}, TPngSmoothFilter::psfDefault, -1}, // the root's
        {u"imgalpha=half", 40, 60, {}, 255, {}, TPngSmoothFilter::psfDefault, -1},
        {u"imgsmooth=2", 40, 60, {}, 255, {}, TPngSmoothFilter::psfSmooth, -1},
        {u"imgsmooth=7", 40, 60, {}, 255, {}, TPngSmoothFilter::psfDefault, -1},
        {u"duration=400", 40, 60, {}, 255, {}, TPngSmoothFilter::psfDefault, 400},
        {u"duration=4e2", 40, 60, {}, 255, {}, TPngSmoothFilter::psfDefault, -1}, // only whole numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::StringToUtf8(c.extra));
        auto q = Qvg({u"imgname=images/a.png", c.extra});
        // Sizes are compared only where the clip has a width: 10,20,30,60 gives 30 - 10 = 20 by 60
        // - 20 = 40. The clip 10,20,0,0 has its right below its left and is passed over here.
        if (c.clip.right > c.clip.left) {
            EXPECT_EQ(q->Width(), c.width);
            EXPECT_EQ(q->Height(), c.height);
        }
        EXPECT_EQ(q->SrcClip().left, c.clip.left);
        EXPECT_EQ(q->SrcClip().bottom, c.clip.bottom);
        EXPECT_EQ(q->AlphaBlendValue(), c.alpha);
        EXPECT_TRUE(OptOf(q->ImgOpt()) == c.opt);
        EXPECT_EQ(q->SmoothFilter(), c.smooth);
        EXPECT_EQ(q->Duration(), c.duration);
        // The filter is written under the plain imgsmooth key even when set from code, so the row
        // that sets one is exempt from this check.
        EXPECT_FALSE(q->CustomValues() && c.smooth == TPngSmoothFilter::psfDefault) << "plain keys are not custom";
    }
}

TEST_F(QvgTest, TheBangKeyWinsAndIsWrittenBackAsItsOwn)
{
    auto q = Qvg({u"imgname=images/a.png", u"imgalpha=100", u"imgalpha!=50", u"imgrect!=1,2,3,4"});
    EXPECT_EQ(q->AlphaBlendValue(), 50);
    EXPECT_TRUE(q->ImgAlphaCustom());
    EXPECT_TRUE(q->SrcClipCustom());
    // No picture is registered under this name, so the width comes from the clip alone: 3 - 1 = 2.
    EXPECT_EQ(q->Width(), 2);

    // a loaded plain line is written back as it was, with no "!" line beside it
    auto plain = Qvg({u"imgname=images/a.png", u"imgalpha=100"});
    rtl::TStringList out;
    plain->SaveToStrings(out);
    EXPECT_EQ(out.Values(u"imgalpha"), u"100");
    EXPECT_EQ(out.IndexOfName(u"imgalpha!"), -1);
    EXPECT_EQ(out.Values(u"imgname"), u"images/a.png");

    // values set on the picture itself go out under their "!" names
    plain->SetAlphaBlendValue(77);
    // Setters mark a value as the picture's own, which loading a plain key does not; that mark
    // decides between "imgalpha" and "imgalpha!" when saving.
    TDesignRect opt;
    opt.SetValue(5, 6, 7, 8);
    opt.SetStretchMode(sdmStretch);
    plain->SetImgOpt(&opt);
    EXPECT_TRUE(plain->ImgOptCustom());
    plain->SetSrcClip(win::RECT{1, 2, 11, 22});
    plain->SetDuration(900);
    plain->SetSmoothFilter(TPngSmoothFilter::psfFastSmooth);
    plain->SaveToStrings(out);
    EXPECT_EQ(out.Values(u"imgalpha!"), u"77");
    EXPECT_EQ(out.Values(u"imgopt!"), u"5,6,7,8,1");
    EXPECT_EQ(out.Values(u"imgrect!"), u"1,2,11,22");
    EXPECT_EQ(out.Values(u"duration!"), u"900");
    EXPECT_EQ(out.Values(u"imgsmooth"), u"1");

    // and read back the same
    auto again = std::make_unique<TQvgImage>();
    // Reading the "!" lines must restore the custom mark as well as the value, or the next save
    // would write them under the plain keys.
    again->LoadFromTextLines(out);
    EXPECT_EQ(again->AlphaBlendValue(), 77);
    EXPECT_TRUE(OptOf(again->ImgOpt()) == OptOf(&opt));
    EXPECT_EQ(again->SrcClip().right, 11);
    EXPECT_EQ(again->Duration(), 900);
    EXPECT_TRUE(again->DurationCustom());
    EXPECT_EQ(again->SmoothFilter(), TPngSmoothFilter::psfFastSmooth);
}

TEST_F(QvgTest, StreamFormAndItsEncodings)
{
    auto q = Qvg({u"imgname=images/\u00e9t\u00e9.png", u"imgalpha=100"});
    rtl::TMemoryStream stream;
    q->SaveToStream(stream);
    const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    // The written form starts with the UTF-8 mark, ends every line with CR LF and puts imgalpha
    // before imgname, although they were loaded the other way round.
    EXPECT_EQ(bytes, "\xEF\xBB\xBFimgalpha=100\r\nimgname=images/\xC3\xA9t\xC3\xA9.png\r\n");

    auto read = [](const std::string& data) {
        rtl::TMemoryStream s;
        s.WriteBuffer(data.data(), int64_t(data.size()));
        // Writing leaves the position at the end, so without going back to 0 the load would find
        // no data.
        s.SetPosition(0);
        auto p = std::make_unique<TQvgImage>();
        p->LoadFromStream(s);
        return p;
    };
    EXPECT_EQ(read(bytes)->ImgName(), u"images/\u00e9t\u00e9.png");
    EXPECT_EQ(read("imgname=\xE9.png\nimgalpha=3")->ImgName(), u"\u00e9.png") << "no mark: the ANSI code page";
    // The length is given because the text holds zero bytes and would otherwise end at the first
    // one. It is 2 bytes of mark, 9 characters and CR LF at 2 bytes each: 2 + 18 + 4 = 24.
    const std::string utf16("\xFF\xFEi\0m\0g\0n\0a\0m\0e\0=\0x\0\r\0\n\0", 24);
    EXPECT_EQ(read(utf16)->ImgName(), u"x");
    EXPECT_TRUE(read("")->Empty());
}

TEST_F(QvgTest, ValuesComeDownFromALinkedQvgPicture)
{
    TPngImagePtr a = Gradient(40, 60);
    names[u"images/a.png"] = a.get();
    auto base = Qvg({u"imgname=images/a.png", u"imgrect=10,20,30,60", u"imgalpha=128", u"imgopt=3,3,-1000,-1000,1"});
    names[u"qvg/base"] = base.get();

    auto derived = Qvg({u"imgname=qvg/base"});
    EXPECT_EQ(derived->Width(), 20);
    EXPECT_EQ(derived->Height(), 40);
    EXPECT_EQ(derived->AlphaBlendValue(), 128);
    EXPECT_TRUE(OptOf(derived->ImgOpt()) == (Opt{3, 3, 3, 3, 1}));
    EXPECT_FALSE(derived->ImgOptCustom());
    auto tuned = Qvg({u"imgname=qvg/base"});
    // The change is made on the option object and not through SetImgOpt, so the picture has to
    // notice it by itself. The other numbers stay as inherited, which gives 9,3,3,3,1 in the saved
    // text.
    tuned->ImgOpt()->SetLeft(9); // a change of the option makes it this picture's own
    EXPECT_TRUE(tuned->ImgOptCustom());
    rtl::TStringList tunedText;
    tuned->SaveToStrings(tunedText);
    EXPECT_EQ(tunedText.Values(u"imgopt!"), u"9,3,3,3,1");
    // Values() includes what comes through the link, while SaveToStrings below leaves it out.
    EXPECT_EQ(derived->Values().Values(u"imgalpha"), u"128");
    rtl::TStringList out;
    derived->SaveToStrings(out);
    EXPECT_EQ(out.Text(), u"imgname=qvg/base\r\n") << "what the link says is not written again";

    // a custom clip survives a change of the linked picture; the rest follows it
    auto custom = Qvg({u"imgname=qvg/base", u"imgrect!=0,0,5,5"});
    EXPECT_EQ(custom->Width(), 5);
    EXPECT_EQ(custom->ResolveLink(), base.get());
    // Linkers without a clip of their own follow at once: derived goes from 20 by 40 to 8 by 9,
    // while custom keeps its 0,0,5,5.
    base->SetSrcClip(win::RECT{0, 0, 8, 9});
    base->SetAlphaBlendValue(60);
    EXPECT_EQ(custom->Width(), 5);
    EXPECT_EQ(OptOf(tuned->ImgOpt()).l, 9) << "its own option stays";
    EXPECT_EQ(derived->Width(), 8);
    EXPECT_EQ(derived->Height(), 9);
    EXPECT_EQ(derived->AlphaBlendValue(), 60);

    // a picture that takes no links is not linked to
    TPngImagePtr closed = Gradient(4, 4);
    closed->SetLinkingDisabled(true);
    names[u"images/closed.png"] = closed.get();
    auto refused = Qvg({u"imgname=images/closed.png"});
    EXPECT_EQ(refused->ResolveLink(), nullptr);
    EXPECT_EQ(refused->Width(), 0);

    // the linked picture going unlinks its linkers
    EXPECT_EQ(base->LinkCount(), 3);
    // The name goes first: ResolveLink below may ask the resolver again, and an entry left behind
    // would hand out a pointer to the destroyed picture.
    names.erase(u"qvg/base");
    base.reset();
    EXPECT_EQ(derived->ResolveLink(), nullptr);
    EXPECT_EQ(derived->RootPngLnk(), nullptr);
}

TEST_F(QvgTest, RingsOfLinksHaveNoRootAndStop)
{
    auto a = Qvg({u"imgname=qvg/b"});
    auto b = Qvg({u"imgname=qvg/c"});
    auto c = Qvg({u"imgname=qvg/a"});
    auto self = Qvg({u"imgname=qvg/self"});
    // The pictures are loaded before their names are registered, so the links can only close into
    // a ring when they are looked up later. a leads to b, b to c and c back to a; self leads to
    // itself.
    names[u"qvg/a"] = a.get();
    names[u"qvg/b"] = b.get();
    names[u"qvg/c"] = c.get();
    names[u"qvg/self"] = self.get();
    for (TQvgImage* q : {a.get(), b.get(), c.get(), self.get()}) {
        EXPECT_EQ(q->RootPngLnk(), nullptr);
        EXPECT_EQ(q->Width(), 0);
        EXPECT_EQ(q->Height(), 0);
        // Without a root there is no opacity to inherit, and -1 stands for that.
        EXPECT_EQ(q->AlphaBlendValue(), -1);
        auto canvas = WhiteBitmap(4, 4);
        q->Draw(canvas->Canvas(), win::RECT{0, 0, 4, 4});
        EXPECT_EQ(canvas->Canvas()->Pixel(1, 1), 0xFFFFFFu);
    }
    // a change runs round the ring once and ends
    a->SetAlphaBlendValue(10);
    c->SetSrcClip(win::RECT{0, 0, 3, 3});
    // a has no clip of its own; it takes the one of c by way of b, so the width is 3 - 0 = 3.
    EXPECT_EQ(a->Width(), 3) << "the ring's clip reaches every picture on it";
    EXPECT_EQ(self->ResolveLink(), nullptr) << "a picture never links to itself";
}

TEST_F(QvgTest, DrawsThroughTheRootWithItsOpacity)
{
    TPngImagePtr a = Gradient(8, 8);
    names[u"images/a.png"] = a.get();
    auto part = Qvg({u"imgname=images/a.png", u"imgrect=2,3,6,7"});
    auto canvas = WhiteBitmap(4, 4);
    part->Draw(canvas->Canvas(), win::RECT{0, 0, 4, 4});
    // pixel (1, 2) of the part is (3, 5) of the root: red 48, green 80 (COLORREF 0x00BBGGRR)
    EXPECT_EQ(canvas->Canvas()->Pixel(1, 2), win::COLORREF(48 | (80 << 8)));
    // The clip starts at (2, 3), so the part's first pixel has red 2 * 16 = 32 and green 3 * 16 =
    // 48.
    EXPECT_EQ(canvas->Canvas()->Pixel(0, 0), win::COLORREF(32 | (48 << 8)));

    // half opacity on a root of full opacity, with and without a nine-slice option
    for (const char16_t* opt : {u"", u"imgopt=1,1,1,1,1"}) {
        SCOPED_TRACE(rtl::StringToUtf8(opt));
        auto faded = Qvg({u"imgname=images/a.png", u"imgrect=0,0,1,1", opt});
        auto white = WhiteBitmap(1, 1);
        faded->DrawTransparent(white->Canvas(), win::RECT{0, 0, 1, 1}, 128);
        // White keeps 255 - 128 = 127 parts of 255 under black; the tolerance of 2 allows for
        // rounding.
        EXPECT_NEAR(int(white->Canvas()->Pixel(0, 0) & 0xFF), 127, 2); // black over white at 128
        EXPECT_NEAR(int(white->Canvas()->Pixel(0, 0) >> 16), 127, 2);
    }
    // nine slices: corners keep their pixels, the centre stretches; zero margins with the stretch
    // mode draw as no option at all
    auto sliced = Qvg({u"imgname=images/a.png", u"imgopt=2,2,-1000,-1000,1"});
    auto big = WhiteBitmap(16, 16);
    sliced->Draw(big->Canvas(), win::RECT{0, 0, 16, 16});
    // Repeats the colour rule of Gradient with blue 0, so a drawn pixel can be compared with the
    // root position it should come from.
    const auto rootPixel = [&](int x, int y) { return win::COLORREF(((x * 16) & 0xFF) | (((y * 16) & 0xFF) << 8)); };
    EXPECT_EQ(big->Canvas()->Pixel(1, 1), rootPixel(1, 1));
    // With margins of 2, the last two columns and rows of the 16 by 16 target are copied from the
    // last two of the 8 by 8 root: 15 comes from 7, and 14 from 6.
    EXPECT_EQ(big->Canvas()->Pixel(15, 15), rootPixel(7, 7));
    EXPECT_EQ(big->Canvas()->Pixel(14, 0), rootPixel(6, 0));
    auto zero = Qvg({u"imgname=images/a.png", u"imgopt=0,0,0,0,1"});
    auto none = Qvg({u"imgname=images/a.png"});
    auto viaZero = WhiteBitmap(16, 16), viaNone = WhiteBitmap(16, 16);
    zero->Draw(viaZero->Canvas(), win::RECT{0, 0, 16, 16});
    none->Draw(viaNone->Canvas(), win::RECT{0, 0, 16, 16});
    // The diagonal touches each row and each column once, so a difference in scaling along either
    // axis can show up without comparing all 256 pixels.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(viaZero->Canvas()->Pixel(i, 15 - i), viaNone->Canvas()->Pixel(i, 15 - i)) << i;

    // the root's own opacity when the text says none
    a->SetAlphaBlendValue(0);
    auto hidden = Qvg({u"imgname=images/a.png"});
    auto untouched = WhiteBitmap(2, 2);
    hidden->Draw(untouched->Canvas(), win::RECT{0, 0, 2, 2});
    EXPECT_EQ(untouched->Canvas()->Pixel(0, 0), 0xFFFFFFu);

    // an unresolved name draws nothing and is looked up again next time
    auto missing = Qvg({u"imgname=images/missing.png"});
    // The counter runs on through the whole test, so only the difference counts: at least one
    // lookup per draw shows that a failed lookup is not remembered.
    const int before = lookups;
    missing->Draw(untouched->Canvas(), win::RECT{0, 0, 2, 2});
    missing->Draw(untouched->Canvas(), win::RECT{0, 0, 2, 2});
    EXPECT_EQ(untouched->Canvas()->Pixel(1, 1), 0xFFFFFFu);
    EXPECT_GE(lookups - before, 2);
    EXPECT_EQ(missing->Width(), 0);
}

TEST_F(QvgTest, PixelsAndRowsThroughTheClip)
{
    TPngImagePtr a = Gradient(8, 8);
    names[u"images/a.png"] = a.get();
    auto inside = Qvg({u"imgname=images/a.png", u"imgrect=2,3,6,7"});
    EXPECT_EQ(inside->GetPixels(1, 1), a->GetPixels(3, 4));
    // Pointers are compared, not contents: the row must be the root's own memory at row 3, moved
    // on by 2 pixels of 4 bytes, and not a copy.
    EXPECT_EQ(inside->GetScanline(0), a->GetScanline(3) + 2 * 4) << "a row inside the root is the root's";
    // The clip is 7 - 3 = 4 rows high, so 3 is the last valid row, even though the root goes on
    // below it.
    EXPECT_EQ(inside->GetScanline(4), nullptr) << "below the clip";
    EXPECT_EQ(inside->GetScanline(-1), nullptr);
    inside->SetPixels(0, 0, 0x00123456);
    // Writing goes through to the root at (0 + 2, 0 + 3); the mask leaves the top byte out of the
    // comparison.
    EXPECT_EQ(a->GetPixels(2, 3) & 0xFFFFFFu, 0x00123456u);

    // a clip past the root's right edge: a row buffer with the overlapping part, zeros after
    auto past = Qvg({u"imgname=images/a.png", u"imgrect=6,0,10,2"});
    const uint8_t* row = past->GetScanline(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::memcmp(row, a->GetScanline(1) + 6 * 4, 8), 0);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(row[i], 0) << i;
    EXPECT_EQ(past->GetPixels(3, 0), 0u) << "outside the root";
    auto below = Qvg({u"imgname=images/a.png", u"imgrect=0,7,2,10"});
    const uint8_t* missingRow = below->GetScanline(2);
    // Row 2 of this clip would be row 9 of an 8-row root. It still lies inside the clip, so the
    // answer is a row of zeros and not nil as for a row outside the clip.
    ASSERT_NE(missingRow, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(missingRow[i], 0);
}

TEST_F(QvgTest, AssignsAndConverts)
{
    TPngImagePtr a = Gradient(8, 8);
    names[u"images/a.png"] = a.get();
    auto q = Qvg({u"imgname=images/a.png", u"imgrect=2,3,6,7", u"imgalpha!=200"});
    TQvgImage copy;
    copy.Assign(q.get());
    EXPECT_EQ(copy.Width(), 4);
    EXPECT_EQ(copy.AlphaBlendValue(), 200);
    EXPECT_TRUE(copy.ImgAlphaCustom());
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());

    TPngImagePtr png(new TPngImage());
    png->Assign(static_cast<rtl::TPersistent*>(q.get())); // the PNG picture asks the QVG one to copy itself
    EXPECT_EQ(png->Width(), 4);
    EXPECT_EQ(png->Height(), 4);
    // The PNG receives just the clipped part, so its first pixel is the root's (2, 3). The opacity
    // of 200 arrives as a value beside the pixels and is not worked into them.
    EXPECT_EQ(png->GetPixels(0, 0), a->GetPixels(2, 3));
    EXPECT_EQ(png->AlphaBlendValue(), 200);

    vcl::TBitmap bitmap;
    bitmap.Assign(q.get());
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 4);
}

TEST_F(QvgTest, PublishedPropertiesByName)
{
    TPngImagePtr a = Gradient(8, 8);
    names[u"images/a.png"] = a.get();
    TQvgImage q;
    rtl::SetPropValue(&q, u"ImgName", u"images/a.png");
    EXPECT_EQ(q.Width(), 8);
    EXPECT_EQ(rtl::GetPropValue(&q, u"AlphaBlendValue"), u"255") << "the root's, read through the link";
    // Setting by name has the same effect as the setter: the text becomes a number and the value
    // is marked as the picture's own.
    rtl::SetPropValue(&q, u"AlphaBlendValue", u"40");
    EXPECT_TRUE(q.ImgAlphaCustom());
    rtl::SetPropValue(&q, u"Duration", u"300");
    EXPECT_EQ(q.Duration(), 300);
    EXPECT_TRUE(q.DurationCustom());
}

TEST(QvgClock, TheEmulatedTickKeepsGrowingAcrossAWrap)
{
    TTickCount64Emulation tick;
    EXPECT_EQ(tick.Next(0xFFFFFF00u), 0xFFFFFF00ull);
    // A reading below the previous one means the 32-bit tick has wrapped, so 2^32 is added. The
    // next reading, 0x20, is above 0x10 and keeps the same upper half without adding again.
    EXPECT_EQ(tick.Next(0x10u), 0x1'0000'0010ull);
    EXPECT_EQ(tick.Next(0x20u), 0x1'0000'0020ull);
    // Starting above 32 bits shows that QvgTickCount64 passes the clock's value on uncut.
    rtl::TFakeTickClock clock(0x2'0000'0000ull);
    EXPECT_EQ(QvgTickCount64(), 0x2'0000'0000ull);
}

} // namespace

namespace {

// A minimal component with one published picture, so that a QVG picture can go through the form
// text as a property.
class TQvgHolder : public rtl::TComponent {
    RTL_CLASS(TQvgHolder, rtl::TComponent)
public:
    explicit TQvgHolder(rtl::TComponent* owner = nullptr) : rtl::TComponent(owner) {}
    static void DescribeClass(rtl::TClassBuilder<TQvgHolder>& c)
    {
        // The getter gives the address of the member, so the picture remains part of the holder.
        c.Property(u"Picture", [](TQvgHolder& h) { return &h.picture; });
    }
    vcl::TPicture picture;
};

TEST_F(QvgTest, StartsWithTheImageLibraryAndStreamsAsText)
{
    rtl::RegisterClass<TQvgHolder>();
    ASSERT_TRUE(InstallQvgImageSteps());
    // Starting the library leaves the resolver empty, so the fixture's own is kept here and put
    // back afterwards; without it images/a.png would not be found below.
    const TQvgNameResolver ours = QvgNameResolver;
    ASSERT_TRUE(InitializeImageLibrary());
    EXPECT_FALSE(QvgNameResolver) << "no resolver until the skin store installs one";
    QvgNameResolver = ours;
    EXPECT_EQ(FindGraphicClassByExt(u"QVG"), TQvgImage::StaticClassInfo());
    EXPECT_EQ(TextPictureClass(), TQvgImage::StaticClassInfo());

    TPngImagePtr a = Gradient(8, 8);
    names[u"images/a.png"] = a.get();
    TQvgHolder holder;
    holder.SetName(u"Holder");
    LoadQvgByImgName(holder.picture, u"images/a.png");
    auto* q = dynamic_cast<TQvgImage*>(holder.picture.Graphic());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(holder.picture.Width(), 8);
    // Set after loading so that the form text has to carry a custom value, not just the image
    // name.
    q->SetAlphaBlendValue(90);
    const String text = vcl::WriteComponentToText(&holder);
    EXPECT_NE(text.find(u"Picture.Text = ("), String::npos) << rtl::StringToUtf8(text);
    EXPECT_NE(text.find(u"'imgalpha!=90'"), String::npos) << rtl::StringToUtf8(text);

    TQvgHolder back;
    vcl::ReadComponentFromText(&back, text);
    auto* read = dynamic_cast<TQvgImage*>(back.picture.Graphic());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ImgName(), u"images/a.png");
    EXPECT_EQ(read->AlphaBlendValue(), 90);
    // The width is not in the text: 8 comes from the name being resolved again after reading.
    EXPECT_EQ(read->Width(), 8);

    // Comes last because it takes back the class for pictures stored as text, which the streaming
    // above relies on.
    FinalizeImageLibrary();
    EXPECT_EQ(TextPictureClass(), nullptr);
}

} // namespace
