/*
 * Fixes the signatures through which handlers take part in row actions, sorting and painting.
 * Handlers return nothing; they answer through reference parameters such as Params, Compare,
 * DefaultDraw and DrawRct, which the raiser can read afterwards. The custom draw events are
 * templates over the sender type, instantiated at the end once for the engine and once for
 * rtl::TObject, so both families keep identical parameters.
 */
#pragma once
// The event types of the list/tree view: the engine's (Sender the engine) and the host's (Sender
// the host control).

#include "CommonLib/QvControl/treeview/TreeViewTypes.h"
#include "platform/rtl/Event.h"
#include "platform/vcl/controls/Controls.h"

namespace qv {

// Forward declarations are enough here, because the signatures refer to rows and the engine only
// by pointer.
class TkListItem;
class TQvTreeViewEx;
class TQvTreeView;

using TOnTreeListViewExSubItemEvent = rtl::Event<void(TQvTreeViewEx* Sender, TkListItem* Item, int ColumnIndex, TOnEventParams& Params)>;
using TOnTreeListViewSubItemEvent = rtl::Event<void(rtl::TObject* Sender, TkListItem* Item, int ColumnIndex, TOnEventParams& Params)>;
using TOnTreeListViewExCompareEvent = rtl::Event<void(TQvTreeViewEx* Sender, TkListItem* Item1, TkListItem* Item2, TListSortState SortState,
                                                      int SortTreeLevel, int ColumnIndex, void* Data, int& Compare)>;
using TOnTreeListViewCompareEvent = rtl::Event<void(rtl::TObject* Sender, TkListItem* Item1, TkListItem* Item2, TListSortState SortState,
                                                    int SortTreeLevel, int ColumnIndex, void* Data, int& Compare)>;

// The order follows the bits of the Windows ODS_ states: odSelected is 0 for 0x0001 and
// odComboBoxEdit is 12 for 0x1000. The two reserved members keep that last position right, so do
// not remove or reorder them.
enum TOwnerDrawStateFlag { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight, odInactive,
                           odNoAccel, odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit };
using TOwnerDrawState = rtl::Set<TOwnerDrawStateFlag>;

// For the view as a whole, hence no row or column. DrawRct is a reference, so a handler can change
// the rectangle as well as read it.
template<class S> using TVLCustomDrawEventT = rtl::Event<void(S Sender, TListRect& DrawRct, bool& DefaultDraw, TCustomDrawParams& Params)>;
template<class S> using TVLAdvancedCustomDrawEventT =
    rtl::Event<void(S Sender, TListRect& DrawRct, TCustomDrawStage Stage, bool& DefaultDraw, TCustomDrawParams& Params)>;
// DrawRct comes after DefaultDraw here, unlike in the whole-view events, so a handler cannot be
// moved between the two kinds unchanged.
template<class S> using TVLCustomDrawItemEventT =
    rtl::Event<void(S Sender, TkListItem* Item, TOwnerDrawState State, bool& DefaultDraw, TListRect& DrawRct, TCustomDrawParams& Params)>;
// Stage sits between State and DefaultDraw.
template<class S> using TVLAdvancedCustomDrawItemEventT = rtl::Event<void(S Sender, TkListItem* Item, TOwnerDrawState State,
                                                                          TCustomDrawStage Stage, bool& DefaultDraw, TListRect& DrawRct,
                                                                          TCustomDrawParams& Params)>;
// The row signature with ColumnIndex inserted after Item, so that one handler can tell the cells
// of a row apart.
template<class S> using TVLCustomDrawSubItemEventT = rtl::Event<void(S Sender, TkListItem* Item, int ColumnIndex, TOwnerDrawState State,
                                                                     bool& DefaultDraw, TListRect& DrawRct, TCustomDrawParams& Params)>;
template<class S> using TVLAdvancedCustomDrawSubItemEventT =
    rtl::Event<void(S Sender, TkListItem* Item, int ColumnIndex, TOwnerDrawState State, TCustomDrawStage Stage, bool& DefaultDraw,
                    TListRect& DrawRct, TCustomDrawParams& Params)>;

using TVLexCustomDrawEvent = TVLCustomDrawEventT<TQvTreeViewEx*>;
using TVLexAdvancedCustomDrawEvent = TVLAdvancedCustomDrawEventT<TQvTreeViewEx*>;
using TVLexCustomDrawItemEvent = TVLCustomDrawItemEventT<TQvTreeViewEx*>;
using TVLexAdvancedCustomDrawItemEvent = TVLAdvancedCustomDrawItemEventT<TQvTreeViewEx*>;
using TVLexCustomDrawSubItemEvent = TVLCustomDrawSubItemEventT<TQvTreeViewEx*>;
using TVLexAdvancedCustomDrawSubItemEvent = TVLAdvancedCustomDrawSubItemEventT<TQvTreeViewEx*>;
using TVLCustomDrawEvent = TVLCustomDrawEventT<rtl::TObject*>;
using TVLAdvancedCustomDrawEvent = TVLAdvancedCustomDrawEventT<rtl::TObject*>;
using TVLCustomDrawItemEvent = TVLCustomDrawItemEventT<rtl::TObject*>;
using TVLAdvancedCustomDrawItemEvent = TVLAdvancedCustomDrawItemEventT<rtl::TObject*>;
using TVLCustomDrawSubItemEvent = TVLCustomDrawSubItemEventT<rtl::TObject*>;
using TVLAdvancedCustomDrawSubItemEvent = TVLAdvancedCustomDrawSubItemEventT<rtl::TObject*>;

} // namespace qv
