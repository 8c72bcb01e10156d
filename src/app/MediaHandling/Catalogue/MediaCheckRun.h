// One check's hand-over between the main thread and its checkers: a fixed pool of workers takes the
// catalogue's records from a shared position, as far as the main thread allows, and gathers the results
// under one lock; the main thread is woken once per batch and takes the whole batch.
#pragma once

#include "MarkerDigestCache.h"
#include "MediaFileRep.h"

#include <QRunnable>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MediaCheckRun
{
public:
    struct Result
    {
        MediaFileRepPtr rep;
        QString mediaPath;   // the media file relative to the media directory
        QString markerPath;  // the marker file relative to the marker-file directory
    };

    // wake runs on a worker thread, outside the lock, when results wait and no wake is pending since the
    // last takeResults; a worker calls it once a batch has gathered, before it waits, and when it ends.
    MediaCheckRun(MediaFileRepList records, std::function<void()> wake, size_t batchSize = 64);

    // The file of the marker files' digests known from the last check, read before the first record and
    // written anew once every record is checked; by default the one in systemConfig's databases
    // directory, none without it. Set before the workers start.
    void setDigestCachePath(const QString &path)
    {
        mCachePath = path;
        mCachePathSet = true;
    }

    // Main thread. The checkers may take the records before end (it never moves back).
    void allowUpTo(qsizetype end);
    // No further record is taken; a checker in the middle of one finishes it and its result is kept.
    void stop();
    // The results finished since the last call, in the order they were finished.
    std::vector<Result> takeResults();
    // The position of the next record a checker takes.
    qsizetype taken() const;
    const MediaFileRepList &records() const { return mRecords; }

    // A pool task that checks records of the run until none is left or the run stops.
    static QRunnable *createWorker(const std::shared_ptr<MediaCheckRun> &run);

    // Worker threads.
    void work();

private:
    // The cache read once, by the first worker.
    void loadCache();
    // Writes what this check knows of the marker files; by the worker that finished the last record.
    void saveCache();

    const MediaFileRepList mRecords;
    const std::function<void()> mWake;
    const size_t mBatchSize;

    mutable std::mutex mMutex;
    std::condition_variable mMoreAllowed;
    qsizetype mNext = 0;
    qsizetype mAllowed = 0;
    bool mStopped = false;
    bool mWakePending = false;
    std::vector<Result> mResults;

    // The check's start, before any marker file was read: entries not older than it are not kept.
    const int64_t mStartedNs;
    QString mCachePath;
    bool mCachePathSet = false;
    std::once_flag mCacheLoaded;
    MarkerDigestCache mCache;
    // For each record, the cache entry its marker file matched (written by the worker that checked it).
    std::vector<int32_t> mKnown;
    // Digests taken afresh, under mMutex.
    std::vector<MarkerDigestCache::Entry> mFresh;
    qsizetype mFinished = 0;
};
