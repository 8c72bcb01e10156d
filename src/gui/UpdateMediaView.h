// The media update window's content on screen, over UpdateMediaWinCon: the files table (sortable, a check
// box per row), the removal list, the summaries and the buttons.
#pragma once

#include <QSortFilterProxyModel>
#include <QWidget>
#include <memory>
#include <vector>

class UpdateMediaWinCon;
namespace Ui {
class UpdateMedia;
}

// The arranged order of the files list: sorts by the model's sort values and gives the columns their titles
// and readable texts.
class ArrangedFilesModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ArrangedFilesModel(QObject *parent = nullptr);
    void setSourceModel(QAbstractItemModel *model) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    // Compares the records' fields directly: a table of 100,000 rows sorts without a noticeable pause.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // A sort key per source row for the column, worked out once per sort (texts by their rank): reaching
    // into 100,000 scattered records a million times is what makes sorting slow.
    const std::vector<qint64> &sortKeys(int column) const;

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
