// One check's hand-over between the main thread and its checkers: a fixed pool of workers takes the
// catalogue's records from a shared position, as far as the main thread allows, and gathers the results
// under one lock; the main thread is woken once per batch and takes the whole batch.
#pragma once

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
};
