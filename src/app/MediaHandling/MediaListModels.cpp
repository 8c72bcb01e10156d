/*
 * Two Qt models feed the lists of the update window: a table of media records with a tick box in
 * each row, and a plain list of paths to be removed. Each keeps a working collection beside the
 * shown one that views read, and announce() copies the first over the second inside a model reset.
 * Changes to the working collection therefore stay unseen until then, except that removeRecord()
 * takes a record out of both. A tick is written into the shared record itself and then signalled,
 * so that totals can follow.
 */
#include "MediaListModels.h"

int UpdatedFilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mShown.size());
}

int UpdatedFilesModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant UpdatedFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= mShown.size())
        return QVariant();
    const MediaFileRep &r = *mShown[index.row()];
    const int column = index.column();
    // Handled before the role filter below, which would turn the check state away. The column has
    // no display text.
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
    // Sorting needs the number: compared as text, a size starting with 10 would come before one
    // starting with 9.
    case FileSizeColumn: return role == SortRole ? QVariant(qulonglong(r.fileSize())) : QVariant(r.fileSizeString());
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
    static const char *const names[ColumnCount] = {"", "fileName", "suffix", "relPath", "fileSizeString",
                                                   "modificationDate", "type", "bibleBook", "bibleChapter",
                                                   "bibleVerse", "publishingDate", "songNr"};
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
    MediaFileRep *rep = mShown[index.row()].get();
    // Only the full tick counts; a partially checked value is stored as unticked.
    rep->setShouldDownload(value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT shouldDownloadChanged(rep);
    return true;
}

void UpdatedFilesModel::removeRecord(const MediaFileRep *rep)
{
    for (qsizetype i = 0; i < mRecords.size(); ++i)
        if (mRecords[i].get() == rep) {
            mRecords.removeAt(i);
            break;
        }
    // The row is looked up apart from the index in mRecords, since the two lists can differ
    // between announcements. A record that was never announced has no row, and views are then told
    // nothing. The pointer is only compared, never followed.
    const int row = rowOf(rep);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mShown.removeAt(row);
    endRemoveRows();
}

void UpdatedFilesModel::announce()
{
    beginResetModel();
    mShown = mRecords;
    endResetModel();
}

void UpdatedFilesModel::refreshRows()
{
    // Without rows the last index would be built from row -1 and be invalid.
    if (!mShown.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(mShown.size()) - 1, ColumnCount - 1));
}

MediaFileRepPtr UpdatedFilesModel::recordAt(int row) const
{
    return row >= 0 && row < mShown.size() ? mShown[row] : MediaFileRepPtr();
}

int UpdatedFilesModel::rowOf(const MediaFileRep *rep) const
{
    for (qsizetype i = 0; i < mShown.size(); ++i)
        if (mShown[i].get() == rep)
            return int(i);
    return -1;
}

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
    // The strings are a snapshot, so later edits of mPaths do not shift rows under a view.
    mShown = mPaths.toStringList();
    endResetModel();
}
