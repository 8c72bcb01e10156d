// The update window's two lists as item models a table can show. Each model keeps the list its views
// show apart from the list being worked on; announce() publishes the worked-on list.
#pragma once

#include "LibraryListing.h"
#include "Clock.h"
#include "MediaFileRep.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <vector>

// Records in order with an index from record to position: a removal leaves a gap that a count over the
// positions (a Fenwick tree) steps over, so finding, reaching and removing a record costs O(log n).
class IndexedRecordList
{
public:
    void assign(const MediaFileRepList &records);
    void clear();
    void append(const MediaFileRepPtr &rep);
    int size() const { return mAlive; }
    bool isEmpty() const { return mAlive == 0; }
    // The position of the record, -1 when it is not in the list.
    int indexOf(const MediaFileRep *rep) const;
    MediaFileRepPtr at(int index) const;
    // Takes the record out; the position it had, or -1.
    int remove(const MediaFileRep *rep);
    // The records in order (made once after a change).
    const MediaFileRepList &list() const;

private:
    void add(size_t slot, int delta);
    int countUpTo(size_t slot) const;   // records in slots [0, slot]

    std::vector<MediaFileRepPtr> mSlots;   // null where a record was removed
    std::vector<int> mTree{0};             // 1-based Fenwick tree of the occupied slots (node 0 unused)
    QHash<const MediaFileRep *, int> mSlotOf;
    int mAlive = 0;
    mutable MediaFileRepList mList;
    mutable bool mListValid = true;
};

// The rows of those records that are in the list, highest first, each once.
std::vector<std::pair<int, const MediaFileRep *>> RowsOfRecords(const IndexedRecordList &list,
                                                                const std::vector<const MediaFileRep *> &records);

// Takes the rows (from RowsOfRecords) out of the list highest first, so that the rows still to go keep their
// numbers; each run of adjacent rows leaves between one begin(first, last) and end().
template <typename Begin, typename End>
void RemoveRowRuns(IndexedRecordList &list, const std::vector<std::pair<int, const MediaFileRep *>> &rows,
                   Begin begin, End end)
{
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j].first == rows[j - 1].first - 1)
            ++j;
        begin(rows[j - 1].first, rows[i].first);
        for (size_t k = i; k < j; ++k)
            list.remove(rows[k].second);
        end();
        i = j;
    }
}

class UpdatedFilesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ShouldDownloadColumn,
        FileNameColumn,
        SuffixColumn,
        RelPathColumn,
        FileSizeColumn,
        ModificationDateColumn,
        TypeColumn,
        BibleBookColumn,
        BibleChapterColumn,
        BibleVerseColumn,
        PublishingDateColumn,
        SongNrColumn,
        // Why the record's last download in this update failed; empty for the others.
        FailureColumn,
        ColumnCount
    };
    // The value a sort proxy orders a column by (numbers as numbers, the size in bytes).
    static constexpr int SortRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The check box of a row sets the record's shouldDownload.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The worked-on list.
    const MediaFileRepList &records() const { return mRecords.list(); }
    int recordCount() const { return mRecords.size(); }
    void clear() { mRecords.clear(); }
    void append(const MediaFileRepPtr &rep) { mRecords.append(rep); }
    // Removes the record from both lists, announcing the removal of its row (at once, or coalesced).
    void removeRecord(const MediaFileRep *rep);
    // Rows of removed records leave the shown list together, on the event loop's next pass and at most
    // every kCoalesceMs: one announced removal per run of adjacent rows instead of one per record (the
    // desktop table, where each removal lays out and repaints the visible rows), a few times a second
    // however fast the files come. The worked-on list loses the record at once either way.
    void setCoalescedRemovals(bool on);
    static constexpr int kCoalesceMs = 250;
    // The coalesced removals leave the shown list now.
    void flushRemovals();
    // Shows the worked-on list.
    void announce();
    // Tells views that every row's values may have changed.
    void refreshRows();

    // A row's value for a column and role, straight from the record (the failure column's from this model).
    static QVariant RecordData(const MediaFileRep &rep, int column, int role);

    // Why the record failed in this update, kept by its library path so that the rows of a later check
    // show it too; an empty cause clears it. Its row, when shown, is told to repaint.
    void setFailure(const MediaFileRep &rep, const QString &cause);
    QString failureOf(const MediaFileRep &rep) const;
    void clearFailures();
    int failureCount() const { return int(mFailures.size()); }

    // The shown list, and the record of a shown row.
    const MediaFileRepList &shown() const { return mShown.list(); }
    MediaFileRepPtr recordAt(int row) const;
    int rowOf(const MediaFileRep *rep) const;

Q_SIGNALS:
    // The user changed a row's check box.
    void shouldDownloadChanged(MediaFileRep *rep);
    // The rows of these records are about to leave (before the removal of each run of adjacent rows is
    // announced): a proxy in another order takes its own rows of them out together.
    void recordsAboutToBeRemoved(const std::vector<const MediaFileRep *> &records);

private:
    IndexedRecordList mRecords;
    IndexedRecordList mShown;
    QHash<QString, QString> mFailures;
    std::vector<const MediaFileRep *> mPendingRemovals;
    bool mCoalesceRemovals = false;
    Timer *mFlushTimer = nullptr;
    qint64 mLastFlushMs = -1;
};

class DeleteFilesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The worked-on list.
    PathList &paths() { return mPaths; }
    const PathList &paths() const { return mPaths; }
    // Shows the worked-on list.
    void announce();
    const QStringList &shown() const { return mShown; }

private:
    PathList mPaths;
    QStringList mShown;
};
