/*
 * Keeps an ordered, indexable list of records and builds two table models on it, one for records
 * to update and one for paths to delete. Work goes into a model's working list, which views do not
 * see; announce() copies it into the shown list inside a model reset. Record removal is the
 * exception: it leaves the working list at once and is queued for the shown list, where
 * flushRemovals() turns the queue into row numbers and takes them out run by run. Rows passed in
 * or out always refer to the shown list.
 */
#include "MediaListModels.h"

#include <algorithm>

void IndexedRecordList::assign(const MediaFileRepList &records)
{
    // This also empties mList, so the argument must not be this object's own list().
    clear();
    mSlots.assign(records.begin(), records.end());
    mTree.assign(mSlots.size() + 1, 0);
    mSlotOf.reserve(records.size());
    for (size_t i = 0; i < mSlots.size(); ++i) {
        // The map holds one slot per pointer, so a record given twice would be found only at its
        // later slot.
        mSlotOf.insert(mSlots[i].get(), int(i));
        // Linear construction: each node passes its count on to its parent.
        mTree[i + 1] += 1;
        // Adding the lowest set bit gives the parent. With four records, nodes 1 to 4 end as 1, 2,
        // 1, 4: node 3 passes its 1 to node 4, which already got 2 from node 2.
        const size_t parent = (i + 1) + ((i + 1) & (~(i + 1) + 1));
        if (parent < mTree.size())
            mTree[parent] += mTree[i + 1];
    }
    mAlive = int(mSlots.size());
    mList = records;
    mListValid = true;
}

void IndexedRecordList::clear()
{
    mSlots.clear();
    mTree.assign(1, 0);
    mSlotOf.clear();
    mAlive = 0;
    mList.clear();
    mListValid = true;
}

void IndexedRecordList::append(const MediaFileRepPtr &rep)
{
    const size_t slot = mSlots.size();
    mSlots.push_back(rep);
    // The new node covers the slots (slot + 1 - lowbit, slot + 1]: the ones before it and itself.
    const size_t node = slot + 1;
    const size_t low = node & (~node + 1);
    // Both counts must be taken before the push, and the guards keep the unsigned subtraction from
    // wrapping below zero. For node 6 the lowest bit is 2, so it covers slots 4 and 5: the count
    // of slots 0 to 4, less that of slots 0 to 3, plus the new record.
    const int before = slot >= 1 ? countUpTo(slot - 1) : 0;
    const int outside = node - low >= 1 ? countUpTo(node - low - 1) : 0;
    mTree.push_back(1 + before - outside);
    mSlotOf.insert(rep.get(), int(slot));
    ++mAlive;
    if (mListValid)
        mList.append(rep);
}

void IndexedRecordList::add(size_t slot, int delta)
{
    for (size_t i = slot + 1; i < mTree.size(); i += i & (~i + 1))
        mTree[i] += delta;
}

int IndexedRecordList::countUpTo(size_t slot) const
{
    int n = 0;
    // Each step drops the lowest set bit, moving to the range just before. The clamp keeps a slot
    // beyond the end inside the tree, and an empty tree gives 0.
    for (size_t i = std::min(slot + 1, mTree.size() - 1); i > 0; i -= i & (~i + 1))
        n += mTree[i];
    return n;
}

int IndexedRecordList::indexOf(const MediaFileRep *rep) const
{
    const auto it = mSlotOf.constFind(rep);
    if (it == mSlotOf.cend())
        return -1;
    // The count includes the record itself, hence the subtraction.
    return countUpTo(size_t(it.value())) - 1;
}

MediaFileRepPtr IndexedRecordList::at(int index) const
{
    if (index < 0 || index >= mAlive)
        return MediaFileRepPtr();
    // The slot holding the (index + 1)-th record: walk down the tree.
    size_t node = 0;
    int rest = index + 1;
    size_t step = 1;
    while (step * 2 < mTree.size())
        step *= 2;
    // The strict comparison keeps the walk in front of the wanted record and carries it over gaps.
    // With four slots and slot 1 emptied, the nodes are 1, 1, 1, 3; for index 1, rest is 2, node 4
    // is too large, node 2 is taken leaving rest 1, node 3 is not, so slot 2 is returned.
    for (; step > 0; step /= 2)
        if (node + step < mTree.size() && mTree[node + step] < rest) {
            node += step;
            rest -= mTree[node];
        }
    return node < mSlots.size() ? mSlots[node] : MediaFileRepPtr();
}

int IndexedRecordList::remove(const MediaFileRep *rep)
{
    const auto it = mSlotOf.find(rep);
    if (it == mSlotOf.end())
        return -1;
    const size_t slot = size_t(it.value());
    // Counted while the slot is still occupied; after add() the result would be one too low.
    const int index = countUpTo(slot) - 1;
    mSlotOf.erase(it);
    // The emptied slot stays in place, so other records keep their slot numbers in mSlotOf. Gaps
    // are dropped only by assign() or clear().
    mSlots[slot].reset();
    add(slot, -1);
    --mAlive;
    mListValid = false;
    return index;
}

const MediaFileRepList &IndexedRecordList::list() const
{
    if (!mListValid) {
        mList.clear();
        mList.reserve(mAlive);
        for (const MediaFileRepPtr &rep : mSlots)
            if (rep)
                mList.append(rep);
        mListValid = true;
    }
    return mList;
}

std::vector<std::pair<int, const MediaFileRep *>> RowsOfRecords(const IndexedRecordList &list,
                                                                const std::vector<const MediaFileRep *> &records)
{
    std::vector<std::pair<int, const MediaFileRep *>> rows;
    rows.reserve(records.size());
    for (const MediaFileRep *rep : records) {
        const int row = list.indexOf(rep);
        if (row >= 0)
            rows.emplace_back(row, rep);
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // Equal rows come from the same record, so sorting has made duplicates adjacent, as
    // std::unique needs.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int UpdatedFilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mShown.size();
}

int UpdatedFilesModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant UpdatedFilesModel::data(const QModelIndex &index, int role) const
{
    // at() returns null for a row out of range, which then yields an empty QVariant.
    const MediaFileRepPtr rep = index.isValid() ? mShown.at(index.row()) : MediaFileRepPtr();
    if (rep && index.column() == FailureColumn)
        return role == Qt::DisplayRole || role == SortRole ? QVariant(failureOf(*rep)) : QVariant();
    return rep ? RecordData(*rep, index.column(), role) : QVariant();
}

void UpdatedFilesModel::setFailure(const MediaFileRep &rep, const QString &cause)
{
    if (cause.isEmpty() && mFailures.isEmpty())
        return;
    if (cause.isEmpty())
        mFailures.remove(rep.relativePath());
    else
        mFailures.insert(rep.relativePath(), cause);
    const int row = mShown.indexOf(&rep);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QString UpdatedFilesModel::failureOf(const MediaFileRep &rep) const
{
    return mFailures.isEmpty() ? QString() : mFailures.value(rep.relativePath());
}

void UpdatedFilesModel::clearFailures()
{
    if (mFailures.isEmpty())
        return;
    mFailures.clear();
    refreshRows();
}

QVariant UpdatedFilesModel::RecordData(const MediaFileRep &r, int column, int role)
{
    if (column == ShouldDownloadColumn) {
        if (role == Qt::CheckStateRole)
            return r.shouldDownload() ? Qt::Checked : Qt::Unchecked;
        if (role == SortRole)
            return r.shouldDownload();
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != SortRole)
        return QVariant();
    switch (column) {
    case FileNameColumn: return r.fileName();
    case SuffixColumn: return r.suffix();
    case RelPathColumn: return r.relPath();
    case FileSizeColumn: return role == SortRole ? QVariant(qulonglong(r.fileSize())) : QVariant(r.fileSizeText());
    case ModificationDateColumn: return r.modificationDate();
    case TypeColumn: return r.type();
    case BibleBookColumn: return r.bibleBook();
    case BibleChapterColumn: return r.bibleChapter();
    case BibleVerseColumn: return r.bibleVerse();
    case PublishingDateColumn: return r.publishingDate();
    case SongNrColumn: return r.songNr();
    default: return QVariant();
    }
}

QVariant UpdatedFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must match the Column enum, since the section number indexes this array directly.
    static const char *const names[ColumnCount] = {"", "fileName", "suffix", "relPath", "fileSizeString",
                                                   "modificationDate", "type", "bibleBook", "bibleChapter",
                                                   "bibleVerse", "publishingDate", "songNr", "failure"};
    return section >= 0 && section < ColumnCount ? QVariant(QString::fromLatin1(names[section])) : QVariant();
}

Qt::ItemFlags UpdatedFilesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == ShouldDownloadColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool UpdatedFilesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= mShown.size() || index.column() != ShouldDownloadColumn
        || role != Qt::CheckStateRole)
        return false;
    // The shown and working lists point to the same record objects, so the tick takes effect in
    // both without an announce().
    MediaFileRep *rep = mShown.at(index.row()).get();
    if (!rep)
        return false;
    rep->setShouldDownload(value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT shouldDownloadChanged(rep);
    return true;
}

void UpdatedFilesModel::removeRecord(const MediaFileRep *rep)
{
    mRecords.remove(rep);
    // A record appended since the last announce() has no row yet, so there is nothing to tell the
    // views.
    if (mShown.indexOf(rep) < 0)
        return;
    // The shown list still holds the record until the flush, so its row stays readable meanwhile.
    mPendingRemovals.push_back(rep);
    if (!mCoalesceRemovals) {
        flushRemovals();
        return;
    }
    if (!mFlushTimer) {
        mFlushTimer = new Timer(this);
        mFlushTimer->setSingleShot(true);
        connect(mFlushTimer, &Timer::timeout, this, &UpdatedFilesModel::flushRemovals);
    }
    // A running timer is left alone: later removals join its flush instead of pushing it back.
    if (!mFlushTimer->isActive()) {
        // A flush 100 ms ago gives a wait of 150 ms; none so far, or one 250 ms or more ago, gives
        // 0, which still waits for the event loop.
        const qint64 since = mLastFlushMs < 0 ? kCoalesceMs : ClockNowMs() - mLastFlushMs;
        mFlushTimer->start(int(std::clamp<qint64>(kCoalesceMs - since, 0, kCoalesceMs)));
    }
}

void UpdatedFilesModel::setCoalescedRemovals(bool on)
{
    mCoalesceRemovals = on;
    if (!on)
        flushRemovals();
}

void UpdatedFilesModel::flushRemovals()
{
    if (mFlushTimer)
        mFlushTimer->stop();
    if (mPendingRemovals.empty())
        return;
    mLastFlushMs = ClockNowMs();
    const auto rows = RowsOfRecords(mShown, mPendingRemovals);
    // Emptied before any signal goes out, so a removal made by a receiver starts a new batch.
    mPendingRemovals.clear();
    if (rows.empty())
        return;
    std::vector<const MediaFileRep *> records;
    records.reserve(rows.size());
    for (const auto &r : rows)
        records.push_back(r.second);
    Q_EMIT recordsAboutToBeRemoved(records);
    // Rows 7, 6 and 3 are announced as 6 to 7, then 3 to 3; going from the highest down keeps row
    // 3 valid after the first removal.
    RemoveRowRuns(
        mShown, rows, [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); },
        [this] { endRemoveRows(); });
}

void UpdatedFilesModel::announce()
{
    // The new list replaces the shown one, rows still to go included.
    mPendingRemovals.clear();
    beginResetModel();
    mShown.assign(mRecords.list());
    endResetModel();
}

void UpdatedFilesModel::refreshRows()
{
    // Without the guard, an empty list would ask for an index at row -1.
    if (!mShown.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(mShown.size() - 1, ColumnCount - 1));
}

MediaFileRepPtr UpdatedFilesModel::recordAt(int row) const { return mShown.at(row); }

int UpdatedFilesModel::rowOf(const MediaFileRep *rep) const { return mShown.indexOf(rep); }

int DeleteFilesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(mShown.size()); }

QVariant DeleteFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= mShown.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return mShown[index.row()];
}

void DeleteFilesModel::announce()
{
    beginResetModel();
    // A snapshot: later changes to mPaths stay unseen by views until the next call.
    mShown = mPaths.toStringList();
    endResetModel();
}
