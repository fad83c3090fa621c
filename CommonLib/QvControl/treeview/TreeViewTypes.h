#pragma once
// Records and enumerations the list/tree view shares with its host and the program's handlers.

#include "platform/rtl/String.h"
#include "platform/rtl/TypInfo.h"

#include <type_traits>
#include <vector>

namespace qv {

// The common first step of the view's setters: stores Value; False when Field held it already.
template<class T> bool StoreChanged(T& Field, const std::type_identity_t<T>& Value)
{
    if (Field == Value) return false;
    Field = Value;
    return true;
}

enum TListSortState { ssNone, ssAsc, ssDesc };
// Cell kinds; ltDefault means no per-cell override (the column's own kind).
enum TListColumnType {
    ltNone,
    ltIconCaption,
    ltNormalIconCaption,
    ltButton,
    ltLabel,
    ltProgress,
    ltStar,
    ltEdit,
    ltComboBox,
    ltCheckbox,
    ltEmpty,
    ltDefault
};
enum TCustomDrawStage { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase, cdPaintEnd };
// How a cell text that does not fit is shown.
enum TTextWordWrapMode { wwmEllipsis, wwmWordBreak, wwmNone };
RTL_ENUM(TListSortState, ssNone, ssAsc, ssDesc)
RTL_ENUM(TListColumnType, ltNone, ltIconCaption, ltNormalIconCaption, ltButton, ltLabel, ltProgress, ltStar, ltEdit,
         ltComboBox, ltCheckbox, ltEmpty, ltDefault)
RTL_ENUM(TTextWordWrapMode, wwmEllipsis, wwmWordBreak, wwmNone)

struct TListRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TListRect&) const = default;
};

class TkListGroup;
class TkListColumn;

// Row and cell events share it; a handler sets Result False to veto. (Not packed: the records
// hold lists and texts, which need their natural alignment.)
struct TOnEventParams {
    bool Result = true;
    TListRect* EventRect = nullptr;
    bool SplitBtnClicked = false;
    void* HintInfo = nullptr;
    TkListGroup* Group = nullptr;
    bool Checked = false;
    int ComboBoxIndex = 0;
    std::vector<rtl::String> ColumnText;
    std::vector<void*> ColumnControl;
    TkListColumn* Column = nullptr;
};

struct TCustomDrawParams {
    std::vector<TListRect> LabelRect;
    bool JumpDrawRowCheckbox = false;
    rtl::String DrawString;
    void* DrawControl = nullptr;
    bool ItemDrawing = false;
};

// A cell text: #0 first means the cell is not drawn (Present False, empty text); #1..#12 first
// is removed and names the cell's column type (TypeCode = code - 1); anything else is drawn as it is.
rtl::String DecodeCellText(const rtl::String& Text, bool& Present, int& TypeCode);

} // namespace qv
