#include "ProgressWinCon.h"

ProgressWinCon *progressWinCon = nullptr;

void TextFieldState::setStringValue(const QString &value)
{
    if (value == mStringValue && value.isNull() == mStringValue.isNull())
        return;
    mStringValue = value;
    Q_EMIT changed();
}

void ProgressIndicatorState::setMaxValue(double value)
{
    if (value == mMaxValue)
        return;
    mMaxValue = value;
    Q_EMIT changed();
}

void ProgressIndicatorState::setDoubleValue(double value)
{
    if (value == mDoubleValue)
        return;
    mDoubleValue = value;
    Q_EMIT changed();
}

void ProgressIndicatorState::setIndeterminate(bool indeterminate)
{
    if (indeterminate == mIndeterminate)
        return;
    mIndeterminate = indeterminate;
    Q_EMIT changed();
}

void ProgressIndicatorState::startAnimation()
{
    if (mAnimating)
        return;
    mAnimating = true;
    Q_EMIT changed();
}

void ProgressIndicatorState::stopAnimation()
{
    if (!mAnimating)
        return;
    mAnimating = false;
    Q_EMIT changed();
}

ProgressWinCon::ProgressWinCon()
    : mLabel(new TextFieldState(this)), mLabel2(new TextFieldState(this)), mSourceLbl(new TextFieldState(this)),
      mIndicator(new ProgressIndicatorState(this))
{
    for (TextFieldState *field : {mLabel, mLabel2, mSourceLbl})
        connect(field, &TextFieldState::changed, this, &ProgressWinCon::stateChanged);
    connect(mIndicator, &ProgressIndicatorState::changed, this, &ProgressWinCon::stateChanged);
    progressWinCon = this;
}

ProgressWinCon::~ProgressWinCon()
{
    if (progressWinCon == this)
        progressWinCon = nullptr;
}

void ProgressWinCon::showWith(const QString &title, double maxValue)
{
    mIndicator->setDoubleValue(0);
    setMaxValue(maxValue);
    mLabel->setStringValue(title);
    mLabel2->setStringValue(QString());
    mSourceLbl->setStringValue(QString());
    setCancelled(false);
    if (!mVisible) {
        mVisible = true;
        Q_EMIT visibilityChanged(true);
        Q_EMIT stateChanged();
    }
}

void ProgressWinCon::setMaxValue(double maxValue)
{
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
    setCancelled(true);
    if (mDelegate)
        QMetaObject::invokeMethod(mDelegate.data(), "cancel", Qt::DirectConnection);
}

void ProgressWinCon::windowWillClose() { mDelegate = nullptr; }

void ProgressWinCon::close()
{
    if (!mVisible)
        return;
    windowWillClose();
    mVisible = false;
    Q_EMIT visibilityChanged(false);
    Q_EMIT stateChanged();
}

void ProgressWinCon::setCancelled(bool cancelled)
{
    if (cancelled == mCancelled)
        return;
    mCancelled = cancelled;
    Q_EMIT stateChanged();
}
