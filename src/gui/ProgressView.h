// The progress panel on screen, over ProgressWinCon: at the bottom of the update window, below the lists,
// so that it covers nothing. During a run the run's line and bar come first, then the file's.
#pragma once

#include <QFrame>
#include <memory>

class ProgressWinCon;
class ProgressIndicator;
class QProgressBar;
namespace Ui {
class Progress;
}

// Range, value and the indeterminate (busy) state of the indicator on a bar; an indicator not displayed
// when stopped hides the bar while it is still.
void BindProgressBar(QProgressBar *bar, ProgressIndicator *indicator);

class ProgressView : public QFrame
{
    Q_OBJECT
public:
    explicit ProgressView(ProgressWinCon *winCon, QWidget *parent = nullptr);
    ~ProgressView() override;

    Ui::Progress &ui() { return *mUi; }

public Q_SLOTS:
    void cancel();

protected:
    // Escape: the same as Cancel.
    void keyPressEvent(QKeyEvent *event) override;
    // Closing the panel hides it; the work goes on.
    void closeEvent(QCloseEvent *event) override;

private:
    ProgressWinCon *mWinCon;
    std::unique_ptr<Ui::Progress> mUi;
};
