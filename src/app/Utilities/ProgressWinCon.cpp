/*
 * Keeps the state behind a progress window and announces changes to it. The setters return early
 * on an equal value, so repeating a state emits nothing. Changes of the text fields and of both
 * indicators are funnelled into stateChanged(), which a view can follow. An owner calls showWith()
 * to reset the window, then moves the indicators, and learns of a cancel through cancelled() or
 * its delegate.
 */
#include "ProgressWinCon.h"

ProgressWinCon *progressWinCon = nullptr;

void ProgressIndicator::setMaxValue(double value)
{
    if (value == mMaxValue)
        return;
    mMaxValue = value;
    Q_EMIT changed();
}

void ProgressIndicator::setDoubleValue(double value)
{
    if (value == mDoubleValue)
        return;
    mDoubleValue = value;
    Q_EMIT changed();
}

void ProgressIndicator::setIndeterminate(bool indeterminate)
{
    if (indeterminate == mIndeterminate)
        return;
    mIndeterminate = indeterminate;
    Q_EMIT changed();
}

void ProgressIndicator::startAnimation()
{
    if (mAnimating)
        return;
    mAnimating = true;
    Q_EMIT changed();
}

void ProgressIndicator::stopAnimation()
{
    if (!mAnimating)
        return;
    mAnimating = false;
    Q_EMIT changed();
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    if (displayed == mDisplayedWhenStopped)
        return;
    mDisplayedWhenStopped = displayed;
    Q_EMIT changed();
}

ProgressWinCon::ProgressWinCon()
    : WindowController(QStringLiteral("Progress")), mLabel(new TextField(this)), mLabel2(new TextField(this)),
      mSourceLbl(new TextField(this)), mIndicator(new ProgressIndicator(this)), mOverallLabel(new TextField(this)),
      mOverallIndicator(new ProgressIndicator(this))
{
    // A new ProgressIndicator is indeterminate and moving. The overall bar is made determinate and
    // still before the connections below, so this emits no stateChanged().
    mOverallIndicator->setIndeterminate(false);
    mOverallIndicator->stopAnimation();
    mOverallIndicator->setMaxValue(0);
    for (TextField *field : {mLabel, mLabel2, mSourceLbl, mOverallLabel})
        connect(field, &TextField::textChanged, this, &ProgressWinCon::stateChanged);
    connect(mIndicator, &ProgressIndicator::changed, this, &ProgressWinCon::stateChanged);
    connect(mOverallIndicator, &ProgressIndicator::changed, this, &ProgressWinCon::stateChanged);
    progressWinCon = this;
    loadWindow();
}

ProgressWinCon::~ProgressWinCon()
{
    // A window created later may have taken the pointer over; then it is left alone.
    if (progressWinCon == this)
        progressWinCon = nullptr;
}

void ProgressWinCon::showWith(const QString &title, double maxValue)
{
    mIndicator->setDoubleValue(0);
    setMaxValue(maxValue);
    mLabel->setText(title);
    mLabel2->setText(QString());
    mSourceLbl->setText(QString());
    mOverallLabel->setText(QString());
    mOverallIndicator->setDoubleValue(0);
    setCancelled(false);
    if (!isVisible())
        showWindow();
}

void ProgressWinCon::setMaxValue(double maxValue)
{
    // mMaxValue starts at 0, which matches the indicator's indeterminate, moving start, so 0 on a
    // new window needs no work.
    if (maxValue == mMaxValue)
        return;
    mMaxValue = maxValue;
    mIndicator->setMaxValue(maxValue);
    if (maxValue == 0) {
        mIndicator->setIndeterminate(true);
        mIndicator->startAnimation();
    } else {
        mIndicator->setIndeterminate(false);
        mIndicator->stopAnimation();
    }
}

void ProgressWinCon::cancel()
{
    // Set first, so that the delegate's cancel() already finds cancelled() true. The direct
    // connection runs that method before this one returns.
    setCancelled(true);
    if (mDelegate)
        QMetaObject::invokeMethod(mDelegate.data(), "cancel", Qt::DirectConnection);
}

// After a close the next owner has to set its delegate again.
void ProgressWinCon::windowWillClose() { mDelegate = nullptr; }

void ProgressWinCon::setCancelled(bool cancelled)
{
    if (cancelled == mCancelled)
        return;
    mCancelled = cancelled;
    Q_EMIT stateChanged();
}
