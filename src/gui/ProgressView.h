// The progress window on screen, over ProgressWinCon.
#pragma once

#include <QDialog>
#include <memory>

class ProgressWinCon;
class ProgressIndicator;
class QProgressBar;
namespace Ui {
class Progress;
}

// Range, value and the indeterminate (busy) state of the indicator on a bar.
void BindProgressBar(QProgressBar *bar, ProgressIndicator *indicator);

class ProgressView : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressView(ProgressWinCon *winCon, QWidget *parent = nullptr);
    ~ProgressView() override;

    Ui::Progress &ui() { return *mUi; }

public Q_SLOTS:
    void cancel();
    // Escape: the same as Cancel.
    void reject() override;

protected:
    // The window's close button hides the window; the work goes on.
    void closeEvent(QCloseEvent *event) override;

private:
    ProgressWinCon *mWinCon;
    std::unique_ptr<Ui::Progress> mUi;
};
