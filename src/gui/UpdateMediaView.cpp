/*
 * Puts the media files list on screen and connects the controller's fields, buttons and lists to
 * the widgets of the form. A proxy model keeps its own order of the file records and finds rows by
 * record, so it can take rows out while the source still holds them. Changes in the source reach
 * it as signals: removals drop rows, changed values may sort again, and other structural changes
 * reset the order. Sorting goes through a cache of one number per source row, which must be
 * dropped whenever the source's rows or values change. The view builds the table on that proxy,
 * copies each field's current state once before following its changes, and hands commands back to
 * the controller.
 */
#include "UpdateMediaView.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QTimer>
#include <memory>

#include <QDateTime>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QLocale>
#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>

#include "Conversions.h"
#include "MediaListModels.h"
#include "ProgressView.h"
#include "UpdateMediaWinCon.h"
#include "ViewBindings.h"
#include "ui_UpdateMedia.h"

namespace {
QIcon FailureIcon() { return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning); }

// Takes the plain number because the type arrives through a QVariant. The texts are looked up in
// the translation context of UpdateMediaView, although the proxy model asks for them. A type
// outside the four named kinds reads "Other".
QString KindName(uint32_t type)
{
    switch (type) {
    case MediaFileRep::BibleChapter:
        return UpdateMediaView::tr("Bible chapter");
    case MediaFileRep::BibleVerse:
        return UpdateMediaView::tr("Bible verse");
    case MediaFileRep::Song:
        return UpdateMediaView::tr("Song");
    case MediaFileRep::Picture:
        return UpdateMediaView::tr("Picture");
    default:
        return UpdateMediaView::tr("Other");
    }
}
}

ArrangedFilesModel::ArrangedFilesModel(QObject *parent) : QAbstractProxyModel(parent) {}

// The whole exchange happens inside one reset, so attached views never see the old order with the
// new source. The old source is disconnected first; otherwise its signals would go on changing an
// order that no longer belongs to it.
void ArrangedFilesModel::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    if (mFiles)
        disconnect(mFiles, nullptr, this, nullptr);
    // A model of another class casts to null and leaves the proxy empty. The base class is given
    // the cast pointer, not the argument, so sourceModel() and mFiles always agree.
    mFiles = qobject_cast<UpdatedFilesModel *>(model);
    QAbstractProxyModel::setSourceModel(mFiles);
    if (mFiles) {
        auto forget = [this] { mKeysColumn = -1; };
        connect(mFiles, &QAbstractItemModel::dataChanged, this, &ArrangedFilesModel::sourceDataChanged);
        // Announced before the records leave the source. This order drops its rows then, by
        // record, without needing row numbers of the source.
        connect(mFiles, &UpdatedFilesModel::recordsAboutToBeRemoved, this, &ArrangedFilesModel::removeOwnRows);
        connect(mFiles, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &parent, int first, int last) {
                    // The keys are indexed by source row, so a removal puts them out of step. They
                    // are dropped before the parent is looked at, and the list is flat, so rows
                    // under a valid parent concern nothing here.
                    mKeysColumn = -1;
                    if (parent.isValid())
                        return;
                    // The records are collected now, while the row numbers still lead to them;
                    // after the removal the same numbers would stand for other records.
                    std::vector<const MediaFileRep *> records;
                    for (int row = first; row <= last; ++row)
                        records.push_back(mFiles->recordAt(row).get());
                    removeOwnRows(records);
                });
        // The keys follow the model's rows, which move up after a removal.
        connect(mFiles, &QAbstractItemModel::rowsRemoved, this, forget);
        // The list never grows or moves row by row: anything else starts the order afresh.
        auto aboutToChange = [this] { beginResetModel(); };
        // The new order must be in place before endResetModel, because views read the rows again
        // as soon as the reset ends.
        auto changed = [this] {
            rebuild();
            endResetModel();
        };
        // The signals below come in pairs, the first opening a reset and the second closing it.
        // Connecting only one of a pair would leave a reset open or end one that never began.
        connect(mFiles, &QAbstractItemModel::rowsAboutToBeInserted, this, aboutToChange);
        connect(mFiles, &QAbstractItemModel::rowsInserted, this, changed);
        connect(mFiles, &QAbstractItemModel::rowsAboutToBeMoved, this, aboutToChange);
        connect(mFiles, &QAbstractItemModel::rowsMoved, this, changed);
        connect(mFiles, &QAbstractItemModel::layoutAboutToBeChanged, this, aboutToChange);
        connect(mFiles, &QAbstractItemModel::layoutChanged, this, changed);
        connect(mFiles, &QAbstractItemModel::modelAboutToBeReset, this, aboutToChange);
        connect(mFiles, &QAbstractItemModel::modelReset, this, changed);
        // Passed on unchanged, since a column has the same number in the source and here.
        connect(mFiles, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    }
    rebuild();
    endResetModel();
}

// An index carries only row and column, no pointer to the record. Each use looks the record up in
// mOrder by row, so an index kept across a change of order must be a persistent one.
QModelIndex ArrangedFilesModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= mOrder.size() || column >= UpdatedFilesModel::ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ArrangedFilesModel::parent(const QModelIndex &) const { return QModelIndex(); }

int ArrangedFilesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : mOrder.size(); }

// Without a source there are no columns either, so index() has no row to offer and the table shows
// nothing.
int ArrangedFilesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !mFiles ? 0 : UpdatedFilesModel::ColumnCount;
}

bool ArrangedFilesModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !mOrder.isEmpty();
}

// Goes from this row to its record and from the record to the source's row. With A, B, C in the
// source and C, A, B here, row 0 gives C and so source row 2. A record the source does not list
// gives an invalid index.
QModelIndex ArrangedFilesModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!mFiles || !proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    const int row = mFiles->rowOf(mOrder.at(proxyIndex.row()).get());
    return row < 0 ? QModelIndex() : mFiles->index(row, proxyIndex.column());
}

// The same way back: the source's row gives the record, and mOrder tells where it stands here. A
// record already taken out of this order gives an invalid index.
QModelIndex ArrangedFilesModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!mFiles || !sourceIndex.isValid() || sourceIndex.model() != mFiles)
        return QModelIndex();
    const int row = mOrder.indexOf(mFiles->recordAt(sourceIndex.row()).get());
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
}

// Sorts row numbers by their keys and only then gathers the records, so the comparisons never
// touch a record. The result is a new list; mOrder changes only when the caller assigns it.
MediaFileRepList ArrangedFilesModel::arrangedList() const
{
    if (!mFiles)
        return MediaFileRepList();
    const MediaFileRepList &shown = mFiles->shown();
    // Any column outside the table's range means no sorting, which is how sort(-1) brings back the
    // source's order.
    if (mSortColumn < 0 || mSortColumn >= UpdatedFilesModel::ColumnCount)
        return shown;
    // There must be exactly one key per shown record, in the source's order. Keys left over from a
    // shorter list would be read past their end below.
    const std::vector<qint64> &keys = sortKeys(mSortColumn);
    std::vector<int> rows(size_t(shown.size()));
    std::iota(rows.begin(), rows.end(), 0);
    // Stable: equal values keep the model's order, in either direction.
    if (mSortOrder == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    else
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keys[size_t(b)] < keys[size_t(a)]; });
    MediaFileRepList list;
    list.reserve(shown.size());
    // Keys 5, 2, 5 give rows 1, 0, 2 ascending and 0, 2, 1 descending. The descending sort swaps
    // the comparison instead of reversing the result, which would give 2, 0, 1 and turn equal
    // values round.
    for (const int row : rows)
        list.append(shown[row]);
    return list;
}

// Drops the keys first, or the new list would be sorted by the old rows' values. It emits nothing
// itself, so it must be called between beginResetModel and endResetModel.
void ArrangedFilesModel::rebuild()
{
    mKeysColumn = -1;
    mOrder.assign(arrangedList());
}

// The cached keys stay valid here: turning the direction on the same column sorts by the numbers
// already worked out.
void ArrangedFilesModel::sort(int column, Qt::SortOrder order)
{
    mSortColumn = column;
    mSortOrder = order;
    resort();
}

// Reorders as a layout change rather than a reset, because a reset would clear the selection and
// the current row. The signal has to come before persistentIndexList(), since selection models and
// views may create their persistent indexes in answer to it.
void ArrangedFilesModel::resort()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row follow their records.
    const QModelIndexList from = persistentIndexList();
    // The rows in the index list refer to the old order, so their records are noted before mOrder
    // is assigned. If A is selected at row 0 and moves to row 2, its index is sent on to row 2.
    std::vector<MediaFileRepPtr> records;
    records.reserve(size_t(from.size()));
    for (const QModelIndex &index : from)
        records.push_back(mOrder.at(index.row()));
    mOrder.assign(arrangedList());
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int row = mOrder.indexOf(records[size_t(i)].get());
        // A record missing from the new order turns its persistent index invalid, so the selection
        // lets go of it. Both lists must keep the same length and order, as they are matched pair
        // by pair.
        to.append(row < 0 ? QModelIndex() : index(row, from[i].column()));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Looks the records up in this order and removes them in runs of adjacent rows. The two callbacks
// put beginRemoveRows and endRemoveRows around each run, with first and last counted in this
// order, not in the source's.
void ArrangedFilesModel::removeOwnRows(const std::vector<const MediaFileRep *> &records)
{
    RemoveRowRuns(
        mOrder, RowsOfRecords(mOrder, records),
        [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); }, [this] { endRemoveRows(); });
}

// Drops the keys even if no sorting follows, because a later sort by the changed column would
// otherwise use old values.
void ArrangedFilesModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                           const QList<int> &roles)
{
    mKeysColumn = -1;
    if (!mFiles || !topLeft.isValid() || !bottomRight.isValid())
        return;
    // A changed value of the sorted column puts the rows in order again, as a sort does.
    const bool sortedValue = mSortColumn >= topLeft.column() && mSortColumn <= bottomRight.column()
                             && (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::CheckStateRole)
                                 || roles.contains(UpdatedFilesModel::SortRole));
    // Sorting comes before the signals below, so that their row numbers are those of the new
    // order.
    if (sortedValue)
        resort();
    // A change of the whole list goes out as one signal, whatever the order. An empty order sends
    // none, as there is no last row to name.
    if (topLeft.row() == 0 && bottomRight.row() >= mOrder.size() - 1) {
        if (!mOrder.isEmpty())
            Q_EMIT dataChanged(index(0, topLeft.column()), index(mOrder.size() - 1, bottomRight.column()), roles);
        return;
    }
    // Rows adjacent in the source may be scattered here: source rows 3 to 5 could stand at 40, 2
    // and 17. Each therefore gets its own signal, and records no longer in this order are skipped.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int arranged = mOrder.indexOf(mFiles->recordAt(row).get());
        if (arranged >= 0)
            Q_EMIT dataChanged(index(arranged, topLeft.column()), index(arranged, bottomRight.column()), roles);
    }
}

// For rows this goes past QAbstractProxyModel to QAbstractItemModel, which numbers the sections
// from 1. The proxy's own version would ask the source about the mapped row, and the numbers would
// jump about after a sort.
QVariant ArrangedFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows are numbered by their place in this order.
    if (orientation != Qt::Horizontal)
        return QAbstractItemModel::headerData(section, orientation, role);
    if (role == Qt::ToolTipRole && section == UpdatedFilesModel::ShouldDownloadColumn)
        return tr("Download the file");
    if (role == Qt::ToolTipRole && section == UpdatedFilesModel::FailureColumn)
        return tr("Why the file could not be downloaded in this update");
    if (role != Qt::DisplayRole)
        return mFiles ? mFiles->headerData(section, orientation, role) : QVariant();
    switch (section) {
    // The check box column has no title, only a tip. The constructor counts an empty title as
    // width 0 when it sizes the columns.
    case UpdatedFilesModel::ShouldDownloadColumn: return QString();
    case UpdatedFilesModel::FileNameColumn: return tr("Name");
    case UpdatedFilesModel::SuffixColumn: return tr("Type");
    case UpdatedFilesModel::RelPathColumn: return tr("Folder");
    case UpdatedFilesModel::FileSizeColumn: return tr("Size");
    case UpdatedFilesModel::ModificationDateColumn: return tr("Modified");
    case UpdatedFilesModel::TypeColumn: return tr("Kind");
    case UpdatedFilesModel::BibleBookColumn: return tr("Book");
    case UpdatedFilesModel::BibleChapterColumn: return tr("Chapter");
    case UpdatedFilesModel::BibleVerseColumn: return tr("Verse");
    case UpdatedFilesModel::PublishingDateColumn: return tr("Published");
    case UpdatedFilesModel::SongNrColumn: return tr("Song");
    case UpdatedFilesModel::FailureColumn: return tr("Problem");
    default: return QVariant();
    }
}

// Alignment depends on the column alone and is answered before any record is looked up. The
// failure texts come next, and everything else is read from the record and, for display, made
// readable.
QVariant ArrangedFilesModel::data(const QModelIndex &index, int role) const
{
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case UpdatedFilesModel::FileSizeColumn:
        case UpdatedFilesModel::BibleBookColumn:
        case UpdatedFilesModel::BibleChapterColumn:
        case UpdatedFilesModel::BibleVerseColumn:
        case UpdatedFilesModel::PublishingDateColumn:
        case UpdatedFilesModel::SongNrColumn:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    // Straight from the record: no detour through the model's row.
    const MediaFileRepPtr rep = index.isValid() && index.model() == this ? mOrder.at(index.row()) : MediaFileRepPtr();
    if (!rep)
        return QVariant();
    // A failed file says why: its own column, a warning sign before its name, and the cause as the row's tip.
    if (role == Qt::ToolTipRole || role == Qt::DecorationRole || column == UpdatedFilesModel::FailureColumn) {
        // This branch answers every tip and decoration, and every remaining role of the failure
        // column, so RecordData is never asked for those. A file without a failure has neither tip
        // nor icon.
        const QString failure = mFiles ? mFiles->failureOf(*rep) : QString();
        if (failure.isEmpty())
            return QVariant();
        if (role == Qt::ToolTipRole)
            return tr("Not downloaded: %1").arg(failure);
        if (role == Qt::DecorationRole)
            return column == UpdatedFilesModel::FileNameColumn ? QVariant(FailureIcon()) : QVariant();
        if (role == Qt::DisplayRole)
            return failure;
        return QVariant();
    }
    // Only the displayed text is reworked below; other roles, such as the check state, go out as
    // the record gives them.
    const QVariant value = UpdatedFilesModel::RecordData(*rep, column, role);
    if (role != Qt::DisplayRole)
        return value;
    switch (column) {
    case UpdatedFilesModel::TypeColumn:
        return KindName(value.toUInt());
    case UpdatedFilesModel::BibleBookColumn:
    case UpdatedFilesModel::BibleChapterColumn:
    case UpdatedFilesModel::BibleVerseColumn:
    case UpdatedFilesModel::PublishingDateColumn:
    case UpdatedFilesModel::SongNrColumn:
        // A number the name does not give is 0: shown as nothing.
        return value.toUInt() == 0 ? QVariant(QString()) : value;
    case UpdatedFilesModel::ModificationDateColumn: {
        const QDateTime date = value.toDateTime();
        // The short forms of the texts' language, with the whole year: "15.03.2022 14:30", "3/15/2022 2:30 PM".
        return date.isValid() ? DateTimeText(date) : QString();
    }
    default:
        return value;
    }
}

// Returns the cache itself, so the reference holds only until the keys are next worked out. It
// needs a source: arrangedList() tests for one before calling.
const std::vector<qint64> &ArrangedFilesModel::sortKeys(int column) const
{
    if (mKeysColumn == column)
        return mKeys;
    const MediaFileRepList &shown = mFiles->shown();
    const size_t count = size_t(shown.size());
    mKeys.assign(count, 0);
    mKeysColumn = column;

    auto number = [column](const MediaFileRep &rep) -> qint64 {
        switch (column) {
        case UpdatedFilesModel::ShouldDownloadColumn: return rep.shouldDownload() ? 1 : 0;
        case UpdatedFilesModel::FileSizeColumn: return qint64(rep.fileSize());
        case UpdatedFilesModel::ModificationDateColumn:
            // A missing date gets the smallest possible key, so such files come first in ascending
            // order and last in descending order.
            return rep.modificationDate().isValid() ? rep.modificationDate().toMSecsSinceEpoch()
                                                    : std::numeric_limits<qint64>::min();
        case UpdatedFilesModel::TypeColumn: return rep.type();
        case UpdatedFilesModel::BibleBookColumn: return rep.bibleBook();
        case UpdatedFilesModel::BibleChapterColumn: return rep.bibleChapter();
        case UpdatedFilesModel::BibleVerseColumn: return rep.bibleVerse();
        case UpdatedFilesModel::PublishingDateColumn: return rep.publishingDate();
        case UpdatedFilesModel::SongNrColumn: return rep.songNr();
        default: return 0;
        }
    };
    // Text columns have no number of their own and are ranked below. Files without a failure share
    // the lowest rank, so a descending sort by that column brings the failed ones to the top.
    const bool text = column == UpdatedFilesModel::FileNameColumn || column == UpdatedFilesModel::SuffixColumn
                      || column == UpdatedFilesModel::RelPathColumn || column == UpdatedFilesModel::FailureColumn;
    if (!text) {
        for (size_t i = 0; i < count; ++i)
            mKeys[i] = number(*shown[qsizetype(i)]);
        return mKeys;
    }

    // Texts: laid out in one buffer, sorted once, and ranked; equal texts share a rank, so ties keep the
    // order the proxy gives them.
    std::vector<char16_t> buffer;
    // Each text is noted as offset and length, not as a pointer, because the buffer may move while
    // it grows.
    std::vector<std::pair<size_t, size_t>> spans(count);
    for (size_t i = 0; i < count; ++i) {
        const MediaFileRep &rep = *shown[qsizetype(i)];
        const QString t = column == UpdatedFilesModel::FileNameColumn ? rep.fileName()
                          : column == UpdatedFilesModel::SuffixColumn ? rep.suffix()
                          : column == UpdatedFilesModel::RelPathColumn ? rep.relPath()
                                                                       : mFiles->failureOf(rep);
        spans[i] = {buffer.size(), size_t(t.size())};
        buffer.insert(buffer.end(), t.utf16(), t.utf16() + t.size());
    }
    auto view = [&](size_t i) { return std::u16string_view(buffer.data() + spans[i].first, spans[i].second); };
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    // Compares UTF-16 code units, not by the rules of a language: "Z" comes before "a" and "10"
    // before "2". This sort need not be stable, since equal texts get the same rank.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return view(a) < view(b); });
    qint64 rank = 0;
    // The rank rises only where the text differs from the one before. Texts b, a, b are visited as
    // a, b, b and get ranks 0, 1, 1, which gives the keys 1, 0, 1 in source order.
    for (size_t k = 0; k < count; ++k) {
        if (k > 0 && view(order[k]) != view(order[k - 1]))
            ++rank;
        mKeys[order[k]] = rank;
    }
    return mKeys;
}

// Keeps a plain pointer to the controller, which must live as long as the slots can be called.
// Each part is set up from the controller's present state first, because its signals only tell of
// later changes.
UpdateMediaView::UpdateMediaView(UpdateMediaWinCon *winCon, QWidget *parent)
    : QWidget(parent), mWinCon(winCon), mUi(std::make_unique<Ui::UpdateMedia>())
{
    mUi->setupUi(this);
    mUi->mSeparatorAction->setSeparator(true);

    // The table shows the arranged order; the controller reads it for the run and keeps the selection.
    // Rows of finished records leave together once per pass of the event loop: each removal costs the
    // table a new layout of its rows.
    winCon->updatedFilesModel()->setCoalescedRemovals(true);
    mArranged.setSourceModel(winCon->updatedFilesModel());
    winCon->setArrangedModel(&mArranged);
    QTableView *table = mUi->mTableView;
    QHeaderView *header = table->horizontalHeader();
    // A further click on a sorted title can take the arrow away again, which means column -1, the
    // source's order. The table starts in that state.
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table->setModel(&mArranged);
    // Has to follow setModel: a view accepts only a selection model that works on its own model,
    // and setModel installs a fresh one that would replace this.
    table->setSelectionModel(winCon->selectionModel());
    mArranged.sort(-1);

    // Fixed row heights and column widths keep a table of 100,000 rows quick to scroll.
    QHeaderView *rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 8);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(UpdatedFilesModel::ShouldDownloadColumn, QHeaderView::Fixed);
    // Wide enough for a typical value and for the title with its sort arrow.
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const QFontMetrics titleMetrics(header->font());
    const struct {
        int column;
        int chars;
    } widths[] = {{UpdatedFilesModel::ShouldDownloadColumn, 2},  {UpdatedFilesModel::FileNameColumn, 23},
                  {UpdatedFilesModel::SuffixColumn, 3},          {UpdatedFilesModel::RelPathColumn, 21},
                  {UpdatedFilesModel::FileSizeColumn, 7},        {UpdatedFilesModel::ModificationDateColumn, 16},
                  {UpdatedFilesModel::TypeColumn, 10},           {UpdatedFilesModel::BibleBookColumn, 3},
                  {UpdatedFilesModel::BibleChapterColumn, 3},    {UpdatedFilesModel::BibleVerseColumn, 3},
                  {UpdatedFilesModel::PublishingDateColumn, 7},  {UpdatedFilesModel::SongNrColumn, 3},
                  {UpdatedFilesModel::FailureColumn, 26}};
    for (const auto &w : widths) {
        const QString title = mArranged.headerData(w.column, Qt::Horizontal).toString();
        const int forTitle = title.isEmpty() ? 0 : titleMetrics.horizontalAdvance(title) + 22;
        // The larger of the two needs wins. With digits 7 pixels wide, 23 characters ask for 23 *
        // 7 + 12 = 173; 3 characters ask for only 33, so a title 45 pixels wide decides with 45 +
        // 22 = 67.
        header->resizeSection(w.column, std::max(w.chars * digit + 12, forTitle));
    }
    // A size reads "1023 bytes" at its widest: letters are wider than digits.
    int forSize = 0;
    for (const char *widest : {"1023 bytes", "1023.9 KiB", "1023.9 MiB", "1023.9 GiB"})
        forSize = std::max(forSize, fontMetrics().horizontalAdvance(QLatin1String(widest)) + 16);
    header->resizeSection(UpdatedFilesModel::FileSizeColumn,
                          std::max(header->sectionSize(UpdatedFilesModel::FileSizeColumn), forSize));
    // Why a file failed stands beside its name; the column shows only while a file has failed, and
    // shares the room that is left with the name.
    header->setSectionResizeMode(UpdatedFilesModel::FailureColumn, QHeaderView::Stretch);
    // Changes only the place on screen: with the name at visual place 1, the failure column goes
    // to 2. Its column number stays, so models, sorting and the calls here go on using the same
    // constants.
    header->moveSection(header->visualIndex(UpdatedFilesModel::FailureColumn),
                        header->visualIndex(UpdatedFilesModel::FileNameColumn) + 1);
    // Reads the count afresh on each signal, so it does not matter which record changed or whether
    // a failure came or went.
    auto showFailures = [header, files = winCon->updatedFilesModel()] {
        header->setSectionHidden(UpdatedFilesModel::FailureColumn, files->failureCount() == 0);
    };
    showFailures();
    connect(winCon->updatedFilesModel(), &QAbstractItemModel::dataChanged, this, showFailures);
    connect(winCon->updatedFilesModel(), &QAbstractItemModel::modelReset, this, showFailures);
    // The name takes what is left, so the table needs no sideways scrolling at the window's size.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(UpdatedFilesModel::FileNameColumn, QHeaderView::Stretch);

    mUi->mDeleteFilesView->setModel(winCon->deleteFilesModel());
    mUi->mDeleteFilesView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    mUi->mDeleteFilesView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The removal list opens with room for a few whole entries; the files table gets the rest.
    mUi->mSplitter->setStretchFactor(0, 1);
    mUi->mSplitter->setStretchFactor(1, 0);
    const int deleteRows = 5;
    // Adds up what the pane holds. With labels of 16 pixels each, rows of 22, a frame of 1 and a
    // spacing of 6, this is 32 + 110 + 2 + 18 + 6 = 168.
    const int deletePane = mUi->mDeleteFilesLbl->sizeHint().height() + mUi->mDeleteSummaryFld->sizeHint().height()
                           + deleteRows * mUi->mDeleteFilesView->verticalHeader()->defaultSectionSize()
                           + 2 * mUi->mDeleteFilesView->frameWidth() + 3 * mUi->mDeleteLayout->spacing() + 6;
    // The 1000 is only a starting share for the files table; the splitter fits both sizes to its
    // real height.
    mUi->mSplitter->setSizes({1000, deletePane});

    // A source the controller has not learned yet keeps the text of the layout.
    auto showSource = [this](const QString &text) {
        if (!text.isEmpty())
            mUi->mDownloadSourceFld->setText(text);
    };
    showSource(winCon->downloadSourceFld()->text());
    connect(winCon->downloadSourceFld(), &TextField::textChanged, this, showSource);
    // Beside it, while the distribution server is waited for.
    BindProgressBar(mUi->mDistributionBusyIndicator, winCon->distributionBusyIndicator());
    BindLabel(mUi->mDownloadSummaryFld, winCon->downloadSummaryFld());
    BindLabel(mUi->mDownloadSizeFld, winCon->downloadSizeFld());
    BindLabel(mUi->mFreeSpaceFld, winCon->freeSpaceFld());
    BindLabel(mUi->mDeleteSummaryFld, winCon->deleteSummaryFld());
    BindLabel(mUi->mLastUpdateFld, winCon->lastUpdateFld());
    BindLabel(mUi->mLibraryFld, winCon->libraryFld());
    // Shown only while they say something: what is left to set up, how the last update ended.
    BindLabel(mUi->mOutcomeFld, winCon->outcomeFld());
    // Set once by hand, because textChanged does not fire for a text that is already there. The
    // label is the context of the connection, which therefore ends with it.
    mUi->mOutcomeFld->setVisible(!winCon->outcomeFld()->text().isEmpty());
    connect(winCon->outcomeFld(), &TextField::textChanged, mUi->mOutcomeFld,
            [label = mUi->mOutcomeFld](const QString &text) { label->setVisible(!text.isEmpty()); });
    BindLabel(mUi->mSetupFld, winCon->setupFld());
    mUi->mSetupFld->setVisible(!winCon->setupFld()->text().isEmpty());
    connect(winCon->setupFld(), &TextField::textChanged, mUi->mSetupFld,
            [label = mUi->mSetupFld](const QString &text) { label->setVisible(!text.isEmpty()); });
    BindButton(mUi->mCheckBtn, winCon->checkBtn());
    BindButton(mUi->mStartBtn, winCon->startBtn());
    BindButton(mUi->mAutoStartBtn, winCon->autoStartBtn());
    // During a run every record asks to be shown, and each scroll after a removed row works out the rows'
    // positions afresh: the table scrolls at once, then at most every 50 ms to the latest record asked for.
    auto *scrollLater = new QTimer(this);
    scrollLater->setSingleShot(true);
    // A persistent index follows its row when others are removed and turns invalid when its own
    // row goes, in which case no scrolling is done. The pointer is shared because the lambdas are
    // copied and must all see the latest request.
    auto pending = std::make_shared<QPersistentModelIndex>();
    auto lastScroll = std::make_shared<QElapsedTimer>();
    auto scrollNow = [table, pending, lastScroll] {
        if (pending->isValid())
            table->scrollTo(*pending);
        // Restarted even when there was nothing to scroll to, so the next request still waits for
        // the rest of the interval.
        lastScroll->start();
    };
    connect(scrollLater, &QTimer::timeout, this, scrollNow);
    connect(winCon, &UpdateMediaWinCon::makeVisibleRequested, this,
            [scrollLater, pending, lastScroll, scrollNow](const QModelIndex &index) {
                *pending = index;
                constexpr qint64 interval = 50;
                // The clock is invalid until the first scroll, which therefore happens at once.
                // Requests at 0, 20 and 40 ms scroll at 0, start the timer for 30 ms, and then
                // only replace the pending index; at 50 ms the table scrolls to the third.
                if (!lastScroll->isValid() || lastScroll->elapsed() >= interval)
                    scrollNow();
                else if (!scrollLater->isActive())
                    scrollLater->start(int(interval - lastScroll->elapsed()));
            });
}

// Defined here, where Ui::UpdateMedia is a complete type; the unique_ptr could not delete it from
// the header's forward declaration.
UpdateMediaView::~UpdateMediaView() = default;

// The order is that of the menu, with the separator between the commands for all files and those
// for the selected ones.
QList<QAction *> UpdateMediaView::chooseActions() const
{
    return {mUi->mCheckAllAction, mUi->mUncheckAllAction, mUi->mSeparatorAction, mUi->mCheckSelectedAction,
            mUi->mUncheckSelectedAction};
}

// The splitter must be a direct item of the main layout: indexOf gives -1 for anything else, and
// the panel would land at the top. Inserting also makes the panel a child of the widget that
// carries the layout.
void UpdateMediaView::setProgressPanel(QWidget *panel)
{
    mUi->mMainLayout->insertWidget(mUi->mMainLayout->indexOf(mUi->mSplitter) + 1, panel);
}

// This and the slots below only pass the command on. The view keeps no state of its own about it;
// results come back through the models and the bound fields.
void UpdateMediaView::check() { mWinCon->check(); }

void UpdateMediaView::start() { mWinCon->start(); }

void UpdateMediaView::checkAll() { mWinCon->checkAll(); }

void UpdateMediaView::uncheckAll() { mWinCon->uncheckAll(); }

void UpdateMediaView::checkSelected() { mWinCon->checkSelected(); }

void UpdateMediaView::uncheckSelected() { mWinCon->uncheckSelected(); }

