#include "PaintPacer.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <utility>

PaintPacer::PaintPacer(QWidget *window, std::function<bool()> paces)
    : QObject(window), mWindow(window), mPaces(std::move(paces))
{
    mTimer.setSingleShot(true);
    connect(&mTimer, &Timer::timeout, this, &PaintPacer::release);
    // Layout requests go to the widget that owns the layout, anywhere in the window.
    qApp->installEventFilter(this);
}

PaintPacer::~PaintPacer()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace {
// Closes an open pass that no paint has ended, once the events posted with it have been delivered (it is
// posted after them, at their low priority).
const QEvent::Type kClosePass = QEvent::Type(QEvent::registerEventType());
}

bool PaintPacer::passesNow()
{
    if (mOpen)
        return true;
    if (mTimer.isActive())
        return false;
    const qint64 now = ClockNowMs();
    if (mLastMs < 0 || now < mLastMs || now - mLastMs >= kIntervalMs) {
        mLastMs = now;
        mOpen = true;
        QCoreApplication::postEvent(this, new QEvent(kClosePass), Qt::LowEventPriority);
        return true;
    }
    mTimer.start(int(kIntervalMs - (now - mLastMs)));
    return false;
}

bool PaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::UpdateRequest && type != QEvent::LayoutRequest) || mReleasing || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    // Held passes still go at the interval's end; new ones pass while the window is not paced.
    if (mPaces && !mPaces() && !mTimer.isActive())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    // Qt asks the top-level widget to paint its dirty regions with an update request (posted for update(),
    // sent at once for repaint()); one held back leaves the regions marked for the next pass. A layout
    // that is held back stays invalid, and posts nothing more, until its request comes.
    if (type == QEvent::UpdateRequest) {
        if (widget != mWindow)
            return false;
        // The paint ends the pass.
        if (passesNow()) {
            mOpen = false;
            return false;
        }
        mPaintHeld = true;
        return true;
    }
    if (widget->window() != mWindow || passesNow())
        return false;
    if (!mHeldLayouts.contains(widget))
        mHeldLayouts.append(widget);
    return true;
}

bool PaintPacer::event(QEvent *event)
{
    if (event->type() != kClosePass)
        return QObject::event(event);
    mOpen = false;
    return true;
}

void PaintPacer::release()
{
    mLastMs = ClockNowMs();
    ++mDeferred;
    mReleasing = true;
    // The layouts first, with what their new sizes ask of the layouts around them, then one paint.
    const QList<QPointer<QWidget>> layouts = std::exchange(mHeldLayouts, {});
    for (const QPointer<QWidget> &widget : layouts) {
        if (widget) {
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(widget, &request);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (std::exchange(mPaintHeld, false)) {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(mWindow, &request);
    }
    mReleasing = false;
}
