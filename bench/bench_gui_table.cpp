// The update window's files table with 100,000 rows: sorting through the arranged order, scrolling a page
// and painting it, choosing all, and replacing the list. Offscreen, in a release build.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>
#include <memory>
#include <numeric>

#include "MediaListModels.h"
#include "UpdateMediaView.h"
#include "UpdateMediaWinCon.h"

namespace {
constexpr int kRows = 100000;

MediaFileRepList MakeRecords()
{
    MediaFileRepList records;
    const char *dirs[] = {"Bible/Chapters/Genesis", "Bible/Verses/Matthew", "Songs", "Pictures/Meetings", "Videos"};
    for (int i = 0; i < kRows; ++i) {
        auto rep = MediaFileRep::create();
        const int kind = i % 5;
        rep->setRelPath(QString::fromLatin1(dirs[kind]));
        rep->setFileName(kind == 1 ? QStringLiteral("40.%1.%2.bk.2015%3").arg(i % 28).arg(i % 40).arg(i % 9000)
                                   : QStringLiteral("file_%1_ASL_%2_r720P").arg((i * 7919) % kRows).arg(i % 150));
        rep->setSuffix(QStringLiteral("mp4"));
        rep->setFileSize(uint64_t(1024) * 1024 * (5 + (i * 37) % 300));
        rep->setFileSizeString(QString::number(rep->fileSize()));
        rep->setModificationDate(QDateTime::fromSecsSinceEpoch(1600000000 + qint64(i) * 631));
        rep->findParticulars();
        rep->setShouldDownload(true);
        records.append(rep);
    }
    return records;
}

struct Table
{
    UpdatedFilesModel model;
    ArrangedFilesModel arranged;
    QTableView view;

    Table()
    {
        for (const MediaFileRepPtr &rep : MakeRecords())
            model.append(rep);
        model.announce();
        arranged.setSourceModel(&model);
        view.setModel(&arranged);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(24);
        view.resize(1000, 600);
        view.show();
        QApplication::processEvents();
    }
};

std::unique_ptr<Table> &SharedTableSlot()
{
    static std::unique_ptr<Table> table;
    return table;
}

Table &SharedTable()
{
    if (!SharedTableSlot())
        SharedTableSlot() = std::make_unique<Table>();
    return *SharedTableSlot();
}

void BM_SortByColumn(benchmark::State &state)
{
    Table &t = SharedTable();
    const int column = int(state.range(0));
    bool ascending = true;
    for (auto _ : state) {
        t.arranged.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
    }
    t.arranged.sort(-1);
}
BENCHMARK(BM_SortByColumn)->Arg(UpdatedFilesModel::FileNameColumn)->Arg(UpdatedFilesModel::FileSizeColumn)
    ->Arg(UpdatedFilesModel::ModificationDateColumn)->Arg(UpdatedFilesModel::BibleChapterColumn)
    ->Unit(benchmark::kMillisecond);

// One page down and its painting, sorted by name.
void BM_ScrollPage(benchmark::State &state)
{
    Table &t = SharedTable();
    t.arranged.sort(UpdatedFilesModel::FileNameColumn);
    QScrollBar *bar = t.view.verticalScrollBar();
    bar->setValue(0);
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        t.view.viewport()->repaint();
    }
    t.arranged.sort(-1);
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMicrosecond);

// Choosing none then all while the table is sorted by the check boxes.
void BM_ChooseAllSorted(benchmark::State &state)
{
    Table &t = SharedTable();
    t.arranged.sort(UpdatedFilesModel::ShouldDownloadColumn);
    bool on = false;
    for (auto _ : state) {
        for (const MediaFileRepPtr &rep : t.model.records())
            rep->setShouldDownload(on);
        t.model.refreshRows();
        on = !on;
    }
    t.arranged.sort(-1);
}
BENCHMARK(BM_ChooseAllSorted)->Unit(benchmark::kMillisecond);

// A new check result replaces the whole list.
void BM_ReplaceList(benchmark::State &state)
{
    Table &t = SharedTable();
    t.arranged.sort(UpdatedFilesModel::FileNameColumn);
    for (auto _ : state)
        t.model.announce();
    t.arranged.sort(-1);
}
BENCHMARK(BM_ReplaceList)->Unit(benchmark::kMillisecond);

// The same without a sort: what the reset itself costs.
void BM_ReplaceListUnsorted(benchmark::State &state)
{
    Table &t = SharedTable();
    t.arranged.sort(-1);
    for (auto _ : state)
        t.model.announce();
}
BENCHMARK(BM_ReplaceListUnsorted)->Unit(benchmark::kMillisecond);

// The first sort by a column after the list changed: the keys are worked out afresh.
void BM_FirstSortAfterAChange(benchmark::State &state)
{
    Table &t = SharedTable();
    const int column = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        t.arranged.sort(-1);
        Q_EMIT t.model.dataChanged(t.model.index(0, 0), t.model.index(0, 0));
        state.ResumeTiming();
        t.arranged.sort(column);
    }
    t.arranged.sort(-1);
}
BENCHMARK(BM_FirstSortAfterAChange)->Arg(UpdatedFilesModel::FileNameColumn)->Arg(UpdatedFilesModel::FileSizeColumn)
    ->Unit(benchmark::kMillisecond);

// The bare cost of the same comparisons: a stable sort of row numbers by the records' names.
void BM_BareSortByName(benchmark::State &state)
{
    Table &t = SharedTable();
    const MediaFileRepList &shown = t.model.shown();
    std::vector<int> rows(size_t(shown.size()));
    bool ascending = true;
    for (auto _ : state) {
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return ascending ? shown[a]->fileName() < shown[b]->fileName() : shown[b]->fileName() < shown[a]->fileName();
        });
        ascending = !ascending;
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_BareSortByName)->Unit(benchmark::kMillisecond);

// A whole download run as the table sees it: sorted by name, every record in the arranged order is
// selected and made visible as its marker file and then its media file start, then its row leaves the
// list, selections and removals coalesced as in the desktop program; the event loop runs after every
// state.range(0) records (1: each record finishing in a pass of its own).
void BM_RunRemovesEveryRow(benchmark::State &state)
{
    const int perPass = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<Table>();
        t->model.setCoalescedRemovals(true);
        t->arranged.sort(UpdatedFilesModel::FileNameColumn);
        // Not the model's child, as the one-argument constructor makes it: the model would delete it.
        QItemSelectionModel selection(&t->arranged, nullptr);
        t->view.setSelectionModel(&selection);
        MediaFileRepList order;
        for (int row = 0; row < t->arranged.rowCount(); ++row)
            order.append(t->model.recordAt(t->arranged.mapToSource(t->arranged.index(row, 0)).row()));
        QApplication::processEvents();
        state.ResumeTiming();
        // As UpdateMediaWinCon::selectAndMakeVisible during a run: at most every kShowMs, the latest
        // record winning; the view scrolls to each selection.
        QElapsedTimer sinceSelect;
        MediaFileRepPtr pending;
        auto show = [&](const MediaFileRepPtr &rep) {
            const QModelIndex index = t->arranged.mapFromSource(t->model.index(t->model.rowOf(rep.get()), 0));
            selection.select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            t->view.scrollTo(index);
            sinceSelect.start();
            pending.reset();
        };
        auto selectAndMakeVisible = [&](const MediaFileRepPtr &rep) {
            if (!sinceSelect.isValid() || sinceSelect.elapsed() >= UpdateMediaWinCon::kShowMs)
                show(rep);
            else
                pending = rep;
        };
        int n = 0;
        for (const MediaFileRepPtr &rep : order) {
            selectAndMakeVisible(rep);
            selectAndMakeVisible(rep);
            t->model.removeRecord(rep.get());
            if (++n % perPass == 0) {
                QApplication::processEvents();
                if (pending && sinceSelect.elapsed() >= UpdateMediaWinCon::kShowMs && t->model.rowOf(pending.get()) >= 0)
                    show(pending);
            }
        }
        // The run's end: the last rows leave.
        t->model.flushRemovals();
        QApplication::processEvents();
        state.PauseTiming();
        if (t->model.rowCount() != 0 || t->arranged.rowCount() != 0) {
            state.SkipWithError("rows left");
            break;
        }
        t->view.setModel(nullptr);
        t.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RunRemovesEveryRow)->Arg(16)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared table's widgets go before the application does.
    SharedTableSlot().reset();
    return 0;
}
