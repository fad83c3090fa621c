#pragma once
// The texts of a row's columns 1.. with an image index per text (-1 none). Every change tells
// the owner row, which forgets its fetched data and repaints.

#include "platform/rtl/StringList.h"

#include <vector>

namespace qv {

class TkListItem;

class TQvTvListSubItem : public rtl::TStringList {
    RTL_CLASS(TQvTvListSubItem, rtl::TStringList)
public:
    explicit TQvTvListSubItem(TkListItem* AOwner) : FOwner(AOwner) {}

    TkListItem* Owner() const { return FOwner; }
    void Put(int Index, const rtl::String& S) override;
    int Add(const rtl::String& S) override;
    int AddObject(const rtl::String& S, rtl::TObject* AObject) override;
    void Clear() override;
    void Delete(int Index) override;
    void Insert(int Index, const rtl::String& S) override;
    void InsertObject(int Index, const rtl::String& S, rtl::TObject* AObject) override;
    // List error outside 0..Count-1.
    int GetImageIndex(int Index) const;
    // Ignored outside 0..Count-1.
    void SetImageIndex(int Index, int Value);

    // The streamed "Images" property: every index in decimal followed by ",".
    rtl::String ImagesText() const;
    void ReadImagesText(const rtl::String& Text);
    void DefineProperties(rtl::TFiler& Filer) override;

protected:
    void Changed() override;

private:
    TkListItem* FOwner;
    std::vector<int> FImageIndices;
};

} // namespace qv
