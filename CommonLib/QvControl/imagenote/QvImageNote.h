#pragma once
// TQvImageNote: a skinned image that holds a named collection of pictures and shows one of them,
// chosen by index (ImageIndex) or by name (NameIndex). The pictures live in the form file as
// skin picture texts, so they follow the skin.
//
// TQvImageNoteList: an image list with no pictures of its own that presents a note's pictures to
// menus and other list users (Count, Width, Height, GetSize, drawing). It follows its note through
// free notification, stores no image data, and registers its class for the skin's image-size
// question (GetImageListSize).
//
// Main thread only.

#include "CommonLib/QvControl/panels/QvImage.h"
#include "platform/rtl/Collections.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <memory>

namespace qv {

class TQvImageNote;
class TPictureCollection;

class TPictureItem : public rtl::TCollectionItem {
    RTL_CLASS(TPictureItem, rtl::TCollectionItem)
public:
    // Named "Picture_" and the number of items the collection had before this one.
    explicit TPictureItem(rtl::TCollection* Collection);
    ~TPictureItem() override;
    static void DescribeClass(rtl::TClassBuilder<TPictureItem>& c);

    String Name() const { return FName; }
    void SetName(const String& Value) { FName = Value; }
    vcl::TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(vcl::TPicture* Value) { FPicture->Assign(Value); }
    String GetDisplayName() const override { return FName; }
    // Moves the item; the note shows its picture again when the move reached its index.
    void SetIndex(int Value) override;
    void Assign(rtl::TPersistent* Source) override;

protected:
    void AssignTo(rtl::TPersistent* Dest) override;

private:
    TPictureCollection* Pictures() const;
    void PictureItemChanged(rtl::TObject* Sender);

    String FName;
    std::unique_ptr<vcl::TPicture> FPicture;
};

class TPictureCollection : public rtl::TCollection {
    RTL_CLASS(TPictureCollection, rtl::TCollection)
public:
    explicit TPictureCollection(TQvImageNote* AOwner);
    TPersistent* GetOwner() const override;
    TQvImageNote* Note() const { return FOwner; }

    TPictureItem* Add() { return static_cast<TPictureItem*>(rtl::TCollection::Add()); }
    TPictureItem* GetItem(int Index) const { return static_cast<TPictureItem*>(rtl::TCollection::GetItem(Index)); }
    void SetItem(int Index, TPictureItem* Value) { rtl::TCollection::SetItem(Index, Value); }
    // The first item whose name equals Name without regard to case, or nil.
    TPictureItem* FindByName(const String& Name) const;
    void EndUpdate() override;

protected:
    void Update(rtl::TCollectionItem* Item) override;

private:
    friend class TPictureItem;
    bool FIgnoreUpdate = false;
    TQvImageNote* FOwner;
};

class TQvImageNote : public TQvImage {
    RTL_CLASS(TQvImageNote, TQvImage)
public:
    explicit TQvImageNote(rtl::TComponent* AOwner);
    ~TQvImageNote() override;
    static void DescribeClass(rtl::TClassBuilder<TQvImageNote>& c);

    TPictureCollection* Items() const { return FPictureCollection.get(); }
    void SetItems(TPictureCollection* Value) { FPictureCollection->Assign(Value); }
    int ImageIndex() const { return FImageIndex; }
    virtual void SetImageIndex(int Value);
    // The name of the shown item (empty when ImageIndex is not valid); writing selects the first
    // item of exactly that name (with regard to case), and a name no item has changes nothing.
    String NameIndex() const;
    void SetNameIndex(const String& Value);
    bool Locked() const { return FLocked; }
    virtual void SetLocked(bool Value);
    // While Locked, each of Top, Left, Width, Height that moved from the remembered bounds is set back.
    virtual void KeepLockedBounds(rtl::TObject* Sender = nullptr);
    rtl::TNotifyEvent OnItemChanged;

    // Shows the item's picture again (a copy), as after a change of it.
    void Refresh();
    // Every image-note list of this note runs its Change; then OnItemChanged.
    void NotifyItemChanged(TPictureItem* Item);
    void Loaded() override;
    void Invalidate() override;
    void PictureChanged(rtl::TObject* Sender = nullptr) override;

private:
    bool ValidIndex(int Index) const { return Index >= 0 && Index < FPictureCollection->Count(); }

    int FPictureByImageIndex = -1;
    int FImageIndex = -1;
    std::unique_ptr<TPictureCollection> FPictureCollection;
    bool FLocked = false;
    int FOldLeft = 0, FOldTop = 0, FOldWidth = 0, FOldHeight = 0;
};

class TQvImageNoteList : public vcl::TCustomImageList {
    RTL_CLASS(TQvImageNoteList, vcl::TCustomImageList)
public:
    explicit TQvImageNoteList(rtl::TComponent* AOwner);
    ~TQvImageNoteList() override;
    static void DescribeClass(rtl::TClassBuilder<TQvImageNoteList>& c);
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    int GetCount() const override;
    // Stays cdDefault.
    void SetColorDepth(vcl::TColorDepth) override {}
    // A size set by hand: CustomSize becomes True.
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    TQvImageNote* ImgNote() const { return FImgNote; }
    void SetImgNote(TQvImageNote* Value);
    bool CustomSize() const { return FCustomSize; }
    void SetCustomSize(bool Value);
    bool UnifiedSize() const { return FUnifiedSize; }
    void SetUnifiedSize(bool Value);
    bool StretchDraw() const { return FStretchDraw; }
    void SetStretchDraw(bool Value);

    // The size of image Index: the picture's own (True), or the list's with UnifiedSize or
    // StretchDraw, without a note or for a bad index (False).
    bool GetSize(int Index, int& CX, int& CY) const;
    // New items of the note; -1 without a note. Add and AddIcon ignore the mask.
    int AddPng(vcl::TGraphic* Image);
    int Add(vcl::TBitmap* Image, vcl::TBitmap* Mask = nullptr);
    int AddIcon(vcl::TIcon* Image);
    // Appends (InsertIndex outside the items: at the end) every image of another list; answers
    // the note's item count before, -1 without a list or a note.
    int AddImage(vcl::TCustomImageList* Value, int InsertIndex);
    int AddImages(vcl::TCustomImageList* Value) { return AddImage(Value, -1); }
    // -1 clears the note's items.
    void Delete(int Index);
    void Clear() { Delete(-1); }

    // The skin's image-size question for lists of this class.
    static bool SizeProc(vcl::TCustomImageList* List, int Index, int& Width, int& Height);

protected:
    void DoDraw(int Index, vcl::TCanvas* Canvas, int X, int Y, win::UINT Style, bool Enabled) override;
    void Change() override;

private:
    friend class TQvImageNote;
    void Initialize();

    TQvImageNote* FImgNote = nullptr;
    bool FCustomSize = false;
    bool FStretchDraw = false;
    bool FUnifiedSize = false;
};

// The note and its list, known to form files by name.
void RegisterImageNoteClasses();

} // namespace qv
