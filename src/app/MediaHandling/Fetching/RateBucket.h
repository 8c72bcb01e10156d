// The download rate limit: one token bucket for every Downloader of the process, on the core's clock.
// A reader that finds it empty stops reading and queues; the bucket calls the readers back in turn by a
// timer, so that transfers running at once share the rate and nobody waits busily.
#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>

class Timer;

class RateBucket : public QObject
{
    Q_OBJECT
public:
    // The process's bucket, at the deployment's transfers/maxRate (read again on every call).
    static RateBucket &shared();

    explicit RateBucket(QObject *parent = nullptr);
    ~RateBucket() override;

    // Bytes a second; 0: no limit. A new rate starts with a full bucket.
    void setRate(uint64_t bytesPerSecond);
    uint64_t rate() const { return mRate; }
    // The most one grant gives (BurstFor the rate); the bucket holds two.
    uint64_t burst() const;
    uint64_t capacity() const;
    static uint64_t BurstFor(uint64_t rate);

    // Bytes `who` may read now, at most wanted (all of them without a limit). 0 when it must wait:
    // resume is then called once, when its turn has come; readers are served in the order they queued.
    uint64_t take(const void *who, uint64_t wanted, std::function<void()> resume);
    // Bytes read without asking (the rest of an answer that has ended): later grants wait for them.
    void charge(uint64_t bytes);
    // who no longer waits (its transfer has ended or gone).
    void forget(const void *who);
    bool isQueued(const void *who) const;

private:
    void refill();
    void wake();
    void arm();

    struct Waiter
    {
        const void *who;
        std::function<void()> resume;
    };
    uint64_t mRate = 0;
    double mTokens = 0;
    qint64 mLastMs = 0;
    std::deque<Waiter> mWaiters;
    // The reader being called back: it may take although others queue behind it.
    const void *mTurn = nullptr;
    Timer *mTimer;
};
