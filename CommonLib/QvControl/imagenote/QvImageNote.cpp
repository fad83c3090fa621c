// The image note (its picture items and collection) and the image list that presents its
// pictures.

#include "CommonLib/QvControl/imagenote/QvImageNote.h"

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace qv {

// [SECTION] picture items ------------------------------------------------------------------------
TPictureItem::TPictureItem(rtl::TCollection* Collection) : rtl::TCollectionItem(Collection)
{
    // the item joined in the base constructor: the count before it is one less
    FName = u"Picture_" + rtl::IntToStr(Collection ? Collection->Count() - 1 : 0);
    // The item owns its picture. Binding OnChange lets an edit made straight on the picture,
    // without SetPicture, still reach PictureItemChanged and from there the note.
    FPicture = std::make_unique<vcl::TPicture>();
    FPicture->OnChange = rtl::Bind<&TPictureItem::PictureItemChanged>(this);
}

// The handler is detached before the picture goes, so a change raised while it is torn down cannot
// call back into a half-destroyed item.
TPictureItem::~TPictureItem() { FPicture->OnChange = nullptr; }

void TPictureItem::DescribeClass(rtl::TClassBuilder<TPictureItem>& c)
{
    c.Property(u"Name", &TPictureItem::Name, &TPictureItem::SetName);
    c.Property(u"Picture", &TPictureItem::Picture, &TPictureItem::SetPicture);
}

TPictureCollection* TPictureItem::Pictures() const { return dynamic_cast<TPictureCollection*>(Collection()); }

// The copying lives in AssignTo, so the source item is asked to write itself into this one. A
// source of another class goes to the base class.
void TPictureItem::Assign(rtl::TPersistent* Source)
{
    if (auto* other = dynamic_cast<TPictureItem*>(Source)) {
        other->AssignTo(this);
        return;
    }
    rtl::TCollectionItem::Assign(Source);
}

void TPictureItem::AssignTo(rtl::TPersistent* Dest)
{
    if (auto* other = dynamic_cast<TPictureItem*>(Dest)) {
        other->FName = FName;
        other->FPicture->Assign(FPicture.get());
        return;
    }
    rtl::TCollectionItem::AssignTo(Dest);
}

// Passes a changed picture on to the note. An open batch returns early, because the outermost
// EndUpdate refreshes the note once for all the changes.
void TPictureItem::PictureItemChanged(rtl::TObject*)
{
    TPictureCollection* pictures = Pictures();
    if (!pictures || pictures->UpdateCount() > 0 || !pictures->Note()) return;
    TQvImageNote* note = pictures->Note();
    if (Index() == note->ImageIndex()) note->Refresh();
    note->NotifyItemChanged(this);
}

void TPictureItem::SetIndex(int Value)
{
    TPictureCollection* pictures = Pictures();
    if (!pictures) {
        rtl::TCollectionItem::SetIndex(Value);
        return;
    }
    // The base class reports a move through the collection's Update, which would refresh and
    // notify as well. The flag mutes that, so the lines below do it once. The old value is put
    // back, not false, so an outer caller that had set the flag keeps it, and an exception
    // restores it too.
    const bool was = pictures->FIgnoreUpdate;
    pictures->FIgnoreUpdate = true;
    try {
        rtl::TCollectionItem::SetIndex(Value);
    } catch (...) {
        pictures->FIgnoreUpdate = was;
        throw;
    }
    pictures->FIgnoreUpdate = was;
    if (pictures->UpdateCount() > 0 || !pictures->Note()) return;
    TQvImageNote* note = pictures->Note();
    if (note->ImageIndex() >= Value) note->Refresh();
    note->NotifyItemChanged(this);
}

// [SECTION] the collection --------------------------------------------------------------------------
TPictureCollection::TPictureCollection(TQvImageNote* AOwner)
    : rtl::TCollection(&rtl::TCollection::ItemFactory<TPictureItem>), FOwner(AOwner)
{
}

rtl::TPersistent* TPictureCollection::GetOwner() const { return FOwner; }

// Compares without regard to case and returns the first match, or nil. TQvImageNote::SetNameIndex
// compares exactly, so a name found here may not select anything there.
TPictureItem* TPictureCollection::FindByName(const String& Name) const
{
    for (int i = 0; i < Count(); ++i)
        if (rtl::SameText(GetItem(i)->Name(), Name)) return GetItem(i);
    return nullptr;
}

void TPictureCollection::Update(rtl::TCollectionItem* Item)
{
    rtl::TCollection::Update(Item);
    if (FIgnoreUpdate || !FOwner) return;
    // A nil item means the collection as a whole changed. The refresh runs even if ImageIndex now
    // lies past the end, which is how the note drops the picture of an item that was deleted.
    if (!Item && FOwner->ImageIndex() >= 0) FOwner->Refresh();
    FOwner->NotifyItemChanged(static_cast<TPictureItem*>(Item));
}

void TPictureCollection::EndUpdate()
{
    rtl::TCollection::EndUpdate();
    // With nested batches only the outermost call gets the count to 0 and refreshes.
    if (UpdateCount() == 0 && FOwner && FOwner->ImageIndex() >= 0 && FOwner->ImageIndex() < Count()) FOwner->Refresh();
}

// [SECTION] the image note ----------------------------------------------------------------------------
TQvImageNote::TQvImageNote(rtl::TComponent* AOwner) : TQvImage(AOwner)
{
    FPictureCollection = std::make_unique<TPictureCollection>(this);
    // The bounds lock works through this handler, which is attached only at design time. At run
    // time Locked is stored, but nothing here holds the control in place.
    if (IsDesigning()) OnResize = rtl::Bind<&TQvImageNote::KeepLockedBounds>(this);
}

TQvImageNote::~TQvImageNote()
{
    BeforeDestruction(); // the lists hear of the note's end while its items still stand
    FPictureCollection.reset();
}

void TQvImageNote::DescribeClass(rtl::TClassBuilder<TQvImageNote>& c)
{
    c.Property(u"Items", &TQvImageNote::Items, &TQvImageNote::SetItems)
        .Stored([](TQvImageNote& n) { return n.Items()->Count() > 0; });
    c.Property(u"ImageIndex", &TQvImageNote::ImageIndex, &TQvImageNote::SetImageIndex).Default(-1);
    c.Property(u"Locked", &TQvImageNote::Locked, &TQvImageNote::SetLocked).Default(false);
    c.Event(u"OnItemChanged", &TQvImageNote::OnItemChanged);
    // The name follows from ImageIndex, so it is not written to the form file; storing both could
    // let them disagree.
    c.Property(u"NameIndex", &TQvImageNote::NameIndex, &TQvImageNote::SetNameIndex).Stored(false);
}

void TQvImageNote::SetImageIndex(int Value)
{
    // While a form file is read the items may not be there yet, so the index is only kept; Loaded
    // applies it.
    if (IsLoading()) {
        FImageIndex = Value;
        return;
    }
    if (ValidIndex(Value)) {
        // FPictureByImageIndex tells which item's picture is on show, or -1 when that is not
        // known. Both values must match before the work is skipped; Refresh relies on this by
        // resetting it to -1.
        if (Value == FImageIndex && FPictureByImageIndex == Value) return;
        FImageIndex = Value;
        SetPicture(FPictureCollection->GetItem(Value)->Picture());
        // This must follow SetPicture: PictureChanged sets the field to -1, so a value written
        // earlier would be lost when the new picture reports its change.
        FPictureByImageIndex = Value;
    } else {
        // An index without an item is kept while the picture is cleared. With two items and index
        // 3 nothing shows, but a later Refresh shows item 3 once it exists.
        FImageIndex = Value;
        SetPicture(nullptr);
    }
}

String TQvImageNote::NameIndex() const
{
    return ValidIndex(FImageIndex) ? FPictureCollection->GetItem(FImageIndex)->Name() : String();
}

// Selects the first item with exactly this name. An unknown name leaves the current image as it
// is.
void TQvImageNote::SetNameIndex(const String& Value)
{
    for (int i = 0; i < FPictureCollection->Count(); ++i)
        if (FPictureCollection->GetItem(i)->Name() == Value) {
            SetImageIndex(i);
            return;
        }
}

// Locking takes a snapshot of the current bounds. There is no early exit for an unchanged value,
// because Loaded calls this with FLocked itself to take the snapshot anew.
void TQvImageNote::SetLocked(bool Value)
{
    FLocked = Value;
    if (!Value) return;
    FOldLeft = Left();
    FOldTop = Top();
    FOldWidth = Width();
    FOldHeight = Height();
}

void TQvImageNote::KeepLockedBounds(rtl::TObject*)
{
    if (!FLocked) return;
    // Each setter can raise OnResize and enter this method again. Setting only what differs ends
    // that recursion once the bounds are back.
    if (Top() != FOldTop) SetTop(FOldTop);
    if (Left() != FOldLeft) SetLeft(FOldLeft);
    if (Width() != FOldWidth) SetWidth(FOldWidth);
    if (Height() != FOldHeight) SetHeight(FOldHeight);
}

void TQvImageNote::Refresh()
{
    // Forgetting what is shown gets SetImageIndex past its check for an unchanged index, so the
    // picture is assigned again.
    FPictureByImageIndex = -1;
    SetImageIndex(FImageIndex);
}

void TQvImageNote::NotifyItemChanged(TPictureItem*)
{
    // The lists are found among the components that asked to hear of the note's end, which
    // SetImgNote arranges. The loop runs over a copy, since a reaction to Change may link or
    // unlink components and alter the original.
    for (rtl::TComponent* c : std::vector<rtl::TComponent*>(FreeNotifies()))
        if (auto* list = dynamic_cast<TQvImageNoteList*>(c); list && list->ImgNote() == this) list->Change();
    if (OnItemChanged) OnItemChanged(this);
}

void TQvImageNote::Loaded()
{
    TQvImage::Loaded();
    SetLocked(FLocked); // the bounds as read
    // The index read from the file was only stored until now; this puts its picture on show.
    if (ValidIndex(FImageIndex)) Refresh();
}

void TQvImageNote::Invalidate()
{
    if (IsLoading()) return;
    TQvImage::Invalidate();
}

void TQvImageNote::PictureChanged(rtl::TObject* Sender)
{
    // The picture may no longer be the item's own, for instance after a direct assignment.
    // Dropping the mark lets setting the same ImageIndex again bring the item's picture back.
    FPictureByImageIndex = -1;
    TQvImage::PictureChanged(Sender);
}

// [SECTION] the image list ----------------------------------------------------------------------------
TQvImageNoteList::TQvImageNoteList(rtl::TComponent* AOwner) : vcl::TCustomImageList(AOwner)
{
    RegisterImageNoteList(StaticClassInfo(), &TQvImageNoteList::SizeProc);
    Initialize();
}

// Unlinks from the note, so that it does not keep a pointer to a list that is gone.
TQvImageNoteList::~TQvImageNoteList() { SetImgNote(nullptr); }

void TQvImageNoteList::Initialize()
{
    if (!FCustomSize) SetSizeFields(0, 0);
}

void TQvImageNoteList::DescribeClass(rtl::TClassBuilder<TQvImageNoteList>& c)
{
    c.Property(u"ImgNote", &TQvImageNoteList::ImgNote, &TQvImageNoteList::SetImgNote);
    c.Property(u"CustomSize", &TQvImageNoteList::CustomSize, &TQvImageNoteList::SetCustomSize).Default(false);
    // The size is stored only when it is custom; otherwise Change derives it from the first
    // picture.
    c.Property(u"Width", &TQvImageNoteList::Width, &TQvImageNoteList::SetWidth)
        .Stored([](TQvImageNoteList& l) { return l.CustomSize(); });
    c.Property(u"Height", &TQvImageNoteList::Height, &TQvImageNoteList::SetHeight)
        .Stored([](TQvImageNoteList& l) { return l.CustomSize(); });
    c.Property(u"UnifiedSize", &TQvImageNoteList::UnifiedSize, &TQvImageNoteList::SetUnifiedSize).Default(false);
    c.Property(u"StretchDraw", &TQvImageNoteList::StretchDraw, &TQvImageNoteList::SetStretchDraw).Default(false);
    c.Property(u"ColorDepth", &TQvImageNoteList::ColorDepth, &TQvImageNoteList::SetColorDepth).Stored(false);
    c.Property(u"Count", &TQvImageNoteList::Count).Stored(false);
}

void TQvImageNoteList::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TCustomImageList::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == FImgNote) {
        // The note is going away, so the pointer is cleared directly. Change then brings a size
        // that is not custom to 0 x 0.
        FImgNote = nullptr;
        if (!IsDestroying()) Change();
    }
}

int TQvImageNoteList::GetCount() const { return FImgNote ? FImgNote->Items()->Count() : 0; }

void TQvImageNoteList::SetImgNote(TQvImageNote* Value)
{
    if (Value == FImgNote) return;
    if (FImgNote) FImgNote->RemoveFreeNotification(this);
    FImgNote = Value;
    if (FImgNote) FImgNote->LinkFreeNotification(this); // also when both share an owner
    if (!IsDestroying()) Change();
}

void TQvImageNoteList::SetWidth(int Value)
{
    SetSizeFields(Value, Height());
    // The flag must be set before Change, which would otherwise overwrite the new width with that
    // of the first picture.
    FCustomSize = true;
    Change();
}

void TQvImageNoteList::SetHeight(int Value)
{
    SetSizeFields(Width(), Value);
    FCustomSize = true;
    Change();
}

void TQvImageNoteList::SetCustomSize(bool Value)
{
    if (Value == FCustomSize) return;
    // Switching this on keeps the present size; switching it off makes Change take the first
    // picture's size again.
    FCustomSize = Value;
    Change();
}

void TQvImageNoteList::SetUnifiedSize(bool Value)
{
    if (Value == FUnifiedSize) return;
    FUnifiedSize = Value;
    Change();
}

void TQvImageNoteList::SetStretchDraw(bool Value)
{
    if (Value == FStretchDraw) return;
    FStretchDraw = Value;
    Change();
}

// Without a custom size the first picture decides for the whole list: if it is 24 x 16, the list
// is 24 x 16 even when later ones are 32 x 32. No note, no items or an empty first picture gives 0
// x 0. The size is settled before the base class tells its listeners.
void TQvImageNoteList::Change()
{
    if (!FCustomSize) {
        int w = 0, h = 0;
        if (FImgNote && FImgNote->Items()->Count() > 0)
            if (vcl::TGraphic* g = FImgNote->Items()->GetItem(0)->Picture()->Graphic()) {
                w = g->Width();
                h = g->Height();
            }
        SetSizeFields(w, h);
    }
    vcl::TCustomImageList::Change();
}

// True means the size is the picture's own, false that it is the list's common size. The common
// size also serves an index out of range; an item without a graphic gives 0 x 0 and true.
bool TQvImageNoteList::GetSize(int Index, int& CX, int& CY) const
{
    if (FUnifiedSize || FStretchDraw || !FImgNote || Index < 0 || Index >= FImgNote->Items()->Count()) {
        CX = Width();
        CY = Height();
        return false;
    }
    vcl::TGraphic* g = FImgNote->Items()->GetItem(Index)->Picture()->Graphic();
    CX = g ? g->Width() : 0;
    CY = g ? g->Height() : 0;
    return true;
}

// The callback registered in the constructor. For a list of another class, or a colour depth other
// than the default, it returns false and leaves Width and Height untouched.
bool TQvImageNoteList::SizeProc(vcl::TCustomImageList* List, int Index, int& Width, int& Height)
{
    auto* list = dynamic_cast<TQvImageNoteList*>(List);
    return list && list->ColorDepth() == vcl::cdDefault && list->GetSize(Index, Width, Height);
}

int TQvImageNoteList::AddPng(vcl::TGraphic* Image)
{
    if (!FImgNote) return -1;
    TPictureCollection* items = FImgNote->Items();
    // The batch joins adding the item and setting its graphic into one update of the note. It must
    // be closed on the exception path too, or the note would stay muted.
    items->BeginUpdate();
    int index = -1;
    try {
        TPictureItem* item = items->Add();
        item->Picture()->SetGraphic(Image);
        index = item->Index();
    } catch (...) {
        items->EndUpdate();
        throw;
    }
    items->EndUpdate();
    return index;
}

// The second bitmap is ignored; transparency comes only from what the PNG takes over from the
// image.
int TQvImageNoteList::Add(vcl::TBitmap* Image, vcl::TBitmap*)
{
    if (!Image) return -1;
    TPngImagePtr png(new TPngImage());
    png->Assign(Image);
    return AddPng(png.get());
}

int TQvImageNoteList::AddIcon(vcl::TIcon* Image)
{
    if (!Image) return -1;
    TPngImagePtr png(new TPngImage());
    png->Assign(Image);
    return AddPng(png.get());
}

int TQvImageNoteList::AddImage(vcl::TCustomImageList* Value, int InsertIndex)
{
    if (!Value || !FImgNote) return -1;
    TPictureCollection* items = FImgNote->Items();
    const int before = items->Count();
    // Anything but the position of an existing item means append, so on an empty note 0 appends as
    // well.
    if (InsertIndex < 0 || InsertIndex > before - 1) InsertIndex = -1;
    auto place = [&](TPictureItem* item) {
        // Items are added at the end and then moved, the target rising by one each time to keep
        // the source order. With five items and InsertIndex 2, three new ones land at 2, 3 and 4.
        if (InsertIndex >= 0) item->SetIndex(InsertIndex++);
    };
    items->BeginUpdate();
    try {
        auto* other = dynamic_cast<TQvImageNoteList*>(Value);
        // A list on the same note matches neither branch and adds nothing. The loop reads the
        // source's count on each pass, so copying a collection into itself would never end.
        if (other && other->FImgNote != FImgNote) {
            TPictureCollection* source = other->FImgNote ? other->FImgNote->Items() : nullptr;
            for (int i = 0; source && i < source->Count(); ++i) {
                TPictureItem* item = items->Add();
                item->Assign(source->GetItem(i));
                place(item);
            }
        } else if (!other) {
            // Only a 32-bit list gets bitmaps with an alpha channel; the others are drawn on
            // 24-bit ones.
            const bool deep = Value->ColorDepth() == vcl::cd32Bit;
            for (int i = 0; i < Value->Count(); ++i) {
                vcl::TBitmap bitmap;
                bitmap.SetPixelFormat(deep ? vcl::pf32bit : vcl::pf24bit);
                if (deep) bitmap.SetAlphaFormat(vcl::afDefined);
                bitmap.SetSize(Value->Width(), Value->Height());
                // Draw need not touch every pixel, so the rows are zeroed first: fully transparent
                // at 32 bits, black at 24. A row 16 pixels wide takes 64 or 48 bytes.
                for (int y = 0; y < bitmap.Height(); ++y)
                    std::fill_n(static_cast<uint8_t*>(bitmap.ScanLine(y)), bitmap.Width() * (deep ? 4 : 3), 0);
                Value->Draw(bitmap.Canvas(), 0, 0, i, true);
                TPngImagePtr png(new TPngImage());
                png->Assign(&bitmap);
                TPictureItem* item = items->Add();
                item->Picture()->SetGraphic(png.get());
                place(item);
            }
        }
    } catch (...) {
        items->EndUpdate();
        throw;
    }
    items->EndUpdate();
    return before;
}

void TQvImageNoteList::Delete(int Index)
{
    if (!FImgNote) return;
    // The pictures belong to the note, so deleting here, or clearing with -1, also takes them from
    // the note and from other lists that show it.
    if (Index == -1)
        FImgNote->Items()->Clear();
    else
        FImgNote->Items()->Delete(Index);
}

void TQvImageNoteList::DoDraw(int Index, vcl::TCanvas* Canvas, int X, int Y, win::UINT Style, bool Enabled)
{
    if (!FImgNote || !Canvas || Index < 0 || Index >= FImgNote->Items()->Count()) return;
    vcl::TGraphic* graphic = FImgNote->Items()->GetItem(Index)->Picture()->Graphic();
    if (!graphic || graphic->Empty()) return;
    // The blend styles add up: 63 for the first, 127 for the second, 190 for both. With neither
    // the picture is drawn opaque at 255.
    int opacity = 0;
    if (Style & vcl::ILD_BLEND25) opacity += 63;
    if (Style & vcl::ILD_BLEND50) opacity += 127;
    if (!(Style & (vcl::ILD_BLEND25 | vcl::ILD_BLEND50))) opacity = 255;
    const int w = FStretchDraw ? Width() : graphic->Width(), h = FStretchDraw ? Height() : graphic->Height();
    // pictures of other classes are drawn through a PNG copy
    TPngImage* png = dynamic_cast<TPngImage*>(graphic);
    // Declared outside the block because png points into it until the final DrawRect.
    TPngImagePtr copy;
    if (!png) {
        copy.reset(new TPngImage());
        try {
            copy->Assign(graphic);
        } catch (const rtl::Exception&) {
            // The graphic cannot be turned into a PNG, so the canvas draws it. There is no
            // disabled look on this path, and half the opacity stands in for it: 255 becomes 127.
            Canvas->Draw(X, Y, graphic, uint8_t(Enabled ? opacity : opacity / 2));
            return;
        }
        png = copy.get();
    }
    // The whole PNG is the source, scaled to w x h; these differ from its own size only with
    // StretchDraw.
    png->DrawRect(Canvas, X, Y, w, h, 0, 0, png->Width(), png->Height(), opacity, !Enabled);
}

// Form files name classes as text, so both must be registered before a form that uses them is
// read.
void RegisterImageNoteClasses() { rtl::RegisterClasses<TQvImageNote, TQvImageNoteList>(); }

} // namespace qv
