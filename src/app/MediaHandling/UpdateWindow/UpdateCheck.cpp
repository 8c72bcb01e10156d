// The update check: the records handed to the checkers, their results taken in, the listing of the trees.
#include "UpdateMediaWinCon.h"

#include <syslog.h>

#include "Distributor.h"
#include "Log.h"
#include "MediaFileChecker.h"
#include "UpdateSequence.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"

#include <algorithm>
#include <cstdint>

namespace {
// How many records the checkers may be ahead of the results taken in, and how many results make a batch:
// the main thread is woken about once per batch, and a cancel leaves little work behind.
constexpr uint32_t CheckAhead = 1024;
constexpr size_t CheckBatch = 64;
}

void UpdateMediaWinCon::checkUpdatedMediaFiles()
{
    const MediaFileRepList files = updateSequence ? updateSequence->files() : MediaFileRepList();
    // An empty catalogue has nothing to check.
    if (files.isEmpty())
        return;
    // Checkers of an earlier, cancelled check finish before any record is handed out again; their last
    // writes are ordered before ours through their run's lock, which each takes last.
    if (mRun) {
        mRun->stop();
        mOpsQueue.clear();
        mOpsQueue.waitForDone();
        mRun->takeResults();
    }
    ++mCheckGeneration;
    mCheckFiles = files;
    mRun = std::make_shared<MediaCheckRun>(
        files, [this] { QMetaObject::invokeMethod(this, "drainCheckerResults", Qt::QueuedConnection); }, CheckBatch);
    mChecking = true;

    // The progress window counts the records from zero.
    progressWinCon->indicator()->setDoubleValue(0);
    progressWinCon->showWith(tr("Checking %Ln media files", nullptr, int(files.size())), double(files.size()));
    // Hand-out and completion start over.
    mIndex = 0;
    mOldIndex = 1;
    mDoneIndex = 0;
    mDownloading = false;
    mDone = false;
    // The list of records to update is built anew.
    mUpdatedFiles.clear();
    // What remains of the two trees' listings are their visible files. The trees are walked on a
    // thread of their own while the checkers already run (neither changes the disk); the results that come
    // first wait with their paths until the list is in place, so the list ends the same.
    mDeleteFiles.paths().clear();
    mListingReady = false;
    mPendingRemovals.clear();
    LogAt(LOG_DEBUG, "start removing dirs from deleteFiles");
    startListing(systemConfig->mediaDir(), systemConfig->markerFilesDir());
    // The window follows the checkers on a timer.
    startProgressTimer(&UpdateMediaWinCon::checkMediaFileCheckerOps);
    // A pool of two checkers takes the records in catalogue order as far as they are handed out.
    for (int i = 0; i < mOpsQueue.maxThreadCount(); ++i)
        mOpsQueue.start(MediaCheckRun::createWorker(mRun));
    mediaFileCheckerDone(nullptr);
    mediaFileCheckerDone(nullptr);
}

void UpdateMediaWinCon::mediaFileCheckerDone(const MediaFileRepPtr &rep)
{
    if (rep)
        checkerDone(rep, rep->relativePath(), rep->relativeMarkerPath());
    else
        checkerDone(nullptr, QString(), QString());
}

void UpdateMediaWinCon::checkerDone(const MediaFileRepPtr &rep, const QString &mediaPath, const QString &markerPath)
{
    // A finished record is taken in first.
    if (rep)
        takeInResult(rep, mediaPath, markerPath);
    // While records remain and the check goes on, the next one is handed out.
    if (mIndex < mCheckFiles.size() && !progressWinCon->cancelled()) {
        handOutUpTo(mIndex + 1);
        return;
    }
    // Otherwise the check ends once every handed-out record is back.
    completeCheckIfDone();
}

void UpdateMediaWinCon::takeInResult(const MediaFileRepPtr &rep, const QString &mediaPath, const QString &markerPath,
                                     bool pathsRemoved)
{
    PathList &paths = mDeleteFiles.paths();
    if (!pathsRemoved && !mListingReady) {
        mPendingRemovals.push_back(rep.get());
    } else if (!pathsRemoved && !paths.isEmpty()) {
        paths.removeAll(mediaPath);
        paths.removeAll(markerPath);
    }
    if (rep->shouldDownloadMediaFile() || rep->shouldDownloadMarkerFile()) {
        rep->setShouldDownload(true);
        mUpdatedFiles.append(rep);
    }
    ++mDoneIndex;
}

void UpdateMediaWinCon::handOutUpTo(uint32_t end)
{
    mIndex = std::min<uint32_t>(end, uint32_t(mCheckFiles.size()));
    if (mRun)
        mRun->allowUpTo(mIndex);
}

void UpdateMediaWinCon::completeCheckIfDone()
{
    // Complete once every result is in, and the list of the trees.
    if (mChecking && mListingReady && mDoneIndex == mCheckFiles.size()) {
        mUpdatedFiles.announce();
        mDeleteFiles.announce();
        updateDownloadSummary();
        distributor->sendUpToDate(mUpdatedFiles.records().isEmpty() && mDeleteFiles.paths().isEmpty());
        mDone = true;
        mChecking = false;
        cancelAll();
        Q_EMIT checkCompleted();
    }
}

void UpdateMediaWinCon::startListing(const QString &mediaDir, const QString &markerDir)
{
    const uint64_t generation = mCheckGeneration;
    // A walk of an earlier check still going on ends before this one starts: were both to run, the older
    // could store its list after this one's and take its place, and this check would wait for ever.
    if (mListing.valid())
        mListing.wait();
    mListing = std::async(std::launch::async, [this, generation, mediaDir, markerDir] {
        auto paths = std::make_unique<PathList>();
        ListVisibleFiles(mediaDir, markerDir, *paths);
        {
            std::lock_guard<std::mutex> lock(mResultsMutex);
            mListed = std::move(paths);
            mListedGeneration = generation;
        }
        QMetaObject::invokeMethod(this, "listingFinished", Qt::QueuedConnection);
    });
}

void UpdateMediaWinCon::listingFinished()
{
    std::unique_ptr<PathList> paths;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mResultsMutex);
        paths = std::move(mListed);
        generation = mListedGeneration;
    }
    // The list of a check that is over is dropped.
    if (!paths || generation != mCheckGeneration || !mChecking)
        return;
    PathList &list = mDeleteFiles.paths();
    list = std::move(*paths);
    // The paths of the records taken in meanwhile, made again a batch at a time rather than kept.
    constexpr size_t kBatch = 256;
    std::vector<QString> made(2 * kBatch);
    std::vector<const QString *> pending(2 * kBatch);
    for (size_t at = 0; at < mPendingRemovals.size(); at += kBatch) {
        const size_t n = std::min(kBatch, mPendingRemovals.size() - at);
        for (size_t k = 0; k < n; ++k) {
            mPendingRemovals[at + k]->relativePaths(made[2 * k], made[2 * k + 1]);
            pending[2 * k] = &made[2 * k];
            pending[2 * k + 1] = &made[2 * k + 1];
        }
        list.removeEach(pending.data(), 2 * n);
    }
    mPendingRemovals.clear();
    mPendingRemovals.shrink_to_fit();
    mListingReady = true;
    LogAt(LOG_DEBUG, "end removing dirs from deleteFiles");
    completeCheckIfDone();
}

void UpdateMediaWinCon::drainCheckerResults()
{
    if (!mRun || !mChecking)
        return;
    // One batch: every result finished since the last one, in the order they were finished.
    const std::shared_ptr<MediaCheckRun> run = mRun;
    std::vector<MediaCheckRun::Result> results = run->takeResults();
    // The batch's paths leave the list of the trees together (a record's files are never obsolete).
    const bool removeTogether = mListingReady && !mDeleteFiles.paths().isEmpty();
    if (removeTogether) {
        std::vector<const QString *> paths;
        paths.reserve(2 * results.size());
        for (const MediaCheckRun::Result &r : results) {
            paths.push_back(&r.mediaPath);
            paths.push_back(&r.markerPath);
        }
        mDeleteFiles.paths().removeEach(paths.data(), paths.size());
    }
    for (MediaCheckRun::Result &r : results) {
        // A result of a check that is over (cancelled, or replaced by a new one) counts for nothing.
        if (run != mRun || !mChecking)
            return;
        takeInResult(r.rep, r.mediaPath, r.markerPath, removeTogether);
    }
    if (run != mRun || !mChecking)
        return;
    // Each result lets one more record go to the checkers, so they keep CheckAhead ahead of what is in.
    if (mIndex < mCheckFiles.size() && !progressWinCon->cancelled()) {
        handOutUpTo(std::max(mIndex, mDoneIndex + CheckAhead));
        return;
    }
    completeCheckIfDone();
}

void UpdateMediaWinCon::checkMediaFileCheckerOps()
{
    if (progressWinCon->cancelled()) {
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
        cancelAll();
        return;
    }
    // The record the checkers are at.
    const uint32_t at = mRun ? uint32_t(mRun->taken()) : mIndex;
    if (at < mCheckFiles.size() && at != mOldIndex) {
        mOldIndex = at;
        progressWinCon->label2()->setText(mCheckFiles[at]->fileName());
        progressWinCon->indicator()->setDoubleValue(double(at));
    }
}
