/*
 * Keeps a list of texts and a parallel vector of image indices in step, and reports changes to the
 * owner row. Add, AddObject and Insert all end in InsertObject, which makes the index entry for a
 * new text. Changes to the texts call the row's ItemChanged, while Changed makes the row forget
 * its fetched data. The indices are streamed as one string beside the texts.
 */
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"

#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TreeViewErrors.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/formfile/FormFile.h"

namespace qv {

void TQvTvListSubItem::Put(int Index, const rtl::String& S)
{
    // Storing an equal text ends here, so the row is not told about a change that is none.
    if (Get(Index) == S) return;
    TStringList::Put(Index, S);
    if (FOwner) FOwner->ItemChanged(false, false);
}

int TQvTvListSubItem::Add(const rtl::String& S) { return AddObject(S, nullptr); }

int TQvTvListSubItem::AddObject(const rtl::String& S, rtl::TObject* AObject)
{
    const int index = Count();
    InsertObject(index, S, AObject);
    return index;
}

void TQvTvListSubItem::Clear()
{
    FImageIndices.clear();
    TStringList::Clear();
    if (FOwner) FOwner->ItemChanged(false, false);
}

void TQvTvListSubItem::Delete(int Index)
{
    // The base class goes first: if it raises for a bad index, the erase below is not reached.
    TStringList::Delete(Index);
    FImageIndices.erase(FImageIndices.begin() + Index);
    if (FOwner) FOwner->ItemChanged(false, false);
}

void TQvTvListSubItem::Insert(int Index, const rtl::String& S) { InsertObject(Index, S, nullptr); }

void TQvTvListSubItem::InsertObject(int Index, const rtl::String& S, rtl::TObject* AObject)
{
    TStringList::InsertObject(Index, S, AObject);
    // Later entries move up together with their texts.
    FImageIndices.insert(FImageIndices.begin() + Index, -1);
    if (FOwner) FOwner->ItemChanged(false, false);
}

int TQvTvListSubItem::GetImageIndex(int Index) const
{
    if (Index < 0 || Index >= int(FImageIndices.size())) ListIndexError(Index);
    return FImageIndices[size_t(Index)];
}

void TQvTvListSubItem::SetImageIndex(int Index, int Value)
{
    if (Index < 0 || Index >= Count() || Index >= int(FImageIndices.size())) return;
    Changing();
    FImageIndices[size_t(Index)] = Value;
    Changed();
}

void TQvTvListSubItem::Changed()
{
    TStringList::Changed();
    if (FOwner) FOwner->ForgetFetchedData();
}

rtl::String TQvTvListSubItem::ImagesText() const
{
    rtl::String text;
    // The indices 3 and -1 give "3,-1,".
    for (int v : FImageIndices) text += rtl::IntToStr(v) + u",";
    return text;
}

void TQvTvListSubItem::ReadImagesText(const rtl::String& Text)
{
    size_t start = 0;
    // Fills existing entries only, so the texts must be there first; surplus numbers are dropped.
    // With three entries, "3,x,7," sets the first to 3 and the third to 7, while the second keeps
    // its value.
    for (size_t position = 0; start < Text.size() && position < FImageIndices.size(); ++position) {
        const size_t comma = Text.find(u',', start);
        const rtl::String piece = Text.substr(start, comma == rtl::String::npos ? rtl::String::npos : comma - start);
        start = comma == rtl::String::npos ? Text.size() : comma + 1;
        int value = 0;
        if (rtl::TryStrToInt(piece, value)) FImageIndices[position] = value;
    }
}

void TQvTvListSubItem::DefineProperties(rtl::TFiler& Filer)
{
    // The base class's properties come first, ahead of the indices that depend on them.
    TStringList::DefineProperties(Filer);
    Filer.DefineProperty(
        u"Images",
        [this](rtl::TFiler& reader) {
            if (auto* r = dynamic_cast<vcl::TReader*>(&reader)) ReadImagesText(r->ReadString());
        },
        [this](rtl::TFiler& writer) {
            if (auto* w = dynamic_cast<vcl::TWriter*>(&writer)) w->WriteString(ImagesText());
        },
        !FImageIndices.empty());
}

} // namespace qv
