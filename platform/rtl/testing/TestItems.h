#pragma once
// The collection item of the streaming tests: a caption, and a width of 50 unless stored.

#include "platform/rtl/Collections.h"
#include "platform/rtl/TypInfo.h"

namespace tsltest {

class TCaptionItem : public rtl::TCollectionItem {
    RTL_CLASS(TCaptionItem, rtl::TCollectionItem)
public:
    explicit TCaptionItem(rtl::TCollection* c) : rtl::TCollectionItem(c) {}
    static void DescribeClass(rtl::TClassBuilder<TCaptionItem>& c)
    {
        c.Field(u"Caption", &TCaptionItem::Caption);
        c.Field(u"Width", &TCaptionItem::Width).Default(50);
    }
    rtl::String Caption;
    int Width = 50;
};

} // namespace tsltest
