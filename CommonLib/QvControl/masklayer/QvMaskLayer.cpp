// The mask layer: counted Show and Hide, the snapshot with its gray and blur, the mouse relays
// of the mask picture and the auto-hide thread.

#include "CommonLib/QvControl/masklayer/QvMaskLayer.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {
// Keeps the low 32 bits of the clock. Callers subtract two ticks as uint32_t, so an interval stays
// right across the wrap: from 0xFFFFFFF0 to 0x00000010 gives 32 ms.
uint32_t Tick32() { return uint32_t(rtl::GetTickCount64()); }
} // namespace

// [SECTION] auto-hide thread -------------------------------------------------------------------
// The time counts from the Show that made the thread, not from when the thread got going.
TAutoHideThread::TAutoHideThread(TQvMaskLayer* AOwner) : FOwner(AOwner), FStart(Tick32()) {}

TAutoHideThread::~TAutoHideThread()
{
    // Set before the wait; otherwise WaitFor would last until the auto-hide time had run out.
    FClose = true;
    if (Started()) WaitFor(); // serves a Hide already handed to the main thread
}

void TAutoHideThread::Execute()
{
    while (!FClose && uint32_t(Tick32() - FStart) < FOwner->FAutoHide) rtl::Sleep(10);
    // The loop ends on the time or on FClose, and a closing thread must not hide. If FClose is set
    // just after this test, the Hide is still handed over and the destructor's WaitFor covers it.
    if (FClose) return;
    TQvMaskLayer* owner = FOwner;
    // This is a counted Hide like a caller's: after Show, Show it takes the count from 2 to 1 and
    // the mask stays up.
    Synchronize([owner] { owner->Hide(); });
}

// [SECTION] life ---------------------------------------------------------------------------------
TQvMaskLayer::TQvMaskLayer(rtl::TComponent* AOwner) : TComponent(AOwner)
{
    FAllSkin = std::make_unique<TQvSkinClass>(this);
    SetDefaultHostForm();
    // The panel and both images are owned by this component but get a parent only in Show, when
    // the host form is known.
    FMaskPanel = new vcl::TPanel(this);
    FMaskPanel->SetVisible(false);
    FMaskPanel->SetAlign(vcl::alNone);
    FMaskPanel->SetColor(vcl::clBlack);
    FMaskPanel->SetBevelInner(vcl::bvNone);
    FMaskPanel->SetBevelOuter(vcl::bvNone);
    FMaskPanel->SetShowCaption(false);
    FMaskPanel->SetDoubleBuffered(true);
    FMaskPanel->SetParentBackground(false);
    FMaskPanel->SetParentColor(false);
    FMaskImgBG = new vcl::TImage(this);
    FMaskImgBG->SetAlign(vcl::alClient);
    FMaskImgBG->SetStretch(true);
    FMaskImgFG = new vcl::TImage(this);
    FMaskImgFG->SetAlign(vcl::alClient);
    FMaskImgFG->SetStretch(true);
    // The relays hang on the front picture alone. In mmNone and mmGray it is hidden, so a click on
    // the mask raises no event there and HideOnClick has no effect.
    FMaskImgFG->OnClick = rtl::Bind<&TQvMaskLayer::ImgClick>(this);
    FMaskImgFG->OnDblClick = rtl::Bind<&TQvMaskLayer::ImgDblClick>(this);
    FMaskImgFG->OnMouseEnter = rtl::Bind<&TQvMaskLayer::ImgMouseEnter>(this);
    FMaskImgFG->OnMouseLeave = rtl::Bind<&TQvMaskLayer::ImgMouseLeave>(this);
    FMaskImgFG->OnMouseUp = rtl::Bind<&TQvMaskLayer::ImgMouseUp>(this);
    FMaskImgFG->OnMouseDown = rtl::Bind<&TQvMaskLayer::ImgMouseDown>(this);
    FMaskImgFG->OnMouseMove = rtl::Bind<&TQvMaskLayer::ImgMouseMove>(this);
    FImage = std::make_unique<vcl::TPicture>();
    FPadding = std::make_unique<vcl::TMargins>();
    FPadding->SetBounds(0, 0, 0, 0);
}

TQvMaskLayer::~TQvMaskLayer()
{
    // Goes first because the wait can still run a Hide, which uses the panel and calls OnHide;
    // both must exist until the thread has ended.
    FreeHideThread();
    FImage.reset();
    FPadding.reset();
    DestroyComponents(); // the panel and the two images, while the binding still stands
    FAllSkin.reset();
}

// The defaults given here match what a new layer starts with, such as mmGray and blur radius 3, so
// a change on one side needs the same change on the other.
void TQvMaskLayer::DescribeClass(rtl::TClassBuilder<TQvMaskLayer>& c)
{
    c.Property(u"Visible", &TQvMaskLayer::Visible, &TQvMaskLayer::SetVisible).Default(false);
    c.Property(u"HostForm", &TQvMaskLayer::HostForm, &TQvMaskLayer::SetHostForm);
    c.Property(u"BackColor", &TQvMaskLayer::BackColor, &TQvMaskLayer::SetBackColor).TypeName(u"TColor").Default(0);
    c.Property(u"Image", &TQvMaskLayer::Image, &TQvMaskLayer::SetImage);
    c.Property(u"MaskMode", &TQvMaskLayer::MaskMode, &TQvMaskLayer::SetMaskMode).Default(mmGray);
    c.Property(u"MaskFilter", &TQvMaskLayer::MaskFilter, &TQvMaskLayer::SetMaskFilter).Default(mfNone);
    c.Property(u"BlurRadius", &TQvMaskLayer::BlurRadius, &TQvMaskLayer::SetBlurRadius).Default(3);
    c.Property(u"Padding", &TQvMaskLayer::Padding, &TQvMaskLayer::SetPadding);
    c.Property(u"AutoHide", &TQvMaskLayer::AutoHide, &TQvMaskLayer::SetAutoHide).Default(0);
    c.Property(u"FreezeUp", &TQvMaskLayer::FreezeUp, &TQvMaskLayer::SetFreezeUp).Default(0);
    c.Property(u"HideOnClick", &TQvMaskLayer::HideOnClick, &TQvMaskLayer::SetHideOnClick).Default(false);
    c.Event(u"OnClick", &TQvMaskLayer::OnClick);
    c.Event(u"OnDblClick", &TQvMaskLayer::OnDblClick);
    c.Event(u"OnMouseEnter", &TQvMaskLayer::OnMouseEnter);
    c.Event(u"OnMouseLeave", &TQvMaskLayer::OnMouseLeave);
    c.Event(u"OnMouseUp", &TQvMaskLayer::OnMouseUp);
    c.Event(u"OnMouseDown", &TQvMaskLayer::OnMouseDown);
    c.Event(u"OnMouseMove", &TQvMaskLayer::OnMouseMove);
    c.Event(u"OnShow", &TQvMaskLayer::OnShow);
    c.Event(u"OnHide", &TQvMaskLayer::OnHide);
    c.Property(u"AllSkin", &TQvMaskLayer::AllSkin, &TQvMaskLayer::SetAllSkin);
}

void TQvMaskLayer::Loaded()
{
    FAllSkin->LoadSkinValue(true);
    TComponent::Loaded();
}

// The panel becomes a child of the host form, so freeing that form can take the panel and images
// with it while the layer lives on. Clearing the pointers lets the null checks in Show, Hide and
// Visible work.
void TQvMaskLayer::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    if (AComponent == FHostForm) FHostForm = nullptr;
    if (AComponent == FMaskPanel) FMaskPanel = nullptr;
    if (AComponent == FMaskImgBG) FMaskImgBG = nullptr;
    if (AComponent == FMaskImgFG) FMaskImgFG = nullptr;
}

// An owner that is a form wins over the application's main form. With neither, the host stays
// null, and Show then counts and reports without showing a mask.
void TQvMaskLayer::SetDefaultHostForm()
{
    if (auto* form = dynamic_cast<vcl::TCustomForm*>(Owner()))
        SetHostForm(form);
    else if (vcl::Application)
        SetHostForm(vcl::Application->MainForm());
}

// The free notification moves along with the pointer, so Notification hears of the current host's
// end. A mask already up stays on the old form; the panel changes parent at the next Show that
// finds it hidden.
void TQvMaskLayer::SetHostForm(vcl::TCustomForm* Value)
{
    if (Value == FHostForm) return;
    if (FHostForm) FHostForm->RemoveFreeNotification(this);
    FHostForm = Value;
    if (FHostForm) FHostForm->FreeNotification(this);
}

// Assigns into the layer's own skin object instead of taking over the caller's; null is ignored.
void TQvMaskLayer::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

bool TQvMaskLayer::Visible() const { return FMaskPanel && FMaskPanel->Visible(); }

// Goes through the count, so it is no plain switch: setting true twice needs false twice before
// the mask goes.
void TQvMaskLayer::SetVisible(bool Value)
{
    if (Value)
        Show();
    else
        Hide();
}

vcl::TColor TQvMaskLayer::BackColor() const { return FMaskPanel ? FMaskPanel->Color() : vcl::clBlack; }

void TQvMaskLayer::SetBackColor(vcl::TColor Value)
{
    if (FMaskPanel && FMaskPanel->Color() != Value) FMaskPanel->SetColor(Value);
}

// Runs the thread's destructor, which waits, so a pending Hide and its OnHide can run inside this
// call.
void TQvMaskLayer::FreeHideThread() { FHideThread.reset(); }

// [SECTION] show and hide -------------------------------------------------------------------------
void TQvMaskLayer::Show()
{
    // Counted even when there is no host to show on, so that the matching Hide balances it.
    ++FRefCount;
    // A Show on a visible mask takes no new snapshot and restarts neither the auto-hide time nor
    // the freeze.
    if (FHostForm && FMaskPanel && !FMaskPanel->Visible()) {
        FMaskPanel->SetParent(FHostForm);
        FMaskImgBG->SetParent(FMaskPanel);
        FMaskImgFG->SetParent(FMaskPanel);
        // Uses the form's outer size: 300 x 200 with a padding of 10 on each side gives a panel of
        // 280 x 180 at (10, 10). The size must be set before RenderMask, which reads it for the
        // snapshot.
        FMaskPanel->SetBounds(FPadding->Left(), FPadding->Top(),
                              FHostForm->Width() - FPadding->Left() - FPadding->Right(),
                              FHostForm->Height() - FPadding->Top() - FPadding->Bottom());
        // Taken while the panel is still hidden, or the snapshot would hold the mask itself.
        RenderMask();
        FMaskPanel->BringToFront();
        FMaskImgFG->BringToFront();
        FMaskPanel->SetVisible(true);
        if (FAutoHide > 0) {
            // Hide does not stop the thread, so one from an earlier Show may still be counting and
            // would take this mask down too soon.
            FreeHideThread();
            FHideThread = std::make_unique<TAutoHideThread>(this);
            FHideThread->Start();
        }
        if (FFreezeUp > 0) FFreezeTick = Tick32();
        // Lets the mask get painted before the caller goes on, perhaps with long work. Other
        // handlers can run in here as well.
        if (vcl::Application) vcl::Application->ProcessMessages();
    }
    // Fires for each Show, nested ones included, whereas OnHide waits for the count to reach 0:
    // Show, Show, Hide, Hide reports two shows and one hide.
    if (OnShow) OnShow(this);
}

void TQvMaskLayer::Hide()
{
    FRefCount = std::max(FRefCount - 1, 0);
    if (FRefCount > 0) return;
    if (FMaskPanel && FMaskPanel->Visible()) {
        FMaskPanel->SetVisible(false);
        FMaskPanel->SendToBack();
        if (vcl::Application) vcl::Application->ProcessMessages();
    }
    if (OnHide) OnHide(this);
}

// [SECTION] the snapshot -------------------------------------------------------------------------
void TQvMaskLayer::GrayBitmap(vcl::TBitmap* Bitmap)
{
    if (!Bitmap || Bitmap->Empty()) return;
    // Fixes three bytes per pixel, which the step of p below relies on.
    Bitmap->SetPixelFormat(vcl::pf24bit);
    for (int y = 0; y < Bitmap->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(Bitmap->ScanLine(y));
        // Bytes lie as B, G, R, hence p[2] goes in as red. The gray is worked out before the three
        // writes. The weights add up to 256, so white stays 255, while pure red gives 77 * 255 >>
        // 8 = 76.
        for (int x = 0; x < Bitmap->Width(); ++x, p += 3) p[0] = p[1] = p[2] = GrayOf(p[2], p[1], p[0]);
    }
}

void TQvMaskLayer::BlurBitmap(vcl::TBitmap* Bitmap, int Radius)
{
    if (!Bitmap || Bitmap->Empty() || Radius == 0) return;
    Bitmap->SetPixelFormat(vcl::pf24bit);
    const int w = Bitmap->Width(), h = Bitmap->Height();
    TPngImagePtr png(TPngImage::CreateBlank(6, 8, w, h));
    // With alpha 255 everywhere, premultiplied and plain colours are the same, so the pixels go in
    // and out without conversion.
    png->AlphaMode = TPngAlphaMode::pamPremultiplied;
    for (int y = 0; y < h; ++y) {
        const auto* src = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
        auto* dst = reinterpret_cast<uint32_t*>(png->GetScanline(y));
        // Packs B, G, R bytes into one opaque word: 0, 0, 255 (red) becomes 0xFFFF0000.
        for (int x = 0; x < w; ++x, src += 3) dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
    }
    png->GaussBlur(Radius);
    for (int y = 0; y < h; ++y) {
        auto* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
        const auto* src = reinterpret_cast<const uint32_t*>(png->GetScanline(y));
        for (int x = 0; x < w; ++x, dst += 3) {
            dst[0] = uint8_t(src[x]);
            dst[1] = uint8_t(src[x] >> 8);
            dst[2] = uint8_t(src[x] >> 16);
        }
    }
}

void TQvMaskLayer::RenderMask()
{
    // Padding wider than the form would make the size negative; it is cut to 0, and the loops then
    // do nothing.
    const int pw = std::max(FMaskPanel->Width(), 0), ph = std::max(FMaskPanel->Height(), 0);
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->SetPixelFormat(vcl::pf24bit);
    bitmap->SetSize(pw, ph);
    // What the form shows now, from the window layer: its client area at the panel's place.
    win::PixelImage shot;
    // Asking for Handle would create the window, so a form without one is left alone.
    if (FHostForm->HandleAllocated()) {
        win::HWND wnd = FHostForm->Handle();
        // Carries out pending painting first, so the pixels read below are up to date.
        win::UpdateWindow(wnd);
        win::POINT client{0, 0};
        win::ClientToScreen(wnd, &client);
        win::RECT outer{};
        win::GetWindowRect(wnd, &outer);
        if (win::GetWindowPixels(wnd, shot)) {
            // The shot starts at the window's outer corner, but the panel is placed in client
            // coordinates. With the window at x 100, its client area at 108 and the panel at 10,
            // the first column read is 18.
            const int ox = client.x - outer.left + FMaskPanel->Left(), oy = client.y - outer.top + FMaskPanel->Top();
            for (int y = 0; y < ph; ++y) {
                auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
                const int sy = oy + y;
                for (int x = 0; x < pw; ++x, row += 3) {
                    const int sx = ox + x;
                    // The panel is sized from the outer form but starts in the client area, so
                    // with borders it can reach past the shot; those pixels become black.
                    uint32_t p = sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height ? shot.At(sx, sy) : 0;
                    // the window's own alpha is not part of what it shows
                    const unsigned a = p >> 24;
                    unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                    // Divides the premultiplied colour by its alpha, rounded: alpha 128 and red 64
                    // give (64 * 255 + 64) / 128 = 128. Alpha 0 is left out because it cannot
                    // divide, 255 because nothing would change; min caps colours larger than their
                    // alpha.
                    if (a && a < 255) {
                        r = std::min(255u, (r * 255 + a / 2) / a);
                        g = std::min(255u, (g * 255 + a / 2) / a);
                        b = std::min(255u, (b * 255 + a / 2) / a);
                    }
                    row[0] = uint8_t(b);
                    row[1] = uint8_t(g);
                    row[2] = uint8_t(r);
                }
            }
        }
    }
    FMaskImgBG->Picture()->SetGraphic(nullptr);
    FMaskImgBG->SetBounds(0, 0, pw, ph);
    switch (FMaskMode) {
    case mmNone: FMaskImgFG->SetVisible(false); break;
    case mmImage:
        // Copied at each render, so a new Image or MaskMode set while the mask is up appears with
        // the next Show from hidden.
        FMaskImgFG->Picture()->Assign(FImage.get());
        FMaskImgFG->SetVisible(true);
        break;
    case mmGray:
        GrayBitmap(bitmap.get());
        FMaskImgFG->SetVisible(false);
        break;
    }
    // mfSharpen keeps the snapshot as it is: the sharpening it asks for changes nothing.
    if (FMaskFilter == mfBlur) BlurBitmap(bitmap.get(), FBlurRadius);
    FMaskImgBG->Picture()->SetGraphic(bitmap.get());
    FMaskImgBG->SetVisible(true);
}

// [SECTION] mouse relays ---------------------------------------------------------------------------
void TQvMaskLayer::ImgClick(rtl::TObject* Sender)
{
    // Reported during the freeze too, and before any hiding. Sender is the mask picture, not the
    // layer, unlike in OnShow and OnHide.
    if (OnClick) OnClick(Sender);
    // With FreezeUp 1000, a click 500 ms after the mask came up leaves it and one at 1100 ms calls
    // Hide; with 0 the first click does. That Hide is counted, so nested users can keep the mask
    // up.
    if (FHideOnClick && uint32_t(Tick32() - FFreezeTick) >= FFreezeUp) Hide();
}
void TQvMaskLayer::ImgDblClick(rtl::TObject* Sender)
{
    if (OnDblClick) OnDblClick(Sender);
}
void TQvMaskLayer::ImgMouseEnter(rtl::TObject* Sender)
{
    if (OnMouseEnter) OnMouseEnter(Sender);
}
void TQvMaskLayer::ImgMouseLeave(rtl::TObject* Sender)
{
    if (OnMouseLeave) OnMouseLeave(Sender);
}
// X and Y pass unchanged and count from the picture's corner: with a left padding of 10, X 40 is
// 50 in the form's client area.
void TQvMaskLayer::ImgMouseUp(rtl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (OnMouseUp) OnMouseUp(Sender, Button, Shift, X, Y);
}
void TQvMaskLayer::ImgMouseDown(rtl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (OnMouseDown) OnMouseDown(Sender, Button, Shift, X, Y);
}
void TQvMaskLayer::ImgMouseMove(rtl::TObject* Sender, vcl::TShiftState Shift, int X, int Y)
{
    if (OnMouseMove) OnMouseMove(Sender, Shift, X, Y);
}

void RegisterMaskLayerClass() { rtl::RegisterClasses<TQvMaskLayer>(); }

} // namespace qv
