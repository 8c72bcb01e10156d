#include "RateBucket.h"

#include "Clock.h"
#include "DeploymentSettings.h"

#include <algorithm>
#include <cmath>

RateBucket &RateBucket::shared()
{
    // Lives as long as the process: Downloaders may ask until the very end.
    static RateBucket *bucket = new RateBucket;
    bucket->setRate(Deployment().maxRate);
    return *bucket;
}

RateBucket::RateBucket(QObject *parent) : QObject(parent), mTimer(new Timer(this))
{
    mTimer->setSingleShot(true);
    connect(mTimer, &Timer::timeout, this, &RateBucket::wake);
}

RateBucket::~RateBucket() = default;

void RateBucket::setRate(uint64_t bytesPerSecond)
{
    if (bytesPerSecond == mRate)
        return;
    mRate = bytesPerSecond;
    mTokens = double(capacity());
    mLastMs = ClockNowMs();
    if (mRate == 0) {
        mTimer->stop();
        // Without a limit every queued reader goes on at once.
        while (!mWaiters.empty())
            wake();
    } else if (!mWaiters.empty()) {
        arm();
    }
}

uint64_t RateBucket::BurstFor(uint64_t rate)
{
    // A hundredth of a second's worth; no more than 32 KiB while that is at least 2 ms of the rate, since
    // larger reads make the kernel widen the connection's receive window, which the sender then fills
    // beyond the rate; and at least 2 ms of it, since the timer counts whole milliseconds.
    return std::max<uint64_t>(std::min(rate / 100, std::max<uint64_t>(32 * 1024, rate / 500)), 1);
}

uint64_t RateBucket::burst() const { return BurstFor(mRate); }

// Room for a second grant, so that a timer that fires late loses nothing of the rate.
uint64_t RateBucket::capacity() const { return 2 * burst(); }

void RateBucket::refill()
{
    const qint64 now = ClockNowMs();
    if (now > mLastMs)
        mTokens = std::min(double(capacity()), mTokens + double(now - mLastMs) * double(mRate) / 1000.0);
    mLastMs = now;
}

uint64_t RateBucket::take(const void *who, uint64_t wanted, std::function<void()> resume)
{
    if (mRate == 0 || wanted == 0)
        return wanted;
    refill();
    const bool queued = isQueued(who);
    // Those who queued first go first.
    if (!mWaiters.empty() && who != mTurn && (!queued || mWaiters.front().who != who)) {
        if (!queued)
            mWaiters.push_back({who, std::move(resume)});
        return 0;
    }
    const double need = double(std::min(wanted, burst()));
    if (mTokens < need) {
        // The reader whose turn it is keeps it: it waits at the front, not behind those who came later.
        if (who == mTurn && !queued)
            mWaiters.push_front({who, std::move(resume)});
        else if (!queued)
            mWaiters.push_back({who, std::move(resume)});
        arm();
        return 0;
    }
    if (queued)
        forget(who);
    // One grant a turn: asking again, the reader queues behind the others.
    if (who == mTurn)
        mTurn = nullptr;
    const uint64_t granted = std::min<uint64_t>(std::min(wanted, burst()), uint64_t(mTokens));
    mTokens -= double(granted);
    return granted;
}

void RateBucket::charge(uint64_t bytes)
{
    if (mRate == 0)
        return;
    refill();
    mTokens -= double(bytes);
}

void RateBucket::forget(const void *who)
{
    mWaiters.erase(std::remove_if(mWaiters.begin(), mWaiters.end(), [who](const Waiter &w) { return w.who == who; }),
                   mWaiters.end());
    if (mWaiters.empty())
        mTimer->stop();
}

bool RateBucket::isQueued(const void *who) const
{
    return std::any_of(mWaiters.begin(), mWaiters.end(), [who](const Waiter &w) { return w.who == who; });
}

void RateBucket::arm()
{
    if (mWaiters.empty() || mTimer->isActive())
        return;
    refill();
    const double missing = double(burst()) - mTokens;
    const double ms = missing > 0 ? std::ceil(missing * 1000.0 / double(mRate)) : 0;
    mTimer->start(int(std::clamp(ms, 1.0, 2.0e9)));
}

void RateBucket::wake()
{
    if (mWaiters.empty())
        return;
    Waiter next = std::move(mWaiters.front());
    mWaiters.pop_front();
    mTurn = next.who;
    if (next.resume)
        next.resume();
    mTurn = nullptr;
    arm();
}
