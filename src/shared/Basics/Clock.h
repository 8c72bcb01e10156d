// "Now" and every timer of the core come from one source: the steady clock and Qt's timers in the
// programs, a clock that a test advances by hand otherwise, so that no test waits for real time.
#pragma once

#include <QObject>
#include <QtGlobal>
#include <cstdint>
#include <vector>

class QTimer;
class Timer;

// Milliseconds of a steady clock (or of the installed manual clock).
qint64 ClockNowMs();

// A clock for tests: while one exists, ClockNowMs() reads it and every Timer started meanwhile waits
// for advance(). Main thread only.
class ManualClock
{
public:
    explicit ManualClock(qint64 startMs = 0);
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    static ManualClock *installed();

    qint64 now() const { return mNow; }
    // Moves time forward by ms, firing every timer that falls due on the way at its own instant, in
    // order of due time (then of starting); after each firing the posted events are delivered, as the
    // run loop would.
    void advance(qint64 ms);
    // The instant of the next due timer, or -1 when none is active.
    qint64 nextDue() const;

private:
    friend class Timer;
    void add(Timer *timer);
    void remove(Timer *timer);

    qint64 mNow;
    uint64_t mSequence = 0;
    std::vector<Timer *> mTimers;
};

// The subset of QTimer the core uses, on the current clock.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);
    ~Timer() override;

    void setSingleShot(bool singleShot) { mSingleShot = singleShot; }
    bool isSingleShot() const { return mSingleShot; }
    void setInterval(int ms) { mInterval = ms; }
    int interval() const { return mInterval; }

    void start();
    void start(int ms);
    void stop();
    bool isActive() const;
    // Milliseconds until the next timeout, -1 when inactive.
    int remainingTime() const;

Q_SIGNALS:
    void timeout();

private:
    friend class ManualClock;
    void fire();

    QTimer *mReal = nullptr;
    ManualClock *mManual = nullptr;   // set while the timer waits on a manual clock
    qint64 mDue = 0;
    uint64_t mSequence = 0;
    int mInterval = 0;
    bool mSingleShot = false;
};
