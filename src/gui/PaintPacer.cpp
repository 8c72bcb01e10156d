#include "PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

PaintPacer::PaintPacer(QWidget *window) : QObject(window), mWindow(window)
{
    mTimer.setSingleShot(true);
    connect(&mTimer, &Timer::timeout, this, &PaintPacer::paintNow);
    window->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    // Qt asks the top-level widget to paint its dirty regions with an update request, posted for update()
    // and sent at once for repaint(); one held back leaves the regions marked for the next pass.
    if (watched != mWindow || event->type() != QEvent::UpdateRequest || mReleasing)
        return QObject::eventFilter(watched, event);
    const qint64 now = ClockNowMs();
    if (mTimer.isActive())
        return true;
    if (mLastMs < 0 || now < mLastMs || now - mLastMs >= kIntervalMs) {
        mLastMs = now;
        return false;
    }
    mTimer.start(int(kIntervalMs - (now - mLastMs)));
    return true;
}

void PaintPacer::paintNow()
{
    mLastMs = ClockNowMs();
    ++mDeferred;
    mReleasing = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(mWindow, &request);
    mReleasing = false;
}
