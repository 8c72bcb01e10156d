// The one progress window shared by every long operation. The core keeps the window's state (texts,
// indicator, visibility, cancelled); the desktop program's view follows it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "WindowController.h"

// A progress bar: range, value, determinate or not, animated or not.
class ProgressIndicator : public QObject
{
    Q_OBJECT
public:
    explicit ProgressIndicator(QObject *parent = nullptr) : QObject(parent) {}

    double maxValue() const { return mMaxValue; }
    void setMaxValue(double value);
    double doubleValue() const { return mDoubleValue; }
    void setDoubleValue(double value);
    bool isIndeterminate() const { return mIndeterminate; }
    void setIndeterminate(bool indeterminate);
    bool isAnimating() const { return mAnimating; }
    void startAnimation();
    void stopAnimation();
    // A busy indicator that is there only while it moves: the view hides it while it is still.
    bool isDisplayedWhenStopped() const { return mDisplayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);

Q_SIGNALS:
    void changed();

private:
    double mMaxValue = 100;
    double mDoubleValue = 0;
    // The window comes up with a moving indeterminate bar until an owner sets a range.
    bool mIndeterminate = true;
    bool mAnimating = true;
    bool mDisplayedWhenStopped = true;
};

class ProgressWinCon : public WindowController
{
    Q_OBJECT
public:
    // Loads the window at once (hidden), so that its controls exist before the first use; sets progressWinCon.
    ProgressWinCon();
    ~ProgressWinCon() override;

    // Resets the texts and the value, sets the range, clears cancelled and shows the window if hidden
    // (a visible window keeps its place).
    void showWith(const QString &title, double maxValue);
    // 0 makes the indicator indeterminate and animated; another value determinate and still.
    void setMaxValue(double maxValue);
    // The Cancel button.
    Q_INVOKABLE void cancel();
    // The window is about to close (through close()).
    void windowWillClose() override;

    TextField *label() const { return mLabel; }
    TextField *label2() const { return mLabel2; }
    TextField *sourceLbl() const { return mSourceLbl; }
    ProgressIndicator *indicator() const { return mIndicator; }
    // The whole run beside the file's own bar: a line (empty while no run is shown; showWith empties it)
    // and a determinate bar.
    TextField *overallLabel() const { return mOverallLabel; }
    ProgressIndicator *overallIndicator() const { return mOverallIndicator; }

    bool cancelled() const { return mCancelled; }
    void setCancelled(bool cancelled);
    // Receives an invokable cancel() when the user cancels; not owned.
    QObject *delegate() const { return mDelegate; }
    void setDelegate(QObject *delegate) { mDelegate = delegate; }
    // The maximum last set through setMaxValue.
    double maxValue() const { return mMaxValue; }

Q_SIGNALS:
    // A text, the indicator or cancelled changed (visibility: showRequested, closeRequested).
    void stateChanged();

private:
    TextField *mLabel;
    TextField *mLabel2;
    TextField *mSourceLbl;
    ProgressIndicator *mIndicator;
    TextField *mOverallLabel;
    ProgressIndicator *mOverallIndicator;
    bool mCancelled = false;
    QPointer<QObject> mDelegate;
    double mMaxValue = 0;
};

extern ProgressWinCon *progressWinCon;
