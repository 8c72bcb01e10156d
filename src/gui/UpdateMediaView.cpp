#include "UpdateMediaView.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QTimer>
#include <memory>

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <limits>
#include <string_view>

#include "MediaListModels.h"
#include "UpdateMediaWinCon.h"
#include "ViewBindings.h"
#include "ui_UpdateMedia.h"

namespace {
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

ArrangedFilesModel::ArrangedFilesModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(UpdatedFilesModel::SortRole);
    setSortLocaleAware(false);
}

QVariant ArrangedFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QSortFilterProxyModel::headerData(section, orientation, role);
    if (role == Qt::ToolTipRole && section == UpdatedFilesModel::ShouldDownloadColumn)
        return tr("Download the file");
    if (role != Qt::DisplayRole)
        return QSortFilterProxyModel::headerData(section, orientation, role);
    switch (section) {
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
    default: return QVariant();
    }
}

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
    if (role != Qt::DisplayRole)
        return QSortFilterProxyModel::data(index, role);
    const QVariant value = QSortFilterProxyModel::data(index, role);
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
        if (!date.isValid())
            return QString();
        const QDateTime local = date.toLocalTime();
        return QLocale().toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
               + local.time().toString(QStringLiteral("HH:mm"));
    }
    default:
        return value;
    }
}

void ArrangedFilesModel::setSourceModel(QAbstractItemModel *model)
{
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    mKeysColumn = -1;
    // Connected before the proxy's own handlers, so a change forgets the ranks before anything re-sorts.
    if (model) {
        auto forget = [this] { mKeysColumn = -1; };
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget);
        connect(model, &QAbstractItemModel::dataChanged, this, forget);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, forget);
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forget);
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

const std::vector<qint64> &ArrangedFilesModel::sortKeys(int column) const
{
    if (mKeysColumn == column)
        return mKeys;
    const auto *files = static_cast<const UpdatedFilesModel *>(sourceModel());
    const MediaFileRepList &shown = files->shown();
    const size_t count = size_t(shown.size());
    mKeys.assign(count, 0);
    mKeysColumn = column;

    auto number = [column](const MediaFileRep &rep) -> qint64 {
        switch (column) {
        case UpdatedFilesModel::ShouldDownloadColumn: return rep.shouldDownload() ? 1 : 0;
        case UpdatedFilesModel::FileSizeColumn: return qint64(rep.fileSize());
        case UpdatedFilesModel::ModificationDateColumn:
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
    const bool text = column == UpdatedFilesModel::FileNameColumn || column == UpdatedFilesModel::SuffixColumn
                      || column == UpdatedFilesModel::RelPathColumn;
    if (!text) {
        for (size_t i = 0; i < count; ++i)
            mKeys[i] = number(*shown[qsizetype(i)]);
        return mKeys;
    }

    // Texts: laid out in one buffer, sorted once, and ranked; equal texts share a rank, so ties keep the
    // order the proxy gives them.
    std::vector<char16_t> buffer;
    std::vector<std::pair<size_t, size_t>> spans(count);
    for (size_t i = 0; i < count; ++i) {
        const MediaFileRep &rep = *shown[qsizetype(i)];
        const QString t = column == UpdatedFilesModel::FileNameColumn ? rep.fileName()
                          : column == UpdatedFilesModel::SuffixColumn ? rep.suffix()
                                                                      : rep.relPath();
        spans[i] = {buffer.size(), size_t(t.size())};
        buffer.insert(buffer.end(), t.utf16(), t.utf16() + t.size());
    }
    auto view = [&](size_t i) { return std::u16string_view(buffer.data() + spans[i].first, spans[i].second); };
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return view(a) < view(b); });
    qint64 rank = 0;
    for (size_t k = 0; k < count; ++k) {
        if (k > 0 && view(order[k]) != view(order[k - 1]))
            ++rank;
        mKeys[order[k]] = rank;
    }
    return mKeys;
}

bool ArrangedFilesModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *files = qobject_cast<const UpdatedFilesModel *>(sourceModel());
    if (!files || left.column() < 0 || left.column() >= UpdatedFilesModel::ColumnCount)
        return QSortFilterProxyModel::lessThan(left, right);
    const std::vector<qint64> &keys = sortKeys(left.column());
    const size_t l = size_t(left.row()), r = size_t(right.row());
    if (l >= keys.size() || r >= keys.size())
        return false;
    return keys[l] < keys[r];
}

UpdateMediaView::UpdateMediaView(UpdateMediaWinCon *winCon, QWidget *parent)
    : QWidget(parent), mWinCon(winCon), mUi(std::make_unique<Ui::UpdateMedia>())
{
    mUi->setupUi(this);
    mUi->mSeparatorAction->setSeparator(true);

    // The table shows the arranged order; the controller reads it for the run and keeps the selection.
    mArranged.setSourceModel(winCon->updatedFilesModel());
    winCon->setArrangedModel(&mArranged);
    QTableView *table = mUi->mTableView;
    QHeaderView *header = table->horizontalHeader();
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table->setModel(&mArranged);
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
                  {UpdatedFilesModel::PublishingDateColumn, 7},  {UpdatedFilesModel::SongNrColumn, 3}};
    for (const auto &w : widths) {
        const QString title = mArranged.headerData(w.column, Qt::Horizontal).toString();
        const int forTitle = title.isEmpty() ? 0 : titleMetrics.horizontalAdvance(title) + 22;
        header->resizeSection(w.column, std::max(w.chars * digit + 12, forTitle));
    }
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
    const int deletePane = mUi->mDeleteFilesLbl->sizeHint().height() + mUi->mDeleteSummaryFld->sizeHint().height()
                           + deleteRows * mUi->mDeleteFilesView->verticalHeader()->defaultSectionSize()
                           + 2 * mUi->mDeleteFilesView->frameWidth() + 3 * mUi->mDeleteLayout->spacing() + 6;
    mUi->mSplitter->setSizes({1000, deletePane});

    // A source the controller has not learned yet keeps the text of the layout.
    auto showSource = [this](const QString &text) {
        if (!text.isEmpty())
            mUi->mDownloadSourceFld->setText(text);
    };
    showSource(winCon->downloadSourceFld()->text());
    connect(winCon->downloadSourceFld(), &TextField::textChanged, this, showSource);
    BindLabel(mUi->mDownloadSummaryFld, winCon->downloadSummaryFld());
    BindLabel(mUi->mDownloadSizeFld, winCon->downloadSizeFld());
    BindLabel(mUi->mFreeSpaceFld, winCon->freeSpaceFld());
    BindLabel(mUi->mDeleteSummaryFld, winCon->deleteSummaryFld());
    BindLabel(mUi->mLastUpdateFld, winCon->lastUpdateFld());
    BindButton(mUi->mCheckBtn, winCon->checkBtn());
    BindButton(mUi->mStartBtn, winCon->startBtn());
    BindButton(mUi->mAutoStartBtn, winCon->autoStartBtn());
    // During a run every record asks to be shown, and each scroll after a removed row works out the rows'
    // positions afresh: the table scrolls at once, then at most every 50 ms to the latest record asked for.
    auto *scrollLater = new QTimer(this);
    scrollLater->setSingleShot(true);
    auto pending = std::make_shared<QPersistentModelIndex>();
    auto lastScroll = std::make_shared<QElapsedTimer>();
    auto scrollNow = [table, pending, lastScroll] {
        if (pending->isValid())
            table->scrollTo(*pending);
        lastScroll->start();
    };
    connect(scrollLater, &QTimer::timeout, this, scrollNow);
    connect(winCon, &UpdateMediaWinCon::makeVisibleRequested, this,
            [scrollLater, pending, lastScroll, scrollNow](const QModelIndex &index) {
                *pending = index;
                constexpr qint64 interval = 50;
                if (!lastScroll->isValid() || lastScroll->elapsed() >= interval)
                    scrollNow();
                else if (!scrollLater->isActive())
                    scrollLater->start(int(interval - lastScroll->elapsed()));
            });
}

UpdateMediaView::~UpdateMediaView() = default;

QList<QAction *> UpdateMediaView::chooseActions() const
{
    return {mUi->mCheckAllAction, mUi->mUncheckAllAction, mUi->mSeparatorAction, mUi->mCheckSelectedAction,
            mUi->mUncheckSelectedAction};
}

void UpdateMediaView::check() { mWinCon->check(); }

void UpdateMediaView::start() { mWinCon->start(); }

void UpdateMediaView::checkAll() { mWinCon->checkAll(); }

void UpdateMediaView::uncheckAll() { mWinCon->uncheckAll(); }

void UpdateMediaView::checkSelected() { mWinCon->checkSelected(); }

void UpdateMediaView::uncheckSelected() { mWinCon->uncheckSelected(); }

