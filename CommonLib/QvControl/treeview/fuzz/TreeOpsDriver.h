#pragma once
// Drives a row tree with a stream of operations (inserts, deletes, Index and Parent moves,
// visibility, expansion and sorts, inside and outside nested updates) and checks after each
// step what must hold: keys increase along every list, Index and AbsIndex are right, AllCount
// is right, the flat list is the tree's pre-order, and once no update is open every key is
// (position, 0) and every row rectangle follows the one before it. Shared by the seeded test
// and the fuzz target.

#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "CommonLib/QvControl/treeview/TkListRowEngine.h"
#include "platform/rtl/SysUtils.h"

#include <functional>
#include <string>
#include <vector>

namespace qv::testing {

class TreeOpsDriver {
public:
    // Next(n): a value in 0..n-1 from the caller's source of choices.
    explicit TreeOpsDriver(std::function<int(int)> next) : m_next(std::move(next)) {}

    TkListRowEngine& Engine() { return m_engine; }
    const TkListRowEngine& Engine() const { return m_engine; }

    // One operation; false when the source of choices ran dry.
    void Step()
    {
        std::vector<TkListItem*> rows;
        Collect(m_engine.Items(), rows);
        const int op = m_next(12);
        LastOp = op;
        TkListItem* row = rows.empty() ? nullptr : rows[size_t(m_next(int(rows.size())))];
        switch (op) {
        case 0:
        case 1:
        case 2: { // insert or append into a random collection
            TkListItems* target = !row || m_next(3) == 0 ? m_engine.Items() : row->Childs();
            const int at = m_next(target->Count() + 2) - 1;
            TkListItem* added = at < 0 ? target->Add() : target->Insert(at);
            added->SetCaption(rtl::IntToStr(m_next(50)));
            break;
        }
        case 3:
            if (row && rows.size() > 3 && !HoldsOpen(row)) row->Delete();
            break;
        case 4:
            if (row) row->SetIndex(m_next(row->Owner()->Count()));
            break;
        case 5:
            if (row) {
                TkListItem* parent = rows[size_t(m_next(int(rows.size())))];
                if (m_next(4) == 0 || InSubtree(parent, row)) parent = nullptr;
                if (!HoldsOpen(row)) row->SetParent(parent);
            }
            break;
        case 6:
            if (row) row->SetVisible(!row->Visible());
            break;
        case 7:
            if (row) row->SetExpanded(!row->Expanded());
            break;
        case 8: {
            const int level = m_next(4) - 1;
            const bool faulty = m_next(4) == 0;
            int calls = 0;
            m_engine.Sort(level, ssAsc, 0,
                          [faulty, &calls](TkListRowEngine*, TkListItem* a, TkListItem* b, TListSortState, int, int, void*, int& compare) {
                              if (faulty)
                                  compare = (++calls % 3) - 1; // no order at all
                              else
                                  compare = a->Caption().compare(b->Caption());
                          },
                          nullptr);
            break;
        }
        case 9: { // open an update on a random collection
            if (m_open.size() < 4) {
                TkListItems* target = !row || m_next(2) == 0 ? m_engine.Items() : row->Childs();
                target->BeginUpdate();
                m_open.push_back(target);
            }
            break;
        }
        case 10:
        case 11:
            CloseOne();
            break;
        }
    }

    // Closes one open update (the last opened); false when none was open.
    bool CloseOne()
    {
        if (m_open.empty()) return false;
        TkListItems* target = m_open.back();
        m_open.pop_back();
        target->EndUpdate();
        return true;
    }
    void CloseAll()
    {
        while (CloseOne()) {
        }
    }
    bool UpdateOpen() const { return m_engine.FAllUpdateCount > 0; }

    // "" when everything holds, else what does not.
    std::string Check()
    {
        std::vector<TkListItem*> order;
        std::string error;
        CheckCollection(m_engine.Items(), order, error);
        if (!error.empty()) return error;
        TkListItemList& all = m_engine.AllList();
        if (all.Count() != int(order.size())) return "flat count " + std::to_string(all.Count()) + " != rows " + std::to_string(order.size());
        if (m_engine.Items()->AllCount() != int(order.size())) return "top AllCount";
        const bool settled = !UpdateOpen();
        int bottom = 0;
        for (int i = 0; i < all.Count(); ++i) {
            TkListItem* row = all.GetAItem(i);
            if (row != order[size_t(i)]) return "flat list is not the pre-order at " + std::to_string(i);
            if (row->GetAbsIndex() != i) return "AbsIndex at " + std::to_string(i);
            if (i > 0) {
                const TkListItem* prev = all.GetAItem(i - 1);
                if (!(prev->FAbsIndex < row->FAbsIndex || (prev->FAbsIndex == row->FAbsIndex && prev->FAbsIndex2 < row->FAbsIndex2)))
                    return "abs keys do not increase at " + std::to_string(i);
            }
            if (settled) {
                if (row->FAbsIndex != i || row->FAbsIndex2 != 0) return "abs key not (position, 0) at " + std::to_string(i);
                const int height = row->Visible() ? row->Height() : 0;
                if (row->BoundsRect().Top != bottom || row->BoundsRect().Bottom != bottom + height) return "row rectangle at " + std::to_string(i);
                bottom += height;
            }
        }
        return {};
    }

    std::string Dump() const
    {
        std::string out;
        std::vector<TkListItem*> rows;
        Collect(m_engine.Items(), rows);
        for (TkListItem* row : rows)
            out += std::string(size_t(row->Level() + 1) * 2, ' ') + std::to_string(row->FIndex) + "." + std::to_string(row->FIndex2) + " abs " +
                   std::to_string(row->FAbsIndex) + "." + std::to_string(row->FAbsIndex2) + " top " + std::to_string(row->Owner()->FIndexTopChange) + "\n";
        return out;
    }

private:
    static void Collect(const TkListItems* items, std::vector<TkListItem*>& rows)
    {
        for (int i = 0; i < items->Count(); ++i) {
            rows.push_back(items->GetItem(i));
            Collect(items->GetItem(i)->Childs(), rows);
        }
    }
    static bool InSubtree(const TkListItem* row, const TkListItem* root)
    {
        for (; row; row = row->Parent())
            if (row == root) return true;
        return false;
    }
    // True when an update is open on a collection of the row's subtree (the row must then stay).
    bool HoldsOpen(const TkListItem* row) const
    {
        for (const TkListItems* items : m_open)
            if (items->OwnerItem() && InSubtree(items->OwnerItem(), row)) return true;
        return false;
    }
    int CheckCollection(TkListItems* items, std::vector<TkListItem*>& order, std::string& error)
    {
        const bool settled = !UpdateOpen();
        int total = 0;
        for (int i = 0; i < items->Count() && error.empty(); ++i) {
            TkListItem* item = items->GetItem(i);
            order.push_back(item);
            if (item->GetIndex() != i) error = "Index of " + std::to_string(i);
            if (item->Owner() != items) error = "Owner";
            if (item->Parent() != items->OwnerItem()) error = "Parent";
            const int level = items->OwnerItem() ? items->OwnerItem()->Level() + 1 : 0;
            if (item->Level() != level) error = "Level";
            if (i > 0) {
                const TkListItem* prev = items->GetItem(i - 1);
                if (!(prev->FIndex < item->FIndex || (prev->FIndex == item->FIndex && prev->FIndex2 < item->FIndex2))) error = "index keys do not increase";
            }
            if (settled && (item->FIndex != i || item->FIndex2 != 0)) error = "index key not (position, 0)";
            const int below = CheckCollection(item->Childs(), order, error);
            if (error.empty() && item->AllCount() != below)
                error = "AllCount of row " + std::to_string(order.size()) + ": " + std::to_string(item->AllCount()) + " != " + std::to_string(below);
            total += 1 + below;
        }
        if (error.empty() && items->AllCount() != total)
            error = "AllCount of a collection: " + std::to_string(items->AllCount()) + " != " + std::to_string(total);
        return total;
    }

public:
    int LastOp = -1;

private:
    std::function<int(int)> m_next;
    TkListRowEngine m_engine;
    std::vector<TkListItems*> m_open;
};

} // namespace qv::testing
