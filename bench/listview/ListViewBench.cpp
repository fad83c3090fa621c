// The list/tree view (rows, engine, painting) against Qt 5's QTreeView on a QStandardItemModel,
// each by its fastest path, in one run:
//   Add/Bulk       100,000 rows of 3 texts added inside one update
//   Add/OneByOne   the same rows added one at a time
//   FrontInserts   10,000 rows inserted at the front inside one update
//   Sort           100,000 rows sorted by column 1
//   TreeBuild      a tree of 100,000 nodes in 10 levels, built collapsed
//   TreeExpand     that tree expanded
//   PaintCold      one 800 x 600 page painted after a refresh
//   PaintWarm      the same page painted again
//   PageScroll     a page down with its paint
//   HitTest        100,000 row lookups at points of the page
// Heap bytes per row are printed after the run (glibc's mallinfo2 around 100,000 rows), and the
// peak bytes of the row picture cache over page scrolls, wheel steps back and forth and the
// expanded tree with its pinned group rows, as bytes and as a ratio to the bytes of the pictures
// of one frame's rows (the visible rows plus the pinned ones).
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the same workloads on two fixtures, Ours for the list/tree view and QtSide for the Qt
// widget, both filled from Texts(). The fixtures share method names, so the add and tree-build
// benchmarks are templates over either one, while the rest are written per side because the calls
// differ. Fixtures are built with the timer paused or before the loop. main() must bring up
// QApplication and the headless backend before any fixture exists, then runs the benchmarks and
// prints the two memory reports, for which CacheWatch hooks the view's row drawing.
constexpr int kRows = 100000;

std::vector<rtl::String> Texts(int i)
{
    // 7919 shares no factor with 100,000, so i = 0 to 99,999 yields each number once in scattered
    // order, which gives the sort real work: 0, 7919, 15838, and 2947 for i = 13. The largest
    // product, 791,892,081, still fits in an int.
    const rtl::String n = rtl::IntToStr((i * 7919) % kRows);
    return {rtl::String(u"Item ") + n, rtl::String(u"Size ") + n, u"note"};
}

// --- ours -----------------------------------------------------------------------------------------
struct Ours {
    std::unique_ptr<vcl::TForm> form;
    qv::TQvTreeViewEx* tv;
    Ours()
    {
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(0, 0, 820, 620);
        tv = new qv::TQvTreeViewEx(form.get());
        tv->SetParent(form.get());
        tv->SetBounds(0, 0, 800, 600);
        tv->AllSkinHeader()->SetHeaderHeight(24);
        // Three columns of 240 px take 720 of the 800 px width.
        for (int c = 0; c < 3; ++c) tv->Columns()->Add()->SetWidth(240);
        form->HandleNeeded();
    }
    void AddRows(int n, bool bulk)
    {
        if (bulk) tv->Items()->BeginUpdateEx(n);
        for (int i = 0; i < n; ++i) {
            const auto t = Texts(i);
            qv::TkListItem* row = tv->Items()->Add();
            row->SetCaption(t[0]);
            // The caption is column 0 and the sub-items follow, so the "Size" text is column 1,
            // the one the sort uses.
            row->SubItems()->Add(t[1]);
            row->SubItems()->Add(t[2]);
        }
        if (bulk) tv->Items()->EndUpdate();
    }
    void BuildTree(int n)
    {
        tv->Items()->BeginUpdateEx(n);
        std::vector<qv::TkListItem*> path;
        for (int i = 0; i < n; ++i) {
            const int level = i % 10;
            // path holds the ancestors of the next row. Levels run 0 to 9 and start over, so n
            // rows form n / 10 chains: row 9 hangs below row 8, then row 10 cuts path to nothing
            // and starts a new root. The resize only ever shortens the vector or keeps its size,
            // so no null parent appears.
            path.resize(size_t(level));
            qv::TkListItem* row = level == 0 ? tv->Items()->Add() : path.back()->Childs()->Add();
            row->SetCaption(Texts(i)[0]);
            // The state is written straight into the fields while the tree is built. The two must
            // agree: rows that will get a child are collapsed, so each row below the root level
            // has to be hidden.
            if (level < 9) row->FExpanded = false;
            if (level > 0) row->FVisible = false;
            path.push_back(row);
        }
        tv->Items()->EndUpdate();
    }
    void ExpandAll()
    {
        // One update encloses all the expansions, so they are handled as a batch.
        tv->Items()->BeginUpdate();
        for (int i = 0; i < tv->AllList().Count(); ++i) tv->AllList().GetAItem(i)->SetExpanded(true);
        tv->Items()->EndUpdate();
    }
    // The same size as the view's bounds, so one Paint() covers exactly one page.
    vcl::TBitmap page{800, 600};
    void Paint() { tv->DrawTo(page.Canvas()->Handle(), 0, 0); }
};

// --- Qt -----------------------------------------------------------------------------------------
struct QtSide {
    QStandardItemModel model;
    QTreeView view;
    QImage page{800, 600, QImage::Format_ARGB32_Premultiplied};
    QtSide()
    {
        model.setColumnCount(3);
        view.setModel(&model);
        view.resize(800, 600);
        // Lets the view take one row's height for all instead of measuring each, which matters at
        // 100,000 rows.
        view.setUniformRowHeights(true);
        view.show();
    }
    void AddRows(int n, bool bulk)
    {
        if (bulk) {
            // the fastest path: rows made first, the model told once
            model.setRowCount(n);
            for (int i = 0; i < n; ++i) {
                const auto t = Texts(i);
                for (int c = 0; c < 3; ++c) model.setItem(i, c, new QStandardItem(QString::fromStdU16String(t[size_t(c)])));
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            const auto t = Texts(i);
            QList<QStandardItem*> row;
            // The model takes ownership of the items with appendRow(), so nothing is freed here.
            for (int c = 0; c < 3; ++c) row << new QStandardItem(QString::fromStdU16String(t[size_t(c)]));
            model.appendRow(row);
        }
    }
    void BuildTree(int n)
    {
        std::vector<QStandardItem*> path;
        QStandardItem* root = model.invisibleRootItem();
        for (int i = 0; i < n; ++i) {
            const int level = i % 10;
            // Same walk as in Ours::BuildTree, giving the same shape. No flags are needed, as a
            // QTreeView shows new nodes collapsed.
            path.resize(size_t(level));
            auto* item = new QStandardItem(QString::fromStdU16String(Texts(i)[0]));
            (level == 0 ? root : path.back())->appendRow(item);
            path.push_back(item);
        }
    }
    void Paint()
    {
        QPainter p(&page);
        view.render(&p);
    }
};

QApplication* app = nullptr;

// Side needs a default constructor and AddRows(). The fixture sits in a unique_ptr so that reset()
// can destroy it while the timer is paused, which leaves just the insertion in the measurement.
template<class Side> void BM_AddBulk(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        auto side = std::make_unique<Side>();
        s.ResumeTiming();
        side->AddRows(kRows, true);
        s.PauseTiming();
        side.reset();
        s.ResumeTiming();
    }
}
template<class Side> void BM_AddOneByOne(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        auto side = std::make_unique<Side>();
        s.ResumeTiming();
        side->AddRows(kRows, false);
        s.PauseTiming();
        side.reset();
        s.ResumeTiming();
    }
}

void BM_FrontInserts_Ours(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        Ours o;
        s.ResumeTiming();
        o.tv->Items()->BeginUpdate();
        // Each row goes in above the previous ones, so the last one inserted ends up first.
        for (int i = 0; i < 10000; ++i) o.tv->Items()->Insert(0)->SetCaption(Texts(i)[0]);
        o.tv->Items()->EndUpdate();
    }
}
void BM_FrontInserts_Qt(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        QtSide q;
        s.ResumeTiming();
        // Each insertRow() notifies the attached view on its own.
        for (int i = 0; i < 10000; ++i) q.model.insertRow(0, new QStandardItem(QString::fromStdU16String(Texts(i)[0])));
    }
}

void BM_Sort_Ours(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        Ours o;
        // Rows are added afresh in each iteration; sorting the same view again would measure input
        // already in order.
        o.AddRows(kRows, true);
        s.ResumeTiming();
        o.tv->Sort(0, qv::ssAsc, 1, nullptr, nullptr);
    }
}
void BM_Sort_Qt(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        QtSide q;
        q.AddRows(kRows, true);
        s.ResumeTiming();
        q.model.sort(1);
    }
}

template<class Side> void BM_TreeBuild(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        auto side = std::make_unique<Side>();
        s.ResumeTiming();
        side->BuildTree(kRows);
        s.PauseTiming();
        side.reset();
        s.ResumeTiming();
    }
}
void BM_TreeExpand_Ours(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        Ours o;
        o.BuildTree(kRows);
        s.ResumeTiming();
        o.ExpandAll();
        // The paint belongs to the timing, so that layout work put off until drawing is counted.
        // The Qt version does the same.
        o.Paint();
    }
}
void BM_TreeExpand_Qt(benchmark::State& s)
{
    for (auto _ : s) {
        s.PauseTiming();
        QtSide q;
        q.BuildTree(kRows);
        s.ResumeTiming();
        q.view.expandAll();
        q.Paint();
    }
}

void BM_PaintCold_Ours(benchmark::State& s)
{
    Ours o;
    o.AddRows(kRows, true);
    for (auto _ : s) {
        o.tv->Refresh();
        o.Paint();
    }
}
void BM_PaintCold_Qt(benchmark::State& s)
{
    QtSide q;
    q.AddRows(kRows, true);
    for (auto _ : s) {
        q.view.viewport()->update(); // QtSide keeps no row pictures: every paint is cold
        q.Paint();
    }
}
void BM_PaintWarm_Ours(benchmark::State& s)
{
    Ours o;
    o.AddRows(kRows, true);
    // An untimed first paint, so that the loop measures repeats alone.
    o.Paint();
    for (auto _ : s) o.Paint();
}
void BM_PageScroll_Ours(benchmark::State& s)
{
    Ours o;
    o.AddRows(kRows, true);
    int y = 0;
    for (auto _ : s) {
        // A page is 576 px, the 600 px view less its 24 px header. Positions wrap at 1,300,000,
        // half the height of 100,000 rows of 26 px; after 2,257 steps y is 1,300,032 and wraps to
        // 32, so later rounds meet rows at other offsets.
        y = (y + 576) % (kRows * 26 / 2);
        o.tv->Scroll(0, y, false, true, true);
        o.Paint();
    }
}
void BM_PageScroll_Qt(benchmark::State& s)
{
    QtSide q;
    q.AddRows(kRows, true);
    int y = 0;
    for (auto _ : s) {
        // The scroll bar counts rows here, not pixels: 22 whole rows of 26 px are about the 576 px
        // page of the other side, and the wrap at 50,000 rows is the same halfway point.
        y = (y + 22) % (kRows / 2);
        q.view.verticalScrollBar()->setValue(y);
        q.Paint();
    }
}
void BM_HitTest_Ours(benchmark::State& s)
{
    Ours o;
    o.AddRows(kRows, true);
    o.Paint();
    for (auto _ : s)
        for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(o.tv->GetItemAt(100 + i % 500, 30 + i % 560, nullptr, false, nullptr, false, nullptr, nullptr));
}
void BM_HitTest_Qt(benchmark::State& s)
{
    QtSide q;
    q.AddRows(kRows, true);
    // indexAt() takes viewport coordinates, which begin below the header, so y starts at 6 where
    // the other side uses 30 = 24 + 6.
    for (auto _ : s)
        for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(q.view.indexAt(QPoint(100 + i % 500, 6 + i % 560)));
}

void HeapPerRow()
{
    const auto used = [] { return size_t(mallinfo2().uordblks); };
    size_t before = used();
    {
        Ours o;
        // Taken after the fixture is built, so the control's own memory is left out and the
        // difference is that of the rows.
        const size_t empty = used();
        o.AddRows(kRows, true);
        std::printf("heap bytes per row: ours %.1f", double(used() - empty) / kRows);
    }
    before = used();
    {
        QtSide q;
        const size_t empty = used();
        q.AddRows(kRows, true);
        std::printf(", Qt %.1f\n", double(used() - empty) / kRows);
    }
    (void)before;
}

// Peak bytes of the row picture cache, watched after every row painted (the cache changes only
// there), against the largest bytes one frame's rows need (every row painted in a frame, pinned
// rows included, as width x height x 4).
struct CacheWatch {
    qv::TQvTreeViewEx* tv;
    // peakPictures is the cache's entry count at the moment peak was reached, not a maximum of its
    // own.
    size_t peak = 0, peakPictures = 0, frame = 0, frameMax = 0;
    size_t Bytes() const
    {
        size_t bytes = 0;
        // Entries without a picture or a header hold no pixels and are left out of the sum.
        for (const auto& [index, picture] : tv->FViewItemBuf)
            if (picture && picture->Header()) bytes += size_t(picture->Header()->BytesPerRow()) * picture->Header()->Height();
        return bytes;
    }
    explicit CacheWatch(qv::TQvTreeViewEx* engine) : tv(engine)
    {
        tv->OnAdvancedCustomDrawItem = qv::TVLexAdvancedCustomDrawItemEvent::FromCallable(
            [this](qv::TQvTreeViewEx*, qv::TkListItem*, qv::TOwnerDrawState, qv::TCustomDrawStage stage, bool&, qv::TListRect& r,
                   qv::TCustomDrawParams&) {
                // Other stages are ignored, so a row is counted once, when its drawing has
                // finished.
                if (stage != qv::cdPaintEnd) return;
                frame += size_t(r.Right - r.Left) * size_t(r.Bottom - r.Top) * 4;
                const size_t now = Bytes();
                if (now > peak) peak = now, peakPictures = tv->FViewItemBuf.size();
            });
    }
    void Paint(Ours& o)
    {
        // The handler adds to frame during o.Paint(), so it must be zeroed before and compared
        // after.
        frame = 0;
        o.Paint();
        frameMax = std::max(frameMax, frame);
    }
    void Print(const char* what) const
    {
        // frameMax is the divisor, so at least one frame with a row must have been painted through
        // Paint() before.
        std::printf("peak cache bytes, %s: %zu (%zu pictures), %.2f x the %zu bytes of one frame's rows\n", what, peak,
                    peakPictures, double(peak) / double(frameMax), frameMax);
    }
};

void PeakCacheBytes()
{
    {
        Ours o;
        o.AddRows(kRows, true);
        CacheWatch w(o.tv);
        w.Paint(o);
        int y = 0;
        for (int page = 0; page < 40; ++page) { // page downs, then page ups
            // Twenty pages down reach 11,520 and twenty up lead back to 0, where the wheel steps
            // begin.
            y += page < 20 ? 576 : -576;
            o.tv->Scroll(0, y, false, true, true);
            w.Paint(o);
        }
        for (int step = 0; step < 400; ++step) { // wheel steps of three rows swinging over 12 screens
            // The direction flips every 100 steps: y climbs to 7,800, returns to 0, and does so
            // once more. 78 px are three rows of 26.
            y += (step / 100) % 2 ? -78 : 78;
            o.tv->Scroll(0, std::max(y, 0), false, true, true);
            w.Paint(o);
        }
        for (int k : {0, -1, 1, -2, 2, 0, 3, -3, 0}) { // pages on both sides of one place: the fullest cache
            // k counts pages from one base, 57,600 + 13 = 57,613; k = -1 gives 57,037 and k = 3
            // gives 59,341. The extra 13 px moves the view off the page multiples used above.
            o.tv->Scroll(0, 100 * 576 + k * 576 + 13, false, true, true);
            w.Paint(o);
        }
        w.Print("list");
    }
    {
        // A fresh view and a fresh watch, so the list's peak does not carry over into the tree's
        // figures.
        Ours o;
        o.BuildTree(kRows);
        o.ExpandAll();
        // Set before the watch paints its first frame, so the pinned rows count in the frame size
        // from the start.
        o.tv->AllSkinGroup()->SetAlwaysShow(2000, true);
        o.tv->AllSkinGroup()->SetAlwaysShow(2001, true);
        CacheWatch w(o.tv);
        w.Paint(o);
        int y = 0;
        for (int step = 0; step < 400; ++step) {
            y += (step / 100) % 2 ? -78 : 78;
            o.tv->Scroll(0, std::max(y, 0), false, true, true);
            w.Paint(o);
        }
        w.Print("tree with pinned group rows");
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_AddBulk, Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AddBulk, QtSide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AddOneByOne, Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AddOneByOne, QtSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontInserts_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontInserts_Qt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_Qt)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TreeBuild, Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TreeBuild, QtSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeExpand_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeExpand_Qt)->Unit(benchmark::kMillisecond);
// Single-page paints and scrolls are reported in microseconds, the batches of thousands of
// operations in milliseconds.
BENCHMARK(BM_PaintCold_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintCold_Qt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintWarm_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScroll_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageScroll_Qt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest_Qt)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    app = &application;
    // The backend goes in before the forms layer is initialised, and both precede the first Ours.
    backend::InstallHeadlessBackend();
    vcl::InitForms();
    qv::InstallApiHooks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The memory reports come after the benchmarks and run whatever benchmark filter was given on
    // the command line.
    HeapPerRow();
    PeakCacheBytes();
    return 0;
}
