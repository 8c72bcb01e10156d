// The files table's arranged order under removals as a download run makes them: rows leave together once
// the event loop runs, under any sort, and the right rows go while the current record stays selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <algorithm>
#include <set>

#include "Clock.h"
#include "MediaListModels.h"
#include "UpdateMediaView.h"

namespace {
constexpr int kRecords = 60;

MediaFileRepPtr Record(int i)
{
    auto rep = MediaFileRep::create();
    rep->setRelPath(QStringLiteral("Songs"));
    // Names in an order unlike the list's; sizes with ties, so that a sort by size keeps the list's order
    // among equals.
    rep->setFileName(QStringLiteral("song_%1").arg((i * 37) % kRecords, 3, 10, QLatin1Char('0')));
    rep->setSuffix(QStringLiteral("m4v"));
    rep->setFileSize(uint64_t(1000 + 10 * (i % 7)));
    rep->setFileSizeString(QString::number(rep->fileSize()));
    rep->setShouldDownload(true);
    return rep;
}

struct Case
{
    const char *name;
    int column;
    Qt::SortOrder order;
};

// The records as the sort must arrange them: equal values keep the list's order.
MediaFileRepList Arranged(MediaFileRepList records, const Case &c)
{
    auto key = [&](const MediaFileRepPtr &r) -> QVariant {
        return c.column == UpdatedFilesModel::FileNameColumn ? QVariant(r->fileName()) : QVariant(qulonglong(r->fileSize()));
    };
    if (c.column < 0)
        return records;
    std::stable_sort(records.begin(), records.end(), [&](const MediaFileRepPtr &a, const MediaFileRepPtr &b) {
        const QVariant ka = key(a), kb = key(b);
        const bool less = QVariant::compare(ka, kb) == QPartialOrdering::Less;
        const bool greater = QVariant::compare(ka, kb) == QPartialOrdering::Greater;
        return c.order == Qt::AscendingOrder ? less : greater;
    });
    return records;
}

class FilesTable : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < kRecords; ++i) {
            mRecords.append(Record(i));
            mModel.append(mRecords.last());
        }
        mModel.announce();
        mModel.setCoalescedRemovals(true);
        mArranged.setSourceModel(&mModel);
        mArranged.sort(GetParam().column, GetParam().order);
        mView.setModel(&mArranged);
        mView.setSelectionModel(&mSelection);
        mView.setSelectionBehavior(QAbstractItemView::SelectRows);
        mView.resize(600, 300);
        mView.show();
        QApplication::processEvents();
        mExpected = Arranged(mRecords, GetParam());
    }

    void TearDown() override { mView.setModel(nullptr); }

    // As the run's selectAndMakeVisible does.
    void select(const MediaFileRepPtr &rep)
    {
        const QModelIndex index = mArranged.mapFromSource(mModel.index(mModel.rowOf(rep.get()), 0));
        ASSERT_TRUE(index.isValid());
        mSelection.select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        mSelection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        mView.scrollTo(index);
    }

    MediaFileRepPtr recordOfRow(int row) { return mModel.recordAt(mArranged.mapToSource(mArranged.index(row, 0)).row()); }

    // Every row shows its record, in the expected order, both ways round; the model's rows agree.
    void expectRows()
    {
        ASSERT_EQ(mArranged.rowCount(), mExpected.size());
        ASSERT_EQ(mModel.rowCount(), mExpected.size());
        ASSERT_EQ(mView.verticalHeader()->count(), mExpected.size());
        for (int row = 0; row < mExpected.size(); ++row) {
            ASSERT_EQ(recordOfRow(row), mExpected[row]) << row;
            ASSERT_EQ(mArranged.data(mArranged.index(row, UpdatedFilesModel::FileNameColumn)).toString(),
                      mExpected[row]->fileName())
                << row;
            ASSERT_EQ(mArranged.mapFromSource(mModel.index(mModel.rowOf(mExpected[row].get()), 1)).row(), row);
        }
    }

    void expectSelected(const MediaFileRepPtr &rep)
    {
        const QModelIndexList rows = mSelection.selectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(recordOfRow(rows.front().row()), rep);
        EXPECT_EQ(recordOfRow(mSelection.currentIndex().row()), rep);
        EXPECT_EQ(recordOfRow(mView.currentIndex().row()), rep);
    }

    ManualClock mClock{1000};   // the removals wait for it
    MediaFileRepList mRecords;
    UpdatedFilesModel mModel;
    ArrangedFilesModel mArranged;
    QItemSelectionModel mSelection{&mArranged, nullptr};   // not owned by the model
    QTableView mView;
    MediaFileRepList mExpected;
};
}

TEST_P(FilesTable, BatchedRemovalsTakeTheRightRowsAndTheCurrentRecordStaysSelected)
{
    expectRows();
    QSignalSpy removals(&mArranged, &QAbstractItemModel::rowsRemoved);

    // Batches as runs make them: the next records in the shown order (one transfer), every third of the
    // next twelve (several transfers finishing out of turn), the currently selected record with its
    // neighbours, and one record removed twice.
    struct Batch
    {
        std::vector<int> positions;   // in the current arranged order; -1 is the last
        int selectAfter;              // position of the record selected meanwhile
        int runs;                     // adjacent runs of rows the batch makes under this order
    };
    const std::vector<Batch> batches = {
        {{0, 1, 2, 3, 4}, 5, 1},
        {{0, 3, 6, 9}, 1, 4},
        {{10, 11, 12, 12}, 11, 1},
        {{-1, 0}, 2, 2},
    };
    for (size_t b = 0; b < batches.size(); ++b) {
        SCOPED_TRACE(b);
        const Batch &batch = batches[b];
        const MediaFileRepPtr current = mExpected[batch.selectAfter];
        std::set<MediaFileRepPtr> gone;
        MediaFileRepList batchRecords;
        for (const int p : batch.positions)
            batchRecords.append(mExpected[p < 0 ? mExpected.size() + p : p]);
        gone.insert(batchRecords.begin(), batchRecords.end());
        select(current);
        const qsizetype before = removals.size();
        for (const MediaFileRepPtr &rep : batchRecords)
            mModel.removeRecord(rep.get());
        // The worked-on list loses them at once; the rows wait for the next flush, however often the event
        // loop runs meanwhile.
        for (const MediaFileRepPtr &rep : gone)
            EXPECT_FALSE(mModel.records().contains(rep));
        QApplication::processEvents();
        EXPECT_EQ(mArranged.rowCount(), mExpected.size());
        mClock.advance(UpdatedFilesModel::kCoalesceMs);
        MediaFileRepList left;
        for (const MediaFileRepPtr &rep : mExpected)
            if (!gone.count(rep))
                left.append(rep);
        mExpected = left;
        expectRows();
        // Removals adjacent in the shown order leave together, whatever their rows in the model.
        EXPECT_EQ(removals.size() - before, batch.runs);
        if (!gone.count(current)) {
            expectSelected(current);
        } else {
            // The selected record itself went: no removed record stays selected; the run selects the next.
            for (const QModelIndex &index : mSelection.selectedRows())
                EXPECT_FALSE(gone.count(recordOfRow(index.row())));
            select(mExpected[10]);
            expectSelected(mExpected[10]);
        }
    }

    // Sorting again keeps the selected record selected; removals go on to the last row.
    const MediaFileRepPtr current = mExpected[3];
    select(current);
    mArranged.sort(UpdatedFilesModel::FileNameColumn, Qt::DescendingOrder);
    mExpected = Arranged(mModel.records(), {"", UpdatedFilesModel::FileNameColumn, Qt::DescendingOrder});
    expectRows();
    expectSelected(current);
    for (const MediaFileRepPtr &rep : MediaFileRepList(mExpected))
        mModel.removeRecord(rep.get());
    mClock.advance(UpdatedFilesModel::kCoalesceMs);
    mExpected.clear();
    expectRows();
}

TEST_P(FilesTable, ChangedValuesReSortAndAListedAgainRecordIsNotRemovedLate)
{
    // A check box changed while the table is sorted by the check boxes moves the row; the selection follows.
    mArranged.sort(UpdatedFilesModel::ShouldDownloadColumn, GetParam().order);
    const MediaFileRepPtr rep = recordOfRow(kRecords / 2);
    select(rep);
    ASSERT_TRUE(mArranged.setData(mArranged.index(kRecords / 2, UpdatedFilesModel::ShouldDownloadColumn),
                                  Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(rep->shouldDownload());
    EXPECT_EQ(recordOfRow(GetParam().order == Qt::AscendingOrder ? 0 : kRecords - 1), rep);
    expectSelected(rep);

    // A record removed and listed again by a new check before the event loop ran stays listed.
    mArranged.sort(GetParam().column, GetParam().order);
    const MediaFileRepPtr again = mExpected[4];
    mModel.removeRecord(again.get());
    mModel.clear();
    for (const MediaFileRepPtr &r : mRecords)
        mModel.append(r);
    mModel.announce();
    mClock.advance(UpdatedFilesModel::kCoalesceMs);
    mExpected = Arranged(mRecords, GetParam());
    expectRows();
    EXPECT_GE(mModel.rowOf(again.get()), 0);
}

TEST_P(FilesTable, RowsLeaveAFewTimesASecondInOrderOnceAndTheRunsEndTakesTheRestAtOnce)
{
    // A fast run finishes a record every 20 ms, in the shown order; the table refreshes on the next pass
    // after the first and then at most every kCoalesceMs, each time without the records finished so far.
    const MediaFileRepList order = mExpected;
    constexpr int kFinished = 50;
    constexpr qint64 kStepMs = 20;
    int finished = 0;
    std::vector<std::pair<qint64, int>> refreshes;   // instant, records finished by then
    QObject context;
    QObject::connect(&mModel, &UpdatedFilesModel::recordsAboutToBeRemoved, &context,
                     [&](const std::vector<const MediaFileRep *> &) { refreshes.emplace_back(mClock.now(), finished); });
    QSignalSpy removals(&mArranged, &QAbstractItemModel::rowsRemoved);
    const qint64 start = mClock.now();
    for (; finished < kFinished;) {
        mModel.removeRecord(order[finished].get());
        ++finished;
        if (finished == kFinished)
            break;
        mClock.advance(kStepMs);
        QApplication::processEvents();
        ASSERT_FALSE(refreshes.empty());
        // Shown: every record not finished by the last refresh, in order; the later ones wait.
        mExpected = order.mid(refreshes.back().second);
        ASSERT_NO_FATAL_FAILURE(expectRows()) << finished;
    }
    EXPECT_EQ(refreshes.front().first, start);
    for (size_t i = 1; i < refreshes.size(); ++i)
        EXPECT_GE(refreshes[i].first - refreshes[i - 1].first, UpdatedFilesModel::kCoalesceMs) << i;
    // A few times a second: at most five.
    const qint64 span = mClock.now() - start;
    EXPECT_LE(qint64(refreshes.size()), span / 200 + 1);
    ASSERT_LT(refreshes.back().second, kFinished);

    // The run's end: the rest leave now, without waiting for the interval.
    const size_t before = refreshes.size();
    mModel.flushRemovals();
    EXPECT_EQ(refreshes.size(), before + 1);
    mExpected = order.mid(kFinished);
    expectRows();
    // Each finished record's row left once.
    int rowsGone = 0;
    for (const QList<QVariant> &args : removals)
        rowsGone += args.at(2).toInt() - args.at(1).toInt() + 1;
    EXPECT_EQ(rowsGone, kFinished);
    mClock.advance(UpdatedFilesModel::kCoalesceMs);
    EXPECT_EQ(refreshes.size(), before + 1);
    expectRows();
}

INSTANTIATE_TEST_SUITE_P(Sorts, FilesTable,
                         ::testing::Values(Case{"NameAscending", UpdatedFilesModel::FileNameColumn, Qt::AscendingOrder},
                                           Case{"NameDescending", UpdatedFilesModel::FileNameColumn, Qt::DescendingOrder},
                                           Case{"SizeWithTies", UpdatedFilesModel::FileSizeColumn, Qt::AscendingOrder},
                                           Case{"Unsorted", -1, Qt::AscendingOrder}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
