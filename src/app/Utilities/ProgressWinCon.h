// The one progress window shared by every long operation. The core keeps the window's state (texts,
// indicator, visibility, cancelled); a view in the desktop program follows stateChanged.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// The state of one text field of a window.
class TextFieldState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QString stringValue() const { return mStringValue; }
    void setStringValue(const QString &value);

Q_SIGNALS:
    void changed();

private:
    QString mStringValue;
};

// The state of a progress bar: range, value, determinate or not, animated or not.
class ProgressIndicatorState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    double maxValue() const { return mMaxValue; }
    void setMaxValue(double value);
    double doubleValue() const { return mDoubleValue; }
    void setDoubleValue(double value);
    bool isIndeterminate() const { return mIndeterminate; }
    void setIndeterminate(bool indeterminate);
    bool isAnimating() const { return mAnimating; }
    void startAnimation();
    void stopAnimation();

Q_SIGNALS:
    void changed();

private:
    double mMaxValue = 100;
    double mDoubleValue = 0;
    // The window comes up with a moving indeterminate bar until an owner sets a range.
    bool mIndeterminate = true;
    bool mAnimating = true;
};

class ProgressWinCon : public QObject
{
    Q_OBJECT
public:
    // The window exists at once, hidden; sets progressWinCon.
    ProgressWinCon();
    ~ProgressWinCon() override;

    // Resets the texts and the value, sets the range, clears cancelled and shows the window if hidden.
    void showWith(const QString &title, double maxValue);
    // 0 makes the indicator indeterminate and animated; another value determinate and still.
    void setMaxValue(double maxValue);
    // The Cancel button.
    Q_INVOKABLE void cancel();
    // The window is about to close.
    void windowWillClose();
    // Hides the window (owners, and the user closing it).
    void close();

    // Whether the window is on screen.
    bool isVisible() const { return mVisible; }

    TextFieldState *label() const { return mLabel; }
    TextFieldState *label2() const { return mLabel2; }
    TextFieldState *sourceLbl() const { return mSourceLbl; }
    ProgressIndicatorState *indicator() const { return mIndicator; }

    bool cancelled() const { return mCancelled; }
    void setCancelled(bool cancelled);
    // Receives an invokable cancel() when the user cancels; not owned.
    QObject *delegate() const { return mDelegate; }
    void setDelegate(QObject *delegate) { mDelegate = delegate; }
    // The maximum last set through setMaxValue.
    double maxValue() const { return mMaxValue; }

Q_SIGNALS:
    // Any text, the indicator, the visibility or cancelled changed.
    void stateChanged();
    // The window is to be shown (true) or hidden (false); not emitted when it already is.
    void visibilityChanged(bool visible);

private:
    TextFieldState *mLabel;
    TextFieldState *mLabel2;
    TextFieldState *mSourceLbl;
    ProgressIndicatorState *mIndicator;
    bool mCancelled = false;
    QPointer<QObject> mDelegate;
    double mMaxValue = 0;
    bool mVisible = false;
};

extern ProgressWinCon *progressWinCon;
