// TQvGraphicControl: graphic parents and children, z-order, buffered painting, the window
// procedure with mouse routing, hit tests, coordinates and alignment.

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"

#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>

namespace qv {

namespace {

using vcl::TControl;
using vcl::TMessage;
using vcl::TWinControl;

// Filled in by RegisterQvControlParts. Until then its function pointers are null and the two Make
// functions below return null, so a control constructed before registration keeps the base class's
// canvas and has no auto-align helper.
TQvControlParts g_parts;

constexpr unsigned kRgba = 6; // the PNG colour type of 8-bit RGBA

// The range takes in WM_MOUSEWHEEL. Callers treat the wheel apart because its LParam holds a
// screen point, while the other mouse messages here carry a client point.
bool IsMouseMessage(win::UINT msg) { return msg >= win::WM_MOUSEFIRST && msg <= 0x020E; }

bool PointIn(const RECT& r, POINT p) { return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom; }

uint32_t NewStamp()
{
    // A stamp of 0 marks a draw buffer whose picture is not valid. The tick count can itself be 0,
    // at system start or when it wraps, so that value is moved to 1.
    const uint32_t t = rtl::GetTickCount();
    return t ? t : 1;
}

win::HDC PictureDC(TPngImage* p)
{
    vcl::TCanvas* c = p ? p->Canvas() : nullptr;
    return c ? c->Handle() : nullptr;
}

// A pooled 32-bit premultiplied scratch picture; nil when it cannot be made. NoErase leaves the
// pool's old pixels for a caller that uses only what it writes.
TPngImage* Scratch(int w, int h, bool NoErase = false)
{
    if (w <= 0 || h <= 0) return nullptr;
    // A failed allocation becomes a null result, so that painting can fall back to drawing without
    // the scratch picture instead of failing.
    try {
        TPngImage* p = TPngImage::CreateCacheDC32(w, h, NoErase);
        if (p) p->AlphaMode = TPngAlphaMode::pamPremultiplied;
        return p;
    } catch (const rtl::Exception&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

class TSavedDC {
public:
    // SaveDC returns 0 on failure, and a null DC gives level 0 as well. In both cases the
    // destructor restores nothing. Otherwise it goes back to exactly this level, which also drops
    // saves that were left open inside the scope.
    explicit TSavedDC(win::HDC dc) : m_dc(dc), m_level(dc ? win::SaveDC(dc) : 0) {}
    ~TSavedDC()
    {
        if (m_level) win::RestoreDC(m_dc, m_level);
    }
    TSavedDC(const TSavedDC&) = delete;
    TSavedDC& operator=(const TSavedDC&) = delete;

private:
    win::HDC m_dc;
    int m_level;
};

// Sets a control-state flag for a scope unless it was set.
class TStateMark {
public:
    // m_had is read in the initialiser list, before the body sets the flag. The destructor can
    // then tell a flag that was set here from one an outer scope had already set.
    TStateMark(TControl* c, vcl::TControlStateFlag f) : m_c(c), m_f(f), m_had(c->ControlState().Contains(f)) { c->IncludeControlState(f); }
    ~TStateMark()
    {
        if (!m_had) m_c->ExcludeControlState(m_f);
    }
    TStateMark(const TStateMark&) = delete;
    TStateMark& operator=(const TStateMark&) = delete;

private:
    TControl* m_c;
    vcl::TControlStateFlag m_f;
    bool m_had;
};

// Fills box with the clip bounds in logical coordinates and returns whether there is something to
// paint. An empty clip region and a GetClipBox error both give false.
bool RegionClip(win::HDC dc, RECT& box)
{
    const int t = win::GetClipBox(dc, &box);
    return t == win::SIMPLEREGION || t == win::COMPLEXREGION;
}

TQvGraphicControl* TopMost(TQvGraphicControl* c)
{
    while (c->GraphicParentControl()) c = c->GraphicParentControl();
    return c;
}

} // namespace

// [SECTION] parts ------------------------------------------------------------------------------------
void RegisterQvControlParts(const TQvControlParts& Parts) { g_parts = Parts; }
const TQvControlParts& QvControlParts() { return g_parts; }
vcl::TControlCanvas* MakeQvCanvas(vcl::TControl* Control) { return g_parts.MakeCanvas ? g_parts.MakeCanvas(Control) : nullptr; }
rtl::TComponent* MakeQvAutoAlign(vcl::TControl* Control) { return g_parts.MakeAutoAlign ? g_parts.MakeAutoAlign(Control) : nullptr; }

// [SECTION] life -------------------------------------------------------------------------------------
TQvGraphicControl::TQvGraphicControl(rtl::TComponent* AOwner) : vcl::TGraphicControl(AOwner)
{
    // A null from the factory leaves the canvas the base class made. The skin object has to exist
    // before the font, because TQvFont is constructed with it.
    if (vcl::TControlCanvas* c = MakeQvCanvas(this)) m_canvas.reset(c);
    FAllSkin = new TQvSkinClass(this, this);
    FAllSkin->Draw()->OnChanged = rtl::Bind<&TQvGraphicControl::SkinDrawChanged>(this);
    ReplaceFont(new TQvFont(this, FAllSkin));
    FAutoAlign = MakeQvAutoAlign(this);
    m_controlStyle.Include(vcl::csAcceptsControls);
    FPadding = new vcl::TPadding(this);
    FPadding->OnChange = rtl::Bind<&TQvGraphicControl::paddingChanged>(this);
}

// FDestroying is set first because leaveGraphicParent looks at it on the parent: the children
// deleted below then leave without realigning a control that is going away. Each pointer is
// cleared before its object is deleted, so code that runs during the delete sees null rather than
// a half-destroyed object.
TQvGraphicControl::~TQvGraphicControl()
{
    FDestroying = true;
    if (FWndProcInc > 0)
        rtl::OutputDebugString(u"Qv: " + Name() + u" destroyed inside its own message handling");
    Destroying();
    leaveGraphicParent();
    while (!FControls.empty()) delete FControls.back(); // each child leaves this list
    setMouseControl(nullptr);
    delete std::exchange(FAutoAlign, nullptr);
    delete std::exchange(FPadding, nullptr);
    delete std::exchange(FAllSkin, nullptr);
}

// FWndProcInc counts the WndProc calls of this control that are still on the stack. Above zero,
// destruction is refused with an exception that names the depth. The count is cleared before the
// throw, so a second attempt passes this check; WndProc therefore tests for a positive count
// before it decrements.
void TQvGraphicControl::BeforeDestruction()
{
    if (FWndProcInc <= 0) return;
    const int depth = FWndProcInc;
    FWndProcInc = 0;
    throw rtl::Exception(u"[" + rtl::IntToStr(depth) + u"]Can't Destroy \"" + Name() + u"\" In Self.ProcessMsg!");
}

// The check runs here because a destructor is noexcept by default and could not let the exception
// out. A plain delete bypasses the check and gets just the debug message in the destructor.
void TQvGraphicControl::Free()
{
    BeforeDestruction();
    delete this;
}

void TQvGraphicControl::DescribeClass(rtl::TClassBuilder<TQvGraphicControl>& c)
{
    c.Event(u"OnPosChanged", &TQvGraphicControl::OnPosChanged);
    c.Event(u"OnPaintFinally", &TQvGraphicControl::OnPaintFinally);
    c.Event(u"OnMouseHitTest", &TQvGraphicControl::OnMouseHitTest);
    c.Property(u"HitTest", &TQvGraphicControl::HitTest, &TQvGraphicControl::SetHitTest).Default(true);
    PublishPositionProperties(c);
}

// Copies the values into the control's own skin object and keeps that object, so its owner and the
// OnChanged binding stay as the constructor made them. Null, the same object and equal values
// change nothing.
void TQvGraphicControl::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && Value != FAllSkin && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

// [SECTION] graphic parent -----------------------------------------------------------------------------
void TQvGraphicControl::leaveGraphicParent()
{
    // The order matters: the control invalidates its area while m_parent still leads to the host
    // window, and is taken off the parent's list before the parent realigns. A parent that is
    // being destroyed is not realigned.
    TQvGraphicControl* p = FGraphicParent;
    if (!p) return;
    InvalidateControl();
    m_parent = nullptr;
    auto& list = p->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (p->FMouseControl == this) p->setMouseControl(nullptr);
    FGraphicParent = nullptr;
    if (!p->FDestroying && !p->IsDestroying()) p->Realign();
}

// Writes m_parent directly through the whole subtree instead of calling SetParent, because a
// graphic child belongs to its graphic parent's FControls and needs the host just to reach a
// window.
void TQvGraphicControl::writeHost(vcl::TWinControl* Host)
{
    m_parent = Host;
    for (TQvGraphicControl* c : FControls) c->writeHost(Host);
}

void TQvGraphicControl::SetGraphicParent(TQvGraphicControl* Value)
{
    if (Value == FGraphicParent) return;
    if (Value == this) throw rtl::EInvalidOperation(u"A control cannot have itself as its parent");
    // a descendant as the parent would make a ring
    for (TQvGraphicControl* a = Value; a; a = a->FGraphicParent)
        if (a == this) throw rtl::EInvalidOperation(u"A control cannot have itself as its parent");
    // Leaves the old graphic parent but keeps m_parent, which still names the host window. The
    // last part of this method needs it when Value is null, to turn the control into a direct
    // child of that host.
    if (FGraphicParent) {
        InvalidateControl();
        auto& list = FGraphicParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (FGraphicParent->FMouseControl == this) FGraphicParent->setMouseControl(nullptr);
        TQvGraphicControl* old = FGraphicParent;
        FGraphicParent = nullptr;
        old->Realign();
    } else if (Value) {
        // Until now the control could be a direct child of a window. It leaves that window through
        // the base class, so that it is not held by the window and by a graphic parent at the same
        // time.
        vcl::TGraphicControl::SetParent(nullptr);
    }
    FGraphicParent = Value;
    if (Value) {
        // A new child goes on top: last in the list, with a number one above the former last. If
        // the last child has 7, this one gets 8. IndexOfControl relies on these numbers rising
        // along the list.
        FQvOrder = Value->FControls.empty() ? 0 : Value->FControls.back()->FQvOrder + 1;
        Value->FControls.push_back(this);
    }
    // While a form is being read, the child does not take over the parent's colour, font and hint
    // setting and no alignment is started. Loaded realigns once the properties are in.
    const bool streaming = IsLoading() || ComponentState().Contains(rtl::csReading);
    if (FGraphicParent) {
        writeHost(TopMost(this)->Parent());
        if (!streaming) {
            Perform(win::CM_PARENTCOLORCHANGED);
            Perform(win::CM_PARENTFONTCHANGED);
            Perform(win::CM_PARENTSHOWHINTCHANGED);
            InvalidateControl();
            if (!IsLoading()) FGraphicParent->AlignControl(this);
        }
        UpdateAnchorRules();
    } else if (TWinControl* host = m_parent) {
        // m_parent is cleared first so that the base SetParent starts from no parent and does the
        // full insertion into the host. The order number is reset because it has a meaning just
        // among the children of a graphic parent.
        m_parent = nullptr;
        FQvOrder = kNoQvOrder;
        vcl::TGraphicControl::SetParent(host);
    } else {
        FQvOrder = kNoQvOrder;
    }
    FMouseInClient = false;
}

void TQvGraphicControl::SetParent(vcl::TWinControl* AParent)
{
    // Leaving the graphic parent may first make the control a direct child of the old host; the
    // base call then moves it to AParent. The children do not go through SetParent, so the new
    // host is written into their subtrees here.
    if (FGraphicParent) SetGraphicParent(nullptr);
    vcl::TGraphicControl::SetParent(AParent);
    for (TQvGraphicControl* c : FControls) c->writeHost(m_parent);
}

void TQvGraphicControl::AddFormChild(rtl::TComponent* child)
{
    // Components that are not graphic controls of this library are ignored, and so is the control
    // itself, which SetGraphicParent would answer with an exception.
    if (auto* g = dynamic_cast<TQvGraphicControl*>(child); g && g != this) g->SetGraphicParent(this);
}

std::vector<rtl::TComponent*> TQvGraphicControl::FormChildren() const { return {FControls.begin(), FControls.end()}; }

int TQvGraphicControl::IndexOfControl(const TQvGraphicControl* Child) const
{
    // A binary search by FQvOrder, which works as long as the numbers rise along the list. The
    // entry found is compared by pointer as well, since another control may hold the same or the
    // next higher number. Returns -1 for null or for a control that is not a child.
    if (!Child) return -1;
    auto it = std::lower_bound(FControls.begin(), FControls.end(), Child->FQvOrder,
                               [](const TQvGraphicControl* c, int32_t order) { return c->FQvOrder < order; });
    if (it != FControls.end() && *it == Child) return int(it - FControls.begin());
    // (numbers are unique while the list stays sorted; a linear look is the fallback)
    auto lin = std::find(FControls.begin(), FControls.end(), Child);
    return lin == FControls.end() ? -1 : int(lin - FControls.begin());
}

void TQvGraphicControl::Broadcast(vcl::TMessage& Message)
{
    // Walks a copy, because a child's handler may reorder or change FControls. The first child
    // that leaves a nonzero Result ends the round, so callers start with a Result of 0 when
    // everyone is to hear the message.
    const std::vector<TQvGraphicControl*> list = FControls;
    for (TQvGraphicControl* c : list) {
        c->WndProc(Message);
        if (Message.Result != 0) return;
    }
}

// [SECTION] z-order -----------------------------------------------------------------------------------
void TQvGraphicControl::SetZOrder(bool TopMost)
{
    if (!FGraphicParent) {
        vcl::TGraphicControl::SetZOrder(TopMost);
        return;
    }
    // The last child in the list is painted last and therefore lies on top; index 0 is the bottom.
    SetZOrderPosition(TopMost ? FGraphicParent->ControlCount() - 1 : 0);
}

void TQvGraphicControl::SetZOrderPosition(int Position)
{
    if (!FGraphicParent) return;
    auto& list = FGraphicParent->FControls;
    const int index = FGraphicParent->IndexOfControl(this);
    if (index < 0) return;
    const int count = int(list.size());
    // An out-of-range position means the nearest end. The position counts in the list after the
    // control has been taken out and put back.
    Position = std::clamp(Position, 0, count - 1);
    if (Position == index) return;
    list.erase(list.begin() + index);
    list.insert(list.begin() + Position, this);
    // Only the shorter side is renumbered. With five children numbered 0 to 4, moving the last to
    // position 1 reads the number 1 from its upper neighbour, gives the moved control 0 and the
    // bottom child -1, so the list reads -1, 0, 1, 2, 3. Negative numbers are fine, as just their
    // order counts.
    if (Position > 0 && Position < count / 2) {
        int n = list[size_t(Position) + 1]->FQvOrder;
        for (int i = Position; i >= 0; --i) list[size_t(i)]->FQvOrder = --n;
    } else if (Position >= count / 2 && Position > 0) {
        int m = list[size_t(Position) - 1]->FQvOrder;
        for (int i = Position; i < count; ++i) list[size_t(i)]->FQvOrder = ++m;
    } else {
        // Position 0 needs a single new number, one below the former bottom child.
        FQvOrder = count > 1 ? list[1]->FQvOrder - 1 : 0;
    }
    InvalidateControl();
}

// [SECTION] painting -----------------------------------------------------------------------------------
void TQvGraphicControl::SkinDrawChanged(rtl::TObject* Sender)
{
    (void)Sender;
    // A shrunk, translucent or blurred control no longer covers its whole area, so it stops
    // counting as opaque. WMPaint then asks the skin to draw the parent's background too. This
    // handler does not put the flag back when the skin returns to plain values.
    if (!m_controlStyle.Contains(vcl::csOpaque)) return;
    if (FAllSkin->DrawScale() < 100 || FAllSkin->DrawAlpha() < 255 || FAllSkin->Draw()->DrawBlur() > 0)
        m_controlStyle.Exclude(vcl::csOpaque);
}

void TQvGraphicControl::WMPaint(vcl::TMessage& Message)
{
    // Paints the control's own picture into a scratch picture, keeps a copy in the skin's draw
    // buffer, adds the children and OnPaintFinally, and then puts the result onto DC with scale,
    // alpha, grey and blur. A later paint takes the control's own part from the buffer and skips
    // Paint. Without a buffer the same steps draw straight onto DC.
    const auto DC = reinterpret_cast<win::HDC>(Message.WParam);
    if (!DC || FDestroying || IsDestroying()) return;
    TQvSkinClass* skin = FAllSkin;
    skin->SetDrawParentBg(!m_controlStyle.Contains(vcl::csOpaque));
    RECT clip;
    if (!RegionClip(DC, clip)) return;
    const int W = Width(), H = Height();
    const RECT whole{0, 0, W, H};
    RECT A = clip;
    // A newly made memory DC holds the stock 1x1 bitmap, so there are no pixels worth buffering.
    // In that case Paint still runs, but the children and OnPaintFinally are left out.
    const bool realBitmap = win::GetCurrentObject(DC, win::OBJ_BITMAP) != win::GetStockObject(win::DEFAULT_BITMAP);
    const TQvSkinClassDraw* draw = skin->Draw();
    const int alpha = skin->DrawAlpha(), scale = std::max(1, skin->DrawScale()), blur = draw->DrawBlur();
    const bool buffered = realBitmap && (skin->DrawBuffer() || alpha < 255 || scale != 100 || draw->DrawGray() || blur > 0);
    TPngImagePtr picture;
    bool noClear = false;
    if (buffered) {
        try {
            if (!skin->DrawBuffer()) skin->CreateDrawBuffer();
            TPngImage* buffer = skin->DrawBuffer();
            // A is the area to bring up to date. Unscaled, it is the clip joined with the area the
            // skin has noted as pending, or the whole control when there is neither a valid
            // picture nor a pending area. A scaled control takes the whole, because the clip is in
            // target pixels and the buffer in unscaled ones.
            if (scale == 100) {
                if (skin->DrawBufferTk() == 0 && IsRectEmptyEx(skin->DrawBufferRect())) A = whole;
                else if (!UnionRectEx(A, clip, skin->DrawBufferRect())) A = clip;
            } else {
                A = whole;
            }
            // A buffer that is too small is replaced by a blank one, which loses the cached
            // picture; the stamp is cleared and the whole control is painted. noClear is set
            // because the copy from the blank buffer already clears the scratch picture.
            if (buffer && (buffer->Width() < W || buffer->Height() < H)) {
                const win::SIZE s = GrownBufferSize(buffer->Width(), buffer->Height(), W, H);
                skin->SetDrawBufferTk(0); // a blank buffer is never valid
                buffer->MakeBlank(kRgba, 8, s.cx, s.cy);
                buffer->AlphaMode = TPngAlphaMode::pamPremultiplied;
                A = whole;
                noClear = true;
            }
            // This short way holds just while the cached picture is the complete result. Children
            // and OnPaintFinally draw over it on each paint and a blur changes it, so with one of
            // these the control goes through the scratch picture.
            if (buffer && buffer->Width() >= W && buffer->Height() >= H && skin->DrawBufferTk() != 0 && FControls.empty() &&
                !OnPaintFinally && blur == 0) {
                // nothing to add to the cached picture: it goes onto the target as it is
                skin->SetDrawBufferRect(RECT{});
                // When scaled, A is the whole control and starts at 0, so just its size needs
                // converting: a control 200 wide at scale 50 is drawn 100 wide.
                if (!IsRectEmptyEx(A))
                    buffer->DrawRect(DC, A.left, A.top, win::MulDiv(A.Width(), scale, 100), win::MulDiv(A.Height(), scale, 100),
                                     A.left, A.top, A.Width(), A.Height(), BYTE(std::clamp(alpha, 0, 255)), draw->DrawGray(),
                                     draw->SmoothFilter(), nullptr);
                return;
            }
            if (buffer && buffer->Width() >= W && buffer->Height() >= H) {
                // only area A is painted, clipped and drawn out (the whole with a blur), and
                // it is copied in first: the rest of the scratch picture is never read
                picture.reset(Scratch(W, H, true));
                const RECT from = blur != 0 ? whole : A;
                if (picture && !IsRectEmptyEx(from))
                    picture->CopyBitBlt(buffer, from.Width(), from.Height(), from.left, from.top, from.left, from.top);
            }
        } catch (const rtl::Exception&) {
            picture.reset(); // painted straight to the target, without effects
        } catch (const std::bad_alloc&) {
            picture.reset();
        }
    }
    // Without a usable scratch picture the control paints directly onto DC, within the original
    // clip. The stamp is cleared because the draw buffer does not receive this painting and must
    // not pass for current later.
    win::HDC T = PictureDC(picture.get());
    if (!T) {
        picture.reset();
        T = DC;
        A = clip;
        skin->SetDrawBufferTk(0);
    }
    bool cached = false;
    // Declared after picture, so it is destroyed before it: the DC gets its state back while the
    // picture that owns it still exists, also when Paint throws.
    std::optional<TSavedDC> savedT;
    if (picture) {
        if (skin->DrawBufferTk() != 0) {
            cached = true;
            noClear = true;
        } else {
            // Stamped before Paint runs, so an invalidation that clears the stamp during Paint
            // stays in force for the next paint.
            skin->SetDrawBufferTk(NewStamp());
        }
        skin->SetDrawBufferRect(RECT{});
        savedT.emplace(T);
        if (scale == 100)
            win::IntersectClipRect(T, A.left, A.top, A.right, A.bottom);
        else
            win::IntersectClipRect(T, win::MulDiv(clip.left, 100, scale), win::MulDiv(clip.top, 100, scale),
                                   win::MulDiv(clip.right + 1, 100, scale), win::MulDiv(clip.bottom + 1, 100, scale));
        if (!noClear) Blackness(T, A);
    }
    m_canvas->PaintOn(T, [&] {
        // The picture is copied to the draw buffer after Paint and before the children are drawn.
        // The buffer thus holds the control's own painting alone, and a change in a child does not
        // make it stale.
        if (!cached) {
            Paint();
            if (picture && !IsRectEmptyEx(A))
                skin->DrawBuffer()->CopyBitBlt(picture.get(), A.Width(), A.Height(), A.left, A.top, A.left, A.top);
        }
        if (realBitmap) {
            PaintGraphicChildren(T, nullptr);
            if (OnPaintFinally) OnPaintFinally(this);
        }
    });
    if (!picture) return;
    // The clip is lifted before the blur and the final output, which work on the picture as a
    // whole.
    savedT.reset();
    if (blur > 0) picture->GaussBlur(blur, W, H);
    if (!IsRectEmptyEx(A))
        picture->DrawRect(DC, A.left, A.top, win::MulDiv(A.Width(), scale, 100), win::MulDiv(A.Height(), scale, 100), A.left,
                          A.top, A.Width(), A.Height(), BYTE(std::clamp(alpha, 0, 255)), draw->DrawGray(), draw->SmoothFilter(), nullptr);
}

// Paints the children from the bottom up, starting at First; a null First or one that is not a
// child starts at the bottom. The origin moves by the scroll position, so a child with Top 50 in a
// control scrolled down by 30 appears at 20.
void TQvGraphicControl::PaintGraphicChildren(win::HDC DC, TQvGraphicControl* First)
{
    if (FControls.empty()) return;
    size_t start = 0;
    if (First) start = size_t(std::max(0, IndexOfControl(First)));
    POINT oldOrigin{};
    win::OffsetViewportOrgEx(DC, -FScrollX, -FScrollY, &oldOrigin);
    const bool copy = m_controlState.Contains(vcl::csPaintCopy);
    const std::vector<TQvGraphicControl*> list = FControls;
    try {
        for (size_t i = start; i < list.size(); ++i) {
            TQvGraphicControl* c = list[i];
            // On the designer a hidden child is still painted, unless its style says it should not
            // show there.
            const bool designVisible = c->IsDesigning() && !c->ControlStyle().Contains(vcl::csNoDesignVisible);
            if (!c->Visible() && !designVisible) continue;
            const RECT r{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
            if (!win::RectVisible(DC, &r)) continue;
            if (copy) c->IncludeControlState(vcl::csPaintCopy);
            {
                // The block ends the saved state before the next child, so one child's origin and
                // clip do not carry over to its sibling. Inside it the child's own corner is at
                // 0,0 and it cannot draw outside its bounds.
                const TSavedDC saved(DC);
                win::OffsetViewportOrgEx(DC, c->Left(), c->Top(), nullptr);
                win::IntersectClipRect(DC, 0, 0, c->Width(), c->Height());
                RECT k;
                // Blurs what already lies behind the child: the visible part is copied out,
                // blurred and copied back before the child paints over it. If no scratch picture
                // can be had, the child is painted on the unblurred background.
                if (const int radius = c->FAllSkin->DrawBkgBlur(); radius > 0 && RegionClip(DC, k)) {
                    TPngImagePtr s(Scratch(k.Width(), k.Height()));
                    if (win::HDC sdc = PictureDC(s.get())) {
                        win::sys::BitBlt(sdc, 0, 0, k.Width(), k.Height(), DC, k.left, k.top, win::SRCCOPY);
                        s->GaussBlur(radius, k.Width(), k.Height());
                        win::sys::BitBlt(DC, k.left, k.top, k.Width(), k.Height(), sdc, 0, 0, win::SRCCOPY);
                    }
                }
                c->Perform(win::WM_PAINT, win::WPARAM(DC), 0);
            }
            c->ExcludeControlState(vcl::csPaintCopy);
        }
    } catch (...) {
        // The child's saved DC has been restored by unwinding at this point, so what is left is to
        // take back the scroll offset.
        win::SetViewportOrgEx(DC, oldOrigin.x, oldOrigin.y, nullptr);
        throw;
    }
    win::SetViewportOrgEx(DC, oldOrigin.x, oldOrigin.y, nullptr);
}

void TQvGraphicControl::DrawTo(win::HDC DstDC, int DstX, int DstY)
{
    // Screen and memory DCs are accepted; others, such as a metafile DC, are refused. csPaintCopy
    // is set for the duration, and PaintGraphicChildren hands it down to the children.
    if (!DstDC) return;
    const win::DWORD t = win::GetObjectType(DstDC);
    if (t != win::OBJ_DC && t != win::OBJ_MEMDC) return;
    const TStateMark copy(this, vcl::csPaintCopy);
    const TSavedDC saved(DstDC);
    win::OffsetViewportOrgEx(DstDC, DstX, DstY, nullptr);
    win::IntersectClipRect(DstDC, 0, 0, Width(), Height());
    RECT k;
    if (RegionClip(DstDC, k)) Perform(win::WM_PAINT, win::WPARAM(DstDC), 0);
}

void TQvGraphicControl::Invalidate() { vcl::TGraphicControl::Invalidate(); }

void TQvGraphicControl::Repaint()
{
    if (!FGraphicParent) {
        vcl::TGraphicControl::Repaint();
        return;
    }
    if (!Visible() && !(IsDesigning() && !m_controlStyle.Contains(vcl::csNoDesignVisible))) return;
    TWinControl* host = Parent();
    if (!host || !host->HandleAllocated()) return;
    TQvGraphicControl* top = TopMost(this);
    // If the topmost graphic parent is not opaque, what lies behind it must be drawn as well. That
    // is left to the host window through Invalidate and Update instead of painting directly here.
    if (!top->ControlStyle().Contains(vcl::csOpaque)) {
        Invalidate();
        Update();
        return;
    }
    win::HWND wnd = host->Handle();
    win::HDC dc = win::GetDC(wnd);
    if (!dc) return;
    const RECT b = BoundsRect();
    win::IntersectClipRect(dc, b.left, b.top, b.right, b.bottom);
    // With the stamp cleared and the whole control noted as pending, WMPaint has to call Paint
    // again instead of reusing the cached picture.
    FAllSkin->SetDrawBufferTk(0);
    FAllSkin->SetDrawBufferRect(RECT{0, 0, Width(), Height()});
    try {
        host->PaintControls(dc, top);
    } catch (...) {
        win::ReleaseDC(wnd, dc);
        throw;
    }
    win::ReleaseDC(wnd, dc);
}

void TQvGraphicControl::Update()
{
    if (FGraphicParent) TopMost(this)->Update();
    else vcl::TGraphicControl::Update();
}

void TQvGraphicControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    vcl::TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TQvGraphicControl::DoPosChanged()
{
    if (OnPosChanged) OnPosChanged(this);
}

void TQvGraphicControl::SetScrollPos(int X, int Y)
{
    // Only the offset changes; the children keep their Left and Top. Painting subtracts the offset
    // and ControlAtPos adds it, so the two have to stay in step.
    if (X == FScrollX && Y == FScrollY) return;
    FScrollX = X;
    FScrollY = Y;
    Invalidate();
}

// [SECTION] window procedure ------------------------------------------------------------------------
POINT TQvGraphicControl::messagePoint(const vcl::TMessage& Message) const
{
    // LParam packs each coordinate into 16 signed bits. When an exact point is registered for this
    // control, it takes precedence over the packed one.
    if (const TExactMousePoint* e = ExactPointFor(this)) return POINT{e->X, e->Y};
    return POINT{win::GET_X_LPARAM(Message.LParam), win::GET_Y_LPARAM(Message.LParam)};
}

void TQvGraphicControl::WndProc(vcl::TMessage& Message)
{
    // A handler may destroy this control. After each call that can do so, WndProc asks alive
    // before it touches a member again, and so does TLeave before it lowers the count.
    const vcl::detail::TControlWatch alive(this);
    ++FWndProcInc;
    // the exact point meant for this control follows the unscaling below, and comes back after
    TExactMousePoint* exact = const_cast<TExactMousePoint*>(ExactPointFor(this));
    const POINT exactBefore = exact ? POINT{exact->X, exact->Y} : POINT{};
    struct TLeave {
        const vcl::detail::TControlWatch& alive;
        TQvGraphicControl* self;
        TExactMousePoint* exact;
        POINT before;
        ~TLeave()
        {
            if (exact) {
                exact->X = before.x;
                exact->Y = before.y;
            }
            if (alive.Alive() && self->FWndProcInc > 0) --self->FWndProcInc;
        }
    } leave{alive, this, exact, exactBefore};

    const win::UINT msg = Message.Msg;
    // System colours go into the cached background and picture, so both are marked invalid and the
    // whole control is noted as pending.
    if (msg == win::CM_SYSCOLORCHANGE) {
        FAllSkin->SetDrawBufferBkgTk(0);
        FAllSkin->SetDrawBufferTk(0);
        FAllSkin->SetDrawBufferRect(RECT{0, 0, Width(), Height()});
        if (Message.LParam == 2) Message.LParam = 0;
    } else if (IsMouseMessage(msg) && msg != win::WM_MOUSEWHEEL && FAllSkin->DrawScale() != 100 && FAllSkin->DrawScale() > 0 &&
               (!IsDesigning() || msg == win::WM_MOUSEMOVE || msg == win::WM_LBUTTONDOWN)) {
        // Handlers and children work in unscaled coordinates. At scale 50 a mouse position of 40
        // on the screen picture becomes 80 in the layout. The wheel is left out because its point
        // is a screen point.
        const int s = FAllSkin->DrawScale();
        const int x = win::MulDiv(win::GET_X_LPARAM(Message.LParam), 100, s);
        const int y = win::MulDiv(win::GET_Y_LPARAM(Message.LParam), 100, s);
        Message.LParam = win::LPARAM(win::MAKELONG(win::WORD(x), win::WORD(y)));
        if (exact) {
            exact->X = win::MulDiv(exact->X, 100, s);
            exact->Y = win::MulDiv(exact->Y, 100, s);
        }
    }
    if (IsMouseMessage(msg)) {
        if (msg == win::WM_MOUSEMOVE) {
            TrackMouse(Message);
            if (!alive.Alive()) return;
        }
        // A message that a child received ends here. The exception is a wheel that the child left
        // with Result 0: it goes on to this control's own handling.
        if (RouteMouse(Message)) {
            if (!alive.Alive() || msg != win::WM_MOUSEWHEEL || Message.Result != 0) return;
        }
    } else if (msg == win::CM_MOUSELEAVE && Message.WParam == 0 && Message.LParam == 0) {
        FMouseInClient = false;
        if (TQvGraphicControl* mc = FMouseControl) {
            mc->Perform(win::CM_MOUSELEAVE);
            if (!alive.Alive()) return;
        }
        setMouseControl(nullptr);
    } else if (msg == win::CM_STYLECHANGED) {
        // The children get a copy, so a Result set by one of them does not change the message this
        // control handles next.
        TMessage copy = Message;
        Broadcast(copy);
    }
    vcl::TGraphicControl::WndProc(Message);
    if (!alive.Alive()) return;
    // A control that lets the mouse through still has to receive it when an enabled child lies
    // under the point, because the child gets its messages through this control.
    if (msg == win::CM_HITTEST && Message.Result == win::LRESULT(win::HTTRANSPARENT) && ControlAtPos(messagePoint(Message), false))
        Message.Result = win::HTCLIENT;
}

void TQvGraphicControl::TrackMouse(vcl::TMessage& Message)
{
    const POINT P = messagePoint(Message);
    TControl* C = vcl::GetCaptureControl();
    TControl* H = nullptr;
    // Climbs from the capturing control to the one that is a direct child here. H becomes that
    // child, this control itself, or a control that is not a graphic one. If the capture lies in
    // another branch the walk ends at null and the position decides.
    for (TControl* c = C; c;) {
        if (c == this) {
            H = this;
            break;
        }
        auto* g = dynamic_cast<TQvGraphicControl*>(c);
        if (!g) {
            H = c; // the walk left the graphic controls here
            break;
        }
        if (g->FGraphicParent == this) {
            H = g;
            break;
        }
        c = g->FGraphicParent;
    }
    TControl* target = H ? H : ControlAtPos(P, true);
    auto* graphic = dynamic_cast<TQvGraphicControl*>(target);
    // The tracked child changes when the mouse is over another graphic child or over none. A
    // target that is not a graphic control leaves the tracking as it is.
    if (target != this && target != FMouseControl && (!target || graphic)) {
        const vcl::detail::TControlWatch alive(this);
        // A child that loses the mouse is told before the new one is told it has it. During a
        // capture (H set) the old child gets no leave message here.
        if (FMouseControl && !H) {
            FMouseControl->Perform(win::CM_MOUSELEAVE);
            if (!alive.Alive()) return;
        }
        setMouseControl(graphic);
        if (FMouseControl) {
            FMouseControl->Perform(win::CM_MOUSEENTER);
            if (!alive.Alive()) return;
        }
    }
    FMouseInClient = true;
}

bool TQvGraphicControl::RouteMouse(vcl::TMessage& Message)
{
    POINT P = messagePoint(Message);
    TControl* target = nullptr;
    TWinControl* host = Parent();
    // While the host window holds the capture, the position does not matter: the message goes
    // towards the capturing control, one level at a time, by way of the direct child that contains
    // it. If that control is not below this one, the target stays null and this control handles
    // the message itself.
    if (host && host->HandleAllocated() && win::GetCapture() == host->Handle()) {
        TControl* C = vcl::GetCaptureControl();
        if (C && C->Parent() == host) {
            if (auto* g = dynamic_cast<TQvGraphicControl*>(C)) {
                while (g && g->FGraphicParent != this) g = g->FGraphicParent;
                target = g;
            } else {
                target = C;
            }
        }
    } else if (Message.Msg == win::WM_MOUSEWHEEL) {
        // The wheel's screen point is turned into a position that already includes the scroll
        // offset, and the last argument tells ControlAtPos not to add it again.
        target = ControlAtPos(ScreenToClient(P, true), false, false, false, true);
    } else {
        target = ControlAtPos(P, false);
    }
    if (!target || target == this) return false;
    // Converts to the child's coordinates: with a vertical scroll of 30 and a child at Top 50, the
    // point 25 becomes 5. A wheel keeps its screen point, since the child converts it itself.
    if (Message.Msg != win::WM_MOUSEWHEEL) {
        P.x += FScrollX - target->Left();
        P.y += FScrollY - target->Top();
    }
    Message.Result = PerformWithPoint(target, Message.Msg, Message.WParam, P);
    return true;
}

void TQvGraphicControl::MouseWheelHandler(vcl::TMessage& Message)
{
    // A wheel that a graphic parent handed on: this control's own handlers, then back to the
    // parent (which goes on with it when nothing here took it).
    if (FGraphicParent) {
        // The upper word is signed: 0xFF88 is -120, a turn towards the user. The cast to 16 bits
        // keeps that sign. The Result of 1 or 0 is what the parent's WndProc checks to see whether
        // the wheel was taken.
        const int delta = int(int16_t(win::HIWORD(Message.WParam)));
        Message.Result = DoMouseWheel(vcl::KeysToShiftState(win::LOWORD(Message.WParam)), delta,
                                      POINT{win::GET_X_LPARAM(Message.LParam), win::GET_Y_LPARAM(Message.LParam)})
                             ? 1
                             : 0;
        return;
    }
    vcl::TGraphicControl::MouseWheelHandler(Message);
}

void TQvGraphicControl::setMouseControl(TQvGraphicControl* Value)
{
    // The free notification lets Notification clear FMouseControl when the tracked child is
    // destroyed. It is taken back from the old child before the new one is noted.
    if (Value == FMouseControl) return;
    if (FMouseControl) FMouseControl->RemoveFreeNotification(this);
    FMouseControl = Value;
    if (Value) Value->FreeNotification(this);
}

// [SECTION] messages -------------------------------------------------------------------------------
void TQvGraphicControl::Dispatch(vcl::TMessage& Message)
{
    using namespace win;
    switch (Message.Msg) {
    case WM_PAINT:
        // A graphic control is painted into the DC that its parent hands over in WParam. Without
        // one, the message goes to the base class.
        if (Message.WParam) {
            WMPaint(Message);
            return;
        }
        break;
    // The base class answers first, HitTest off turns that into 0, and OnMouseHitTest has the last
    // word: it can make the control hittable even with HitTest off. ControlAtPos takes 0 as a
    // miss.
    case CM_HITTEST: {
        vcl::TGraphicControl::Dispatch(Message);
        int result = int(Message.Result);
        if (!FHitTest) result = 0;
        if (OnMouseHitTest) {
            const POINT p = messagePoint(Message);
            OnMouseHitTest(this, p.x, p.y, result);
        }
        Message.Result = result;
        return;
    }
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
        // Tells the graphic parent about the enter or leave, with this control in LParam. The test
        // for two zero parameters keeps the parent from passing such a report on to its own
        // parent.
        if (FGraphicParent && Message.WParam == 0 && Message.LParam == 0) {
            const vcl::detail::TControlWatch alive(this);
            FGraphicParent->Perform(Message.Msg, 0, LPARAM(this));
            if (!alive.Alive()) return;
        }
        break;
    case CM_COLORCHANGED:
    case CM_SHOWHINTCHANGED: {
        // The base class goes first, so the control has finished its own change before the
        // children ask it for the new colour or hint setting.
        vcl::TGraphicControl::Dispatch(Message);
        TMessage m{Message.Msg == CM_COLORCHANGED ? CM_PARENTCOLORCHANGED : CM_PARENTSHOWHINTCHANGED, 0, 0, 0};
        Broadcast(m);
        return;
    }
    case CM_FONTCHANGED: {
        vcl::TGraphicControl::Dispatch(Message);
        // A font with an enabled shadow glow gets a draw buffer, and its presence alone makes
        // WMPaint take the buffered way.
        if (Font()->ShadowGlow() && Font()->ShadowGlow()->Enabled()) FAllSkin->CreateDrawBuffer();
        TMessage m{CM_PARENTFONTCHANGED, 0, 0, 0};
        Broadcast(m);
        return;
    }
    case CM_SYSCOLORCHANGE:
    case CM_WININICHANGE:
    case CM_TIMECHANGE: {
        TMessage m = Message;
        Broadcast(m);
        return;
    }
    case CM_SYSFONTCHANGED: {
        vcl::TGraphicControl::Dispatch(Message);
        TMessage m = Message;
        Broadcast(m);
        return;
    }
    case CM_PARENTCOLORCHANGED:
        if (m_parentColor) {
            vcl::TColor c = m_color;
            // A nonzero WParam means the colour is given in LParam. Otherwise it comes from the
            // graphic parent if there is one, and from the host window if not.
            if (Message.WParam) c = vcl::TColor(Message.LParam);
            else if (FGraphicParent) c = FGraphicParent->Color();
            else if (m_parent) c = m_parent->Color();
            if (c != m_color) SetColor(c);
            // Set again after SetColor, so that taking over the parent's colour does not stop the
            // control from following it, whatever SetColor does to the flag.
            m_parentColor = true;
        }
        return;
    case CM_PARENTFONTCHANGED:
        if (m_parentFont) {
            const vcl::TFont* src = nullptr;
            if (Message.WParam) src = reinterpret_cast<const vcl::TFont*>(Message.LParam);
            else if (FGraphicParent) src = FGraphicParent->Font();
            else if (m_parent) src = m_parent->Font();
            if (src) {
                // Marks the font change as coming from the parent while Assign runs. It has to be
                // cleared on an exception as well, or a later change of the control's own font
                // would count as inherited.
                m_fontFromParent = true;
                try {
                    Font()->Assign(const_cast<vcl::TFont*>(src));
                } catch (...) {
                    m_fontFromParent = false;
                    throw;
                }
                m_fontFromParent = false;
            }
            m_parentFont = true;
        }
        return;
    case CM_PARENTSHOWHINTCHANGED:
        if (m_parentShowHint) {
            if (FGraphicParent) m_showHint = FGraphicParent->ShowHint();
            else if (m_parent) m_showHint = m_parent->ShowHint();
        }
        return;
    default: break;
    }
    vcl::TGraphicControl::Dispatch(Message);
}

// [SECTION] hit tests -------------------------------------------------------------------------------------
TQvGraphicControl* TQvGraphicControl::ControlAtPos(POINT Pos, bool AllowDisabled, bool AllowWinControls, bool AllLevels,
                                                   bool AbsPos) const
{
    (void)AllowWinControls;
    // Without AbsPos the point is relative to the visible corner and the scroll offset is added:
    // 25 in a control scrolled by 30 is 55 in the children's coordinates.
    if (!AbsPos) {
        Pos.x += FScrollX;
        Pos.y += FScrollY;
    }
    // Searches from the last child to the first, the reverse of the painting order, so the child
    // seen on top wins where children overlap.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TQvGraphicControl* c = *it;
        const POINT Q{Pos.x - c->Left(), Pos.y - c->Top()};
        if (!PointIn(c->ClientRect(), Q)) continue;
        bool hit;
        // On the designer, being shown is enough: neither the enabled state nor CM_HITTEST is
        // asked, so disabled controls and those that let the mouse through can be selected.
        if (c->IsDesigning()) {
            hit = c->Visible() || !c->ControlStyle().Contains(vcl::csNoDesignVisible);
        } else {
            hit = c->Visible() && (c->Enabled() || AllowDisabled) &&
                  PerformWithPoint(c, win::CM_HITTEST, 0, POINT{Q.x - c->FScrollX, Q.y - c->FScrollY}) != 0;
        }
        if (!hit) continue;
        if (!AllLevels) return c;
        const POINT inner = c->ParentToClient(Pos, this);
        // The deeper search accepts disabled children whatever AllowDisabled says. If it finds
        // none, the child already hit is the answer; siblings below it are not tried.
        TQvGraphicControl* deeper = c->ControlAtPos(inner, true, true, true, true);
        return deeper ? deeper : c;
    }
    return nullptr;
}

vcl::TControl* TQvGraphicControl::GraphicChildAt(POINT ClientPoint) const { return ControlAtPos(ClientPoint, false, false, true); }

// [SECTION] coordinates ---------------------------------------------------------------------------------
POINT TQvGraphicControl::ParentToClient(POINT Point, const vcl::TControl* AParent) const
{
    return qv::ParentToClient(this, Point, AParent);
}

POINT TQvGraphicControl::ClientToParent(POINT Point, const vcl::TControl* AParent) const
{
    return qv::ClientToParent(this, Point, AParent);
}

POINT TQvGraphicControl::ClientToScreen(POINT Point, bool AbsClientPos) const
{
    // With AbsClientPos the point is measured in the scrolled content, as the children's Left and
    // Top are, so the offset is taken off before the conversion. ScreenToClient does the reverse
    // and adds it.
    if (AbsClientPos) {
        Point.x -= FScrollX;
        Point.y -= FScrollY;
    }
    return vcl::TGraphicControl::ClientToScreen(Point);
}

POINT TQvGraphicControl::ScreenToClient(POINT Point, bool AbsClientPos) const
{
    if (AbsClientPos) {
        Point.x += FScrollX;
        Point.y += FScrollY;
    }
    return vcl::TGraphicControl::ScreenToClient(Point);
}

win::HDC TQvGraphicControl::GetDeviceContext(win::HWND& WindowHandle) const
{
    // Only the topmost graphic parent has a real window parent, so the DC comes from that window.
    // Origin and clip are set to this control's bounds, so drawing at 0,0 hits its own corner.
    // WindowHandle is what the caller needs to release the DC; a missing host throws, a failed
    // GetDC gives null.
    if (!FGraphicParent) return vcl::TGraphicControl::GetDeviceContext(WindowHandle);
    const TQvGraphicControl* top = this;
    while (top->FGraphicParent) top = top->FGraphicParent;
    TWinControl* host = top->Parent();
    if (!host) throw rtl::EInvalidOperation(rtl::Format(u"Control '%s' has no parent window", {Name()}));
    WindowHandle = host->Handle();
    win::HDC dc = win::GetDC(WindowHandle);
    if (!dc) return nullptr;
    const RECT b = BoundsRect();
    win::SetViewportOrgEx(dc, b.left, b.top, nullptr);
    win::IntersectClipRect(dc, 0, 0, Width(), Height());
    return dc;
}

// [SECTION] alignment ----------------------------------------------------------------------------------
void TQvGraphicControl::paddingChanged(rtl::TObject* Sender)
{
    (void)Sender;
    Realign();
}

void TQvGraphicControl::EnableAlign(bool Redraw)
{
    // Calls pair with DisableAlign and may nest. Just the one that brings the level to 0 does the
    // alignment that was asked for meanwhile, and a surplus call does not push the level below 0.
    if (FAlignLevel > 0) --FAlignLevel;
    if (FAlignLevel != 0) return;
    if (m_controlState.Contains(vcl::csAlignmentNeeded)) Realign();
    if (Redraw) Invalidate();
}

void TQvGraphicControl::AlignControl(vcl::TControl* AControl)
{
    // Nothing is aligned while the form is being read or the control is being destroyed. Requests
    // made during loading are not remembered here; Loaded realigns instead.
    if (IsLoading() || IsDestroying() || FDestroying || ComponentState().Contains(rtl::csReading)) return;
    // A request that arrives while alignment is disabled is noted in csAlignmentNeeded, and the
    // last EnableAlign carries it out.
    if (AlignDisabled()) {
        m_controlState.Include(vcl::csAlignmentNeeded);
        return;
    }
    // Alignment is disabled during the work, so children that move and ask for alignment again do
    // not enter it a second time.
    DisableAlign();
    RECT r = ClientRect();
    try {
        AlignControls(AControl, r);
    } catch (...) {
        m_controlState.Exclude(vcl::csAlignmentNeeded);
        EnableAlign(false);
        throw;
    }
    // The flag is cleared before EnableAlign: requests raised by the alignment itself would
    // otherwise start another Realign there, and that could repeat without end.
    m_controlState.Exclude(vcl::csAlignmentNeeded);
    EnableAlign(false);
}

void TQvGraphicControl::AlignControls(vcl::TControl* AControl, RECT& Rect)
{
    (void)AControl;
    const bool any = std::any_of(FControls.begin(), FControls.end(), [](const TQvGraphicControl* c) {
        return c->Align() != vcl::alNone || c->Anchors() != vcl::TAnchors{vcl::akLeft, vcl::akTop};
    });
    if (!any) return;
    AdjustClientRect(Rect);
    Rect.left += Left();
    Rect.right += Left();
    Rect.top += Top();
    Rect.bottom += Top();
}

void TQvGraphicControl::AdjustClientRect(RECT& Rect)
{
    // The result is not clamped. Padding larger than the control gives an empty or reversed
    // rectangle, and ConstrainedResize checks for that before using it.
    Rect.left += FPadding->Left();
    Rect.top += FPadding->Top();
    Rect.right -= FPadding->Right();
    Rect.bottom -= FPadding->Bottom();
}

void TQvGraphicControl::RequestAlign()
{
    if (!FGraphicParent) {
        vcl::TGraphicControl::RequestAlign();
        return;
    }
    // If the parent has no alignment list of its own, it borrows this control's for the length of
    // the call. It is taken back on both the normal and the failing way, so the parent does not
    // keep a pointer to a list it does not own.
    const bool lent = !FGraphicParent->FAlignControlList && FAlignControlList;
    if (lent) FGraphicParent->FAlignControlList = FAlignControlList;
    try {
        FGraphicParent->AlignControl(this);
    } catch (...) {
        if (lent) FGraphicParent->FAlignControlList = nullptr;
        throw;
    }
    if (lent) FGraphicParent->FAlignControlList = nullptr;
    if (auto* a = dynamic_cast<IQvAutoAlign*>(FAutoAlign)) a->UpdateAlign(false);
}

void TQvGraphicControl::UpdateControlOriginalParentSize(vcl::TControl* AControl, POINT& AOriginalParentSize)
{
    // During reading the control may not have its design size yet, so the size from the form file
    // is used. The padding comes off in both cases: a width of 200 with 10 on each side gives 180.
    if (ComponentState().Contains(rtl::csReading)) {
        if (!AControl || !AControl->IsDesigning()) AOriginalParentSize = FDesignSize;
    } else {
        AOriginalParentSize = POINT{Width(), Height()};
    }
    AOriginalParentSize.x -= FPadding->Left() + FPadding->Right();
    AOriginalParentSize.y -= FPadding->Top() + FPadding->Bottom();
}

void TQvGraphicControl::ConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight)
{
    RECT r = ClientRect();
    AdjustClientRect(r);
    // The children's limits are worked into the four values first, and the base class then applies
    // its own to the result. The children are skipped when the padding leaves no client area.
    if (!FControls.empty() && !IsRectEmptyEx(r)) CalcChildConstraints(r, MinWidth, MinHeight, MaxWidth, MaxHeight);
    vcl::TGraphicControl::ConstrainedResize(MinWidth, MinHeight, MaxWidth, MaxHeight);
}

// The container rule: aligned children's own limits, plus the room the rest of the control takes
// around the client area, bound the control's size.
void TQvGraphicControl::CalcChildConstraints(const RECT& Client, int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight)
{
    // An alClient child with MinWidth 100, an alLeft child 40 wide and 20 of padding make a
    // minimum width of 160. Children that are hidden, unaligned or custom aligned do not count.
    const int extraW = Width() - Client.Width(), extraH = Height() - Client.Height();
    int minW = 0, minH = 0, maxW = 0, maxH = 0, fixedW = 0, fixedH = 0;
    bool anyW = false, anyH = false;
    for (const TQvGraphicControl* c : FControls) {
        if (!c->Visible() || c->Align() == vcl::alNone || c->Align() == vcl::alCustom) continue;
        const vcl::TSizeConstraints* k = c->Constraints();
        switch (c->Align()) {
        case vcl::alTop:
        case vcl::alBottom: fixedH += c->Height(); break;
        case vcl::alLeft:
        case vcl::alRight: fixedW += c->Width(); break;
        case vcl::alClient:
            minW = std::max(minW, k->MinWidth());
            minH = std::max(minH, k->MinHeight());
            // The strictest of the children's maximums wins. A limit of 0 means none, so anyW
            // tells the first real limit from the starting 0. The comma keeps both assignments
            // under the if, and anyW is set after it has been read.
            if (k->MaxWidth() > 0) maxW = anyW ? std::min(maxW, k->MaxWidth()) : k->MaxWidth(), anyW = true;
            if (k->MaxHeight() > 0) maxH = anyH ? std::min(maxH, k->MaxHeight()) : k->MaxHeight(), anyH = true;
            break;
        default: break;
        }
    }
    // The fixed children alone do not raise the minimum; they count when an alClient child sets
    // one.
    if (minW > 0) MinWidth = std::max(MinWidth, minW + fixedW + extraW);
    if (minH > 0) MinHeight = std::max(MinHeight, minH + fixedH + extraH);
    if (anyW) {
        const int m = maxW + fixedW + extraW;
        // An incoming maximum of 0 stands for no limit, so it is replaced and not compared, since
        // the smaller of the two would be 0.
        MaxWidth = MaxWidth > 0 ? std::min(MaxWidth, m) : m;
    }
    if (anyH) {
        const int m = maxH + fixedH + extraH;
        MaxHeight = MaxHeight > 0 ? std::min(MaxHeight, m) : m;
    }
}

void TQvGraphicControl::ChangeScale(int M, int D)
{
    DisableAlign();
    try {
        // The children are scaled from a copy of the list while alignment is disabled. They are
        // aligned once, at the end, when the control's own size and padding have been scaled too.
        for (TQvGraphicControl* c : std::vector<TQvGraphicControl*>(FControls)) c->ChangeScale(M, D);
        // The design size is scaled just while reading and after the form file has supplied one.
        // Going from 96 to 144, a design width of 200 becomes 300 and a padding of 10 becomes 15.
        if (M != D && ComponentState().Contains(rtl::csReading) && m_scalingFlags.Contains(vcl::sfDesignSize))
            FDesignSize = POINT{win::MulDiv(FDesignSize.x, M, D), win::MulDiv(FDesignSize.y, M, D)};
        vcl::TGraphicControl::ChangeScale(M, D);
        if (M != D) {
            auto scaled = [&](int v) { return v ? win::MulDiv(v, M, D) : 0; };
            FPadding->SetBounds(scaled(FPadding->Left()), scaled(FPadding->Top()), scaled(FPadding->Right()),
                                scaled(FPadding->Bottom()));
        }
    } catch (...) {
        EnableAlign(true);
        throw;
    }
    EnableAlign(true);
}

bool TQvGraphicControl::CustomAlignInsertBefore(vcl::TControl* C1, vcl::TControl* C2)
{
    return OnAlignInsertBefore ? OnAlignInsertBefore(this, C1, C2) : false;
}

void TQvGraphicControl::CustomAlignPosition(vcl::TControl* Control, int& NewLeft, int& NewTop, int& NewWidth, int& NewHeight,
                                            RECT& AlignRect, vcl::TAlignInfo AlignInfo)
{
    if (!OnAlignPosition) return;
    // The handler gets a copy, so what it does to the rectangle does not change the area left for
    // the other children. It places the control through the four New values.
    RECT copy = AlignRect;
    OnAlignPosition(this, Control, NewLeft, NewTop, NewWidth, NewHeight, copy, AlignInfo);
}

// [SECTION] streaming --------------------------------------------------------------------------------------
void TQvGraphicControl::DefineProperties(rtl::TFiler& Filer)
{
    vcl::TGraphicControl::DefineProperties(Filer);
    const RECT cr = ClientRect();
    // The design size is written just by a writer, and then just if DesignSizeWanted finds it
    // necessary. An ancestor that is missing or is not a control is passed as null.
    const bool write = !Filer.IsReader() && DesignSizeWanted(std::vector<vcl::TControl*>(FControls.begin(), FControls.end()),
                                                             dynamic_cast<vcl::TControl*>(Filer.Ancestor()), cr);
    DefineDesignSize(Filer, FDesignSize, m_scalingFlags, cr, write);
}

void TQvGraphicControl::Loaded()
{
    // The skin values are loaded before the base class finishes loading, and Realign comes last,
    // because AlignControl returned without doing anything while the form was being read.
    FAllSkin->LoadSkinValueReported(true);
    vcl::TGraphicControl::Loaded();
    Realign();
}

void TQvGraphicControl::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TGraphicControl::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    // The component is on its way out, so the pointers are just cleared; calling setMouseControl
    // would reach into it once more to take back the notification.
    if (AComponent == FMouseControl) FMouseControl = nullptr;
    if (AComponent == FAutoAlign) FAutoAlign = nullptr;
}

} // namespace qv
