// The media update window's content on screen, over UpdateMediaWinCon: the files table (sortable, a check
// box per row), the removal list, the summaries and the buttons.
#pragma once

#include <QAbstractProxyModel>
#include <QWidget>
#include <memory>
#include <vector>

#include "MediaListModels.h"

class UpdateMediaWinCon;
namespace Ui {
class UpdateMedia;
}

// The arranged order of the files list: the records in an order of its own (the model's, or sorted by a
// column's values), with the columns' titles and readable texts. It maps through the records rather than
// through row numbers, so a removed row costs O(log n) and a batch of removals adjacent in this order
// leaves in one step, whatever their rows in the model.
class ArrangedFilesModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit ArrangedFilesModel(QObject *parent = nullptr);
    // An UpdatedFilesModel (or null).
    void setSourceModel(QAbstractItemModel *model) override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Column -1 is the model's own order; equal values keep it.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return mSortColumn; }
    Qt::SortOrder sortOrder() const { return mSortOrder; }

private:
    // The source's shown records in the arranged order.
    MediaFileRepList arrangedList() const;
    void rebuild();
    void resort();
    void removeOwnRows(const std::vector<const MediaFileRep *> &records);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    // A sort key per source row for the column, worked out once per sort (texts by their rank): reaching
    // into 100,000 scattered records a million times is what makes sorting slow.
    const std::vector<qint64> &sortKeys(int column) const;

    UpdatedFilesModel *mFiles = nullptr;
    IndexedRecordList mOrder;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    mutable std::vector<qint64> mKeys;
    mutable int mKeysColumn = -1;
};

class UpdateMediaView : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateMediaView(UpdateMediaWinCon *winCon, QWidget *parent = nullptr);
    ~UpdateMediaView() override;

    Ui::UpdateMedia &ui() { return *mUi; }
    ArrangedFilesModel &arranged() { return mArranged; }
    // The choose commands, for the main menu.
    QList<QAction *> chooseActions() const;
    // Puts the progress panel below the lists, above the buttons, where it hides nothing.
    void setProgressPanel(QWidget *panel);

public Q_SLOTS:
    void check();
    void start();
    void checkAll();
    void uncheckAll();
    void checkSelected();
    void uncheckSelected();

private:
    UpdateMediaWinCon *mWinCon;
    std::unique_ptr<Ui::UpdateMedia> mUi;
    ArrangedFilesModel mArranged;
};
