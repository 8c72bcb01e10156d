/*
 * Serves time and timeouts from a steady clock with QTimer, or from a ManualClock while one is
 * installed. Timer::start picks the source and puts the timer on the manual clock's list; advance
 * then takes due timers one at a time and calls fire, which reschedules or removes the timer
 * before it emits timeout. The global clock pointer and the list have no lock.
 */
#include "Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace {
ManualClock *gManual = nullptr;

qint64 SteadyNowMs()
{
    // The first call starts the count, so real time begins near 0 and has no relation to the date.
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}
}

qint64 ClockNowMs() { return gManual ? gManual->now() : SteadyNowMs(); }

ManualClock::ManualClock(qint64 startMs) : mNow(startMs) { gManual = this; }

ManualClock::~ManualClock()
{
    // Timers may outlive the clock. Without their back pointer they count as inactive, and their
    // destructors don't call into a dead clock.
    for (Timer *t : mTimers)
        t->mManual = nullptr;
    if (gManual == this)
        gManual = nullptr;
}

ManualClock *ManualClock::installed() { return gManual; }

void ManualClock::add(Timer *timer)
{
    timer->mSequence = ++mSequence;
    mTimers.push_back(timer);
}

void ManualClock::remove(Timer *timer) { mTimers.erase(std::remove(mTimers.begin(), mTimers.end(), timer), mTimers.end()); }

qint64 ManualClock::nextDue() const
{
    qint64 due = -1;
    for (const Timer *t : mTimers)
        if (due < 0 || t->mDue < due)
            due = t->mDue;
    return due;
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = mNow + std::max<qint64>(ms, 0);
    QCoreApplication::sendPostedEvents();
    for (;;) {
        // The search starts afresh after each firing, because slots may start or stop timers. With
        // single-shot timers due at 10 and 30, advance(20) from 0 fires the first while now() is
        // 10, then ends at 20.
        Timer *next = nullptr;
        for (Timer *t : mTimers)
            if (t->mDue <= target
                && (!next || t->mDue < next->mDue || (t->mDue == next->mDue && t->mSequence < next->mSequence)))
                next = t;
        if (!next)
            break;
        mNow = std::max(mNow, next->mDue);
        next->fire();
        QCoreApplication::sendPostedEvents();
    }
    mNow = target;
}

Timer::Timer(QObject *parent) : QObject(parent) {}

Timer::~Timer()
{
    if (mManual)
        mManual->remove(this);
}

void Timer::start(int ms)
{
    mInterval = ms;
    start();
}

void Timer::start()
{
    // Leaves both sources first, so a restart can't list this timer twice or leave a QTimer
    // running beside the manual clock.
    stop();
    if (ManualClock *manual = ManualClock::installed()) {
        mManual = manual;
        mDue = manual->now() + std::max(mInterval, 0);
        manual->add(this);
        return;
    }
    if (!mReal) {
        mReal = new QTimer(this);
        connect(mReal, &QTimer::timeout, this, &Timer::timeout);
    }
    mReal->setSingleShot(mSingleShot);
    mReal->start(mInterval);
}

void Timer::stop()
{
    if (mManual) {
        mManual->remove(this);
        mManual = nullptr;
    }
    if (mReal)
        mReal->stop();
}

bool Timer::isActive() const { return mManual || (mReal && mReal->isActive()); }

int Timer::remainingTime() const
{
    if (mManual)
        return int(std::max<qint64>(mDue - mManual->now(), 0));
    return mReal ? mReal->remainingTime() : -1;
}

void Timer::fire()
{
    // A repeating timer keeps its rhythm; one of interval 0 still lets time move on.
    if (mSingleShot) {
        mManual->remove(this);
        mManual = nullptr;
    } else {
        mDue += std::max(mInterval, 1);
        // A new sequence number puts this timer behind others due at the same instant.
        mSequence = ++mManual->mSequence;
    }
    // Emitted last, once the state is settled, so a slot can stop or restart the timer.
    Q_EMIT timeout();
}
