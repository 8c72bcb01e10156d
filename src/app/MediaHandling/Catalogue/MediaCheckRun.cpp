#include "MediaCheckRun.h"

#include "MediaFileChecker.h"
#include "SystemConfig.h"

#include <algorithm>
#include <atomic>

namespace {
class CheckWorker : public QRunnable
{
public:
    explicit CheckWorker(std::shared_ptr<MediaCheckRun> run) : mRun(std::move(run))
    {
        setAutoDelete(true);
        // The pool hands the task over through locks of its own; this store and the load in run() order
        // the fields written here before the worker reads them.
        mReady.store(true, std::memory_order_release);
    }

    void run() override
    {
        if (mReady.load(std::memory_order_acquire))
            mRun->work();
    }

private:
    std::shared_ptr<MediaCheckRun> mRun;
    std::atomic<bool> mReady{false};
};
}

MediaCheckRun::MediaCheckRun(MediaFileRepList records, std::function<void()> wake, size_t batchSize)
    : mRecords(std::move(records)), mWake(std::move(wake)), mBatchSize(std::max<size_t>(batchSize, 1)),
      mStartedNs(MarkerDigestCache::nowNs()), mKnown(size_t(mRecords.size()), MarkerDigestCache::kNone)
{
    mResults.reserve(mBatchSize);
}

void MediaCheckRun::loadCache()
{
    if (!mCachePathSet) {
        const QString databases = systemConfig ? systemConfig->databasesDir() : QString();
        mCachePath = databases.isEmpty() ? QString() : databases + QLatin1Char('/') + MarkerDigestCache::fileName();
    }
    // Twice the records and some: a bound on what is read, far above what a library's cache holds.
    if (!mCachePath.isEmpty())
        mCache.load(mCachePath, 2 * size_t(mRecords.size()) + 1024);
}

void MediaCheckRun::saveCache()
{
    if (mCachePath.isEmpty())
        return;
    // Nothing new and nothing gone: the file says all of it already.
    size_t known = 0;
    for (const int32_t k : mKnown)
        known += k != MarkerDigestCache::kNone;
    if (mFresh.empty() && known == mCache.size())
        return;
    std::vector<MarkerDigestCache::Entry> entries;
    entries.reserve(known + mFresh.size());
    for (const int32_t k : mKnown)
        if (k != MarkerDigestCache::kNone)
            entries.push_back(mCache.entry(k));
    entries.insert(entries.end(), mFresh.begin(), mFresh.end());
    MarkerDigestCache::save(mCachePath, entries, mStartedNs);
}

QRunnable *MediaCheckRun::createWorker(const std::shared_ptr<MediaCheckRun> &run) { return new CheckWorker(run); }

void MediaCheckRun::allowUpTo(qsizetype end)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        end = std::min(end, mRecords.size());
        if (end <= mAllowed)
            return;
        mAllowed = end;
    }
    mMoreAllowed.notify_all();
}

void MediaCheckRun::stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopped = true;
    }
    mMoreAllowed.notify_all();
}

std::vector<MediaCheckRun::Result> MediaCheckRun::takeResults()
{
    std::vector<Result> results;
    results.reserve(mBatchSize);
    std::lock_guard<std::mutex> lock(mMutex);
    results.swap(mResults);
    mWakePending = false;
    return results;
}

qsizetype MediaCheckRun::taken() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mNext;
}

void MediaCheckRun::work()
{
    std::call_once(mCacheLoaded, [this] { loadCache(); });
    // The worker's own copies of the directories: the checkers' copies of them then share nothing with
    // the other worker's.
    const QString configMedia = systemConfig ? systemConfig->mediaDir() : QString();
    const QString configMarkers = systemConfig ? systemConfig->markerFilesDir() : QString();
    const QString mediaDir(configMedia.constData(), configMedia.size());
    const QString markerFilesDir(configMarkers.constData(), configMarkers.size());
    CheckContext context(mediaDir, markerFilesDir, &mCache);
    std::unique_lock<std::mutex> lock(mMutex);
    // Wakes the main thread once for what has gathered; the lock is not held while it is told.
    auto wakeIfWaiting = [&] {
        if (mResults.empty() || mWakePending)
            return;
        mWakePending = true;
        lock.unlock();
        if (mWake)
            mWake();
        lock.lock();
    };
    for (;;) {
        if (mStopped)
            break;
        if (mNext < mAllowed) {
            const qsizetype index = mNext++;
            const MediaFileRepPtr rep = mRecords[index];
            lock.unlock();
            MediaFileChecker checker(rep);
            context.setPosition(size_t(index));
            checker.check(context);
            mKnown[size_t(index)] = checker.knownEntry();
            Result result{rep, checker.mediaRelativePath(), checker.markerRelativePath()};
            lock.lock();
            if (checker.hasFreshEntry())
                mFresh.push_back(checker.freshEntry());
            // The last record's result waits until the cache is written: once the main thread has every
            // result, the process may end.
            if (++mFinished == mRecords.size() && !mStopped) {
                lock.unlock();
                saveCache();
                lock.lock();
            }
            mResults.push_back(std::move(result));
            if (mResults.size() >= mBatchSize)
                wakeIfWaiting();
            continue;
        }
        // Nothing to take now: what has gathered goes to the main thread first.
        wakeIfWaiting();
        if (mNext >= mRecords.size() || mStopped)
            break;
        if (mNext < mAllowed)
            continue;
        mMoreAllowed.wait(lock);
    }
    wakeIfWaiting();
}
