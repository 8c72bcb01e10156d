/*
 * Drives the update window through a check of the catalogue against the disk, a download run and
 * the removal of obsolete files. A check runs worker threads over the records beside a walk of the
 * two trees; both report back through queued calls, and the models are announced once both are
 * complete. A run hands records to idle transfers, each finished record prompting the next pick,
 * and its end leads to removal or straight to a confirming check. Generation counters make late
 * answers of an ended check or run count for nothing, and cancelAll() is the teardown shared by
 * normal and cancelled endings.
 */
#include "UpdateMediaWinCon.h"

#include "App.h"
#include "Clock.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Downloader.h"
#include "Log.h"
#include "MarkerFileRep.h"
#include "MediaFileChecker.h"
#include "MediaMgr.h"
#include "Platform.h"
#include "Preferences.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "URLFinder.h"

#include <QAbstractProxyModel>
#include <algorithm>
#include <cstdint>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

UpdateMediaWinCon *updateMediaWinCon = nullptr;

namespace {
// How many records the checkers may be ahead of the results taken in, and how many results make a batch:
// the main thread is woken about once per batch, and a cancel leaves little work behind.
constexpr uint32_t CheckAhead = 1024;
constexpr size_t CheckBatch = 64;
}

UpdateMediaWinCon::UpdateMediaWinCon()
    : WindowController(QStringLiteral("UpdateMedia")), mDownloadSourceFld(new TextField(this)),
      mDownloadSummaryFld(new TextField(this)), mDownloadSizeFld(new TextField(this)),
      mDeleteSummaryFld(new TextField(this)), mLastUpdateFld(new TextField(this)), mFreeSpaceFld(new TextField(this)),
      mAutoStartBtn(new Button(this)),
      mCheckBtn(new Button(this)),
      mStartBtn(new Button(this))
{
    updateMediaWinCon = this;
    // The check starts one worker for each thread allowed here and hands out its first records
    // with two explicit calls, so the number and those calls belong together.
    mOpsQueue.setMaxThreadCount(2);
    mSelection = new QItemSelectionModel(&mUpdatedFiles, this);
    connect(&mUpdatedFiles, &UpdatedFilesModel::shouldDownloadChanged, this,
            [this](MediaFileRep *) { changeShouldDownload(); });
    // A distribution server that puts this installation on hold has the window show it.
    if (distributor) {
        // These connections are made only here, so the distributor has to exist before the window
        // does for a hold to be shown and recorded.
        connect(distributor, &Distributor::distributionOnHold, this, &UpdateMediaWinCon::updateButtons);
        connect(distributor, &Distributor::distributionOnHold, this,
                [this] { endUpdateRecord(LastUpdateRep::Outcome::OnHold); });
    }
    // The last update's record, from an earlier run of either program.
    LastUpdateRep last;
    // If nothing can be loaded, mRecord keeps its initial state and the field stays as it is.
    if (last.load(LastUpdateRep::PathIn(app ? app->supportDir() : SupportDirectory()))) {
        mRecord = last;
        mLastUpdateFld->setText(mRecord.summaryLine());
    }
    showWindow();
}

UpdateMediaWinCon::~UpdateMediaWinCon()
{
    // No checker or walk of the trees may outlive the controller it reports to.
    if (mRun)
        mRun->stop();
    // Workers still queued are dropped, and the wait covers those already running.
    mOpsQueue.clear();
    mOpsQueue.waitForDone();
    // The walking thread writes its list through this object and then posts a call to it, so it
    // must end before the members go. A call still queued at that point is discarded by Qt
    // together with its receiver.
    if (mListing.valid())
        mListing.wait();
    stopProgressTimer();
    if (updateMediaWinCon == this)
        updateMediaWinCon = nullptr;
}

// ---- The check ----

void UpdateMediaWinCon::checkUpdatedMediaFiles()
{
    const MediaFileRepList files = mediaMgr ? mediaMgr->files() : MediaFileRepList();
    // 1.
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
    // From here on a list stamped with an earlier number is recognised as stale in
    // listingFinished().
    ++mCheckGeneration;
    mCheckFiles = files;
    // The queued call moves the draining of results into this object's event loop, whichever
    // thread reports them. The model and the counters are therefore changed without a lock of
    // their own.
    mRun = std::make_shared<MediaCheckRun>(
        files, [this] { QMetaObject::invokeMethod(this, "drainCheckerResults", Qt::QueuedConnection); }, CheckBatch);
    mChecking = true;

    // 2.
    progressWinCon->indicator()->setDoubleValue(0);
    progressWinCon->showWith(QString::asprintf("Checking %ld media files", long(files.size())), double(files.size()));
    // 3.
    mIndex = 0;
    // Anything but 0 will do: the first poll then sees a change at record 0 and shows its name.
    mOldIndex = 1;
    mDoneIndex = 0;
    mDownloading = false;
    mDone = false;
    // 4.
    mUpdatedFiles.clear();
    // 5, 6. What remains of the two trees' listings are their visible files. The trees are walked on a
    // thread of their own while the checkers already run (neither changes the disk); the results that come
    // first wait with their paths until the list is in place, so the list ends the same.
    mDeleteFiles.paths().clear();
    mListingReady = false;
    mPendingRemovals.clear();
    Log("start removing dirs from deleteFiles");
    startListing(systemConfig->mediaDir(), systemConfig->markerFilesDir());
    // 7.
    startProgressTimer(&UpdateMediaWinCon::checkMediaFileCheckerOps);
    // 8. A pool of two checkers takes the records in catalogue order as far as they are handed out.
    for (int i = 0; i < mOpsQueue.maxThreadCount(); ++i)
        mOpsQueue.start(MediaCheckRun::createWorker(mRun));
    // Each call without a record just raises the limit by one, from 0 to 1 and then to 2, which
    // gives both workers something to do. With a single record the second call reaches the
    // completion test instead, which fails because no result is in yet.
    mediaFileCheckerDone(nullptr);
    mediaFileCheckerDone(nullptr);
}

// Takes in a single result, where drainCheckerResults() takes a batch. A null record brings no
// result and only lets one more record go to the checkers.
void UpdateMediaWinCon::mediaFileCheckerDone(const MediaFileRepPtr &rep)
{
    if (rep)
        checkerDone(rep, rep->relativePath(), rep->relativeMarkerPath());
    else
        checkerDone(nullptr, QString(), QString());
}

void UpdateMediaWinCon::checkerDone(const MediaFileRepPtr &rep, const QString &mediaPath, const QString &markerPath)
{
    // 1.
    if (rep)
        takeInResult(rep, mediaPath, markerPath);
    // 2.
    if (mIndex < mCheckFiles.size() && !progressWinCon->cancelled()) {
        handOutUpTo(mIndex + 1);
        return;
    }
    // 3.
    completeCheckIfDone();
}

// Counts one result and lists its record if anything has to be fetched. The record's own paths
// must leave the removal list exactly once: they are parked while the walk is unfinished, removed
// here once the list is in place, or already gone when the caller passes pathsRemoved.
void UpdateMediaWinCon::takeInResult(const MediaFileRepPtr &rep, const QString &mediaPath, const QString &markerPath,
                                     bool pathsRemoved)
{
    PathList &paths = mDeleteFiles.paths();
    if (!pathsRemoved && !mListingReady) {
        mPendingRemovals.push_back(mediaPath);
        mPendingRemovals.push_back(markerPath);
    } else if (!pathsRemoved && !paths.isEmpty()) {
        paths.removeAll(mediaPath);
        paths.removeAll(markerPath);
    }
    // One missing file of the two is enough to list the record, and listed records start out
    // ticked.
    if (rep->shouldDownloadMediaFile() || rep->shouldDownloadMarkerFile()) {
        rep->setShouldDownload(true);
        mUpdatedFiles.append(rep);
    }
    ++mDoneIndex;
}

void UpdateMediaWinCon::handOutUpTo(uint32_t end)
{
    // The limit is exclusive and cut to the catalogue: with 1500 records and 600 results in, 600 +
    // 1024 = 1624 becomes 1500.
    mIndex = std::min<uint32_t>(end, uint32_t(mCheckFiles.size()));
    if (mRun)
        mRun->allowUpTo(mIndex);
}

void UpdateMediaWinCon::completeCheckIfDone()
{
    // Complete once every result is in, and the list of the trees.
    if (mChecking && mListingReady && mDoneIndex == mCheckFiles.size()) {
        // Reached from the last result or from the finished walk, whichever comes later. Both
        // lists are announced before the summary and the report to the distributor, so all of them
        // describe the same state.
        mUpdatedFiles.announce();
        mDeleteFiles.announce();
        updateDownloadSummary();
        distributor->sendUpToDate(mUpdatedFiles.records().isEmpty() && mDeleteFiles.paths().isEmpty());
        // mDone is what the sequencer polls, and cancelAll() leaves it set. mChecking is cleared
        // first so that the teardown does not treat this finished check as a cancelled one.
        mDone = true;
        mChecking = false;
        cancelAll();
        Q_EMIT checkCompleted();
    }
}

void UpdateMediaWinCon::startListing(const QString &mediaDir, const QString &markerDir)
{
    // Copied on the calling thread, so the walk carries the number of the check that asked for it
    // even if the counter moves on meanwhile.
    const uint64_t generation = mCheckGeneration;
    // A walk of an earlier check still going on ends first (the future waits for it).
    mListing = std::async(std::launch::async, [this, generation, mediaDir, markerDir] {
        auto paths = std::make_unique<PathList>();
        const QList<ListedEntry> media = DeepListing(mediaDir);
        const QList<ListedEntry> markers = DeepListing(markerDir);
        ListVisibleFiles(mediaDir, media, markerDir, markers, *paths);
        {
            // The list and its number are stored under one lock, so the reader cannot pair a list
            // with the number of another walk.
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
        // The lock covers only the handover; the pruning below works on a list that no other
        // thread can reach.
        std::lock_guard<std::mutex> lock(mResultsMutex);
        paths = std::move(mListed);
        generation = mListedGeneration;
    }
    // The list of a check that is over is dropped.
    if (!paths || generation != mCheckGeneration || !mChecking)
        return;
    PathList &list = mDeleteFiles.paths();
    list = std::move(*paths);
    // The pointers refer to strings inside mPendingRemovals, which must stay unchanged until
    // removeEach() has returned. That is why it is cleared afterwards.
    std::vector<const QString *> pending;
    pending.reserve(mPendingRemovals.size());
    for (const QString &path : mPendingRemovals)
        pending.push_back(&path);
    list.removeEach(pending.data(), pending.size());
    mPendingRemovals.clear();
    mListingReady = true;
    Log("end removing dirs from deleteFiles");
    // When every record was checked before the walk ended, no further result will arrive, and this
    // call is the one that completes the check.
    completeCheckIfDone();
}

void UpdateMediaWinCon::drainCheckerResults()
{
    // A wake-up can still be queued when its check has ended; it then finds nothing to do.
    if (!mRun || !mChecking)
        return;
    // One batch: every result finished since the last one, in the order they were finished.
    const std::shared_ptr<MediaCheckRun> run = mRun;
    // The local copy of the run keeps it alive during the loop and lets the tests below notice
    // that another run has taken its place.
    std::vector<MediaCheckRun::Result> results = run->takeResults();
    // The batch's paths leave the list of the trees together (a record's files are never obsolete).
    const bool removeTogether = mListingReady && !mDeleteFiles.paths().isEmpty();
    // Removing the paths in one call spares a separate pass over the list for each of them. If the
    // walk is unfinished this is skipped, and takeInResult() parks the paths one by one.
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
        // After the first 64 results the limit is 64 + 1024 = 1088. The maximum keeps it from
        // falling below what was already handed out. Returning without a completion test is right
        // here, because records not yet handed out cannot have results.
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
    // Once the checkers have taken the last record, the position equals the list size and must not
    // be used as an index. An unchanged position leaves the window alone.
    if (at < mCheckFiles.size() && at != mOldIndex) {
        mOldIndex = at;
        progressWinCon->label2()->setText(mCheckFiles[at]->fileName());
        progressWinCon->indicator()->setDoubleValue(double(at));
    }
}

// Recounts everything from the records, so it can be called after any change of ticks. A ticked
// record counts with its full media size even if only its marker file is missing;
// updateExpectedTime() later subtracts the same figure, which keeps the remainder consistent.
void UpdateMediaWinCon::updateDownloadSummary()
{
    mTotalDownloadBytes = 0;
    mTotalAvailableFiles = 0;
    mTotalDownloadFiles = 0;
    for (const MediaFileRepPtr &rep : mUpdatedFiles.records()) {
        ++mTotalAvailableFiles;
        if (rep->shouldDownload()) {
            ++mTotalDownloadFiles;
            mTotalDownloadBytes += double(rep->fileSize());
        }
    }
    mDownloadSummaryFld->setText(QString::asprintf("Files to be downloaded: %ld of %ld", long(mTotalDownloadFiles),
                                                   long(mTotalAvailableFiles)));
    mDownloadSizeFld->setText(QStringLiteral("Required space: ") + StringFromFileSize(mTotalDownloadBytes));
    showFreeSpace();
    mDeleteSummaryFld->setText(QString::asprintf("Files and/or directories to be removed: %ld",
                                                 long(mDeleteFiles.paths().count())));
}

// Ends whatever is going on and returns the window to rest; it also runs after a check or run that
// ended normally. It does not write the outcome, so callers that report a cancellation call
// endUpdateRecord() first.
void UpdateMediaWinCon::cancelAll()
{
    // Checkers that have not started do not run; one in the middle of a record finishes it.
    if (mRun)
        mRun->stop();
    mOpsQueue.clear();
    if (mChecking) {
        // The check is over: results still on their way count for nothing.
        mChecking = false;
        ++mCheckGeneration;
    }
    // Raised before the finder and the downloaders are cancelled, so an answer arriving during
    // those calls already belongs to an old run. Clearing each transfer's record below makes late
    // download reports fall through as well.
    ++mRunGeneration;
    if (urlFinder)
        urlFinder->cancel();
    if (downloader)
        downloader->cancel();
    for (Transfer &t : mTransfers) {
        if (t.own)
            t.own->cancel();
        t.rep.reset();
    }
    stopProgressTimer();
    progressWinCon->close();
    mDownloading = false;
    updateDownloadSummary();
    updateButtons();
}

// One timer serves both the check and the download run, with the poll function telling them apart.
// Starting it for one replaces the other.
void UpdateMediaWinCon::startProgressTimer(void (UpdateMediaWinCon::*poll)())
{
    stopProgressTimer();
    mProgressTimer = new Timer(this);
    mProgressTimer->setInterval(DeploymentSettings::toMillis(Deployment().progressPoll));
    connect(mProgressTimer, &Timer::timeout, this, poll);
    mProgressTimer->start();
}

void UpdateMediaWinCon::stopProgressTimer()
{
    if (!mProgressTimer)
        return;
    mProgressTimer->stop();
    // The timer may be stopped from within its own timeout, as the poll functions do, so deleting
    // it at once would destroy the sender in the middle of its signal.
    mProgressTimer->deleteLater();
    mProgressTimer = nullptr;
}

// ---- The download run ----

void UpdateMediaWinCon::start(QObject *sender)
{
    (void)sender;
    // 1.
    if (progressWinCon->isVisible())
        return;
    // 2. Rows of records finished before still leave first.
    mUpdatedFiles.flushRemovals();
    // The run takes the ticked records in the order in which the list is arranged, and records
    // filtered out of view are not among them.
    mDownloadFiles.clear();
    for (const MediaFileRepPtr &rep : arrangedRecords())
        if (rep->shouldDownload())
            mDownloadFiles.append(rep);
    mSpaceShortage.clear();
    // Without enough room the run is dropped as a whole. This branch also keeps the removal
    // further down from being reached.
    if (!mDownloadFiles.isEmpty() && !roomForRun()) {
        mDownloadFiles.clear();
    } else if (!mDownloadFiles.isEmpty()) {
        // 3.
        mExpectedTimeStr = QString();
        progressWinCon->showWith(QStringLiteral("Waiting for Media Server"), 0);
        // Set before any transfer starts, because the picking loop and the report handlers do
        // nothing while it is false.
        mDownloading = true;
        // The run's first record is selected at once.
        mLastSelectMs = -1;
        startProgressTimer(&UpdateMediaWinCon::checkDownloadOps);
        mIndex = 0;
        mTotalBytesDownLoaded = 0;
        mStartMs = ClockNowMs();
        setUpTransfers();
        for (Transfer &t : mTransfers)
            t.rep.reset();
        openUpdateRecord();
        mRunTotalBytes = 0;
        mRunFiles = 0;
        mRunFilesDone = 0;
        // Records of size 0 are skipped when transfers pick their work, so they must not be
        // counted as files either: of five records with one empty, the progress line runs to 4.
        for (const MediaFileRepPtr &rep : mDownloadFiles) {
            mRunTotalBytes += double(rep->fileSize());
            mRunFiles += rep->fileSize() > 0 ? 1 : 0;
        }
        showRunProgress();
        // A new number before the first pick shuts out timers and address answers left over from
        // an earlier run.
        ++mRunGeneration;
        downloadMarkerFile();
    } else if (mUpdatedFiles.records().isEmpty()) {
        // 4.
        openUpdateRecord();
        // Removal without a download run happens only when the list holds no records at all.
        // Records that are merely unticked leave the disk untouched.
        removeObsoleteFiles();
    }
    // 5.
    updateButtons();
}

// Forwards one extra transfer's reports to the window with the transfer's number; the first transfer
// reports to the window itself.
class UpdateMediaWinCon::TransferDelegate : public DownloaderDelegate
{
public:
    // The window pointer is borrowed. The window's own transfer list holds the delegate, so the
    // window outlives it.
    TransferDelegate(UpdateMediaWinCon *window, size_t transfer) : mWindow(window), mTransfer(transfer) {}
    void downloadStarted(uint64_t ref) override { mWindow->transferStarted(mTransfer, ref); }
    void dataReceived(uint64_t ref) override { mWindow->transferData(mTransfer, ref); }
    void downloadComplete(uint64_t ref) override { mWindow->transferComplete(mTransfer, ref); }
    void downloadFailed(uint64_t ref) override { mWindow->transferFailed(mTransfer, ref); }

private:
    UpdateMediaWinCon *mWindow;
    size_t mTransfer;
};

void UpdateMediaWinCon::setUpTransfers()
{
    const size_t count = size_t(std::clamp(Deployment().parallelTransfers, 1, 8));
    // Transfers are kept from run to run while their number and the process-wide downloader stay
    // the same. A configured 0 gives one transfer and 20 gives eight.
    if (mTransfers.size() == count && (mTransfers.empty() || mTransfers[0].downloader == downloader))
        return;
    mTransfers.clear();
    mTransfers.resize(count);
    // The first transfer is the process-wide downloader; the others have their own, with their own
    // connections to the media server.
    mTransfers[0].downloader = downloader;
    for (size_t k = 1; k < count; ++k) {
        mTransfers[k].own = std::make_unique<Downloader>(false);
        // The extra transfers copy the timeout of the first when they are created; without a first
        // downloader they use 30 seconds.
        mTransfers[k].own->setTimeoutMs(downloader ? downloader->timeoutMs() : 30000);
        mTransfers[k].downloader = mTransfers[k].own.get();
        mTransfers[k].delegate = std::make_unique<TransferDelegate>(this, k);
    }
}

DownloaderDelegate *UpdateMediaWinCon::delegateOf(size_t k)
{
    return k == 0 ? static_cast<DownloaderDelegate *>(this) : mTransfers[k].delegate.get();
}

// A transfer counts as busy while it holds a record, which includes waiting for an address before
// any download has begun.
bool UpdateMediaWinCon::transfersBusy() const
{
    for (const Transfer &t : mTransfers)
        if (t.rep)
            return true;
    return false;
}

// True only if at least one transfer holds a record and each one that does is waiting after an
// unreachable failure. A single transfer that still moves, or waits for another cause, makes it
// false, and so does a run with all transfers idle.
bool UpdateMediaWinCon::transfersWaitOnUnreachable() const
{
    bool waiting = false;
    for (const Transfer &t : mTransfers) {
        if (!t.rep)
            continue;
        if (!t.downloader->isWaiting() || !IsUnreachableFailure(t.downloader->lastFailure().cause))
            return false;
        waiting = true;
    }
    return waiting;
}

QList<UpdateMediaWinCon::InFlight> UpdateMediaWinCon::inFlight() const
{
    QList<InFlight> list;
    if (!mDownloading)
        return list;
    for (const Transfer &t : mTransfers)
        if (t.rep && t.downloader)
            list.append({t.rep, t.downloader});
    return list;
}

// Counts media files only, which carry ref 1. The totals are made of media sizes, so adding the
// bytes of marker files would push progress beyond what the totals contain.
double UpdateMediaWinCon::bytesInFlight() const
{
    double bytes = 0;
    for (const InFlight &f : inFlight())
        if (f.downloader->ref() == 1 && f.downloader->connection())
            bytes += double(f.downloader->currentLength());
    return bytes;
}

QString UpdateMediaWinCon::namesInFlight() const
{
    QStringList names;
    for (const InFlight &f : inFlight())
        names.append(f.rep->fileName());
    return names.join(QStringLiteral(", "));
}

// Transfer k must hold a record, as it is used without a test. With one transfer the position is
// its index plus one, so index 2 shows as 3; with several, mIndex already counts the records
// handed out.
void UpdateMediaWinCon::showRecordProgress(size_t k)
{
    const MediaFileRep &rep = *mTransfers[k].rep;
    // One transfer: its file and its position; several: the files in flight and how many have started.
    const bool one = mTransfers.size() == 1;
    progressWinCon->label()->setText(QStringLiteral("Downloading ") + (one ? rep.fileName() : namesInFlight()));
    progressWinCon->label2()->setText(QString::asprintf("%d of %ld files, remaining ",
                                                        int(one ? mTransfers[k].index + 1 : mIndex),
                                                        long(mDownloadFiles.size()))
                                      + StringFromFileSize(mTotalDownloadBytes));
    // The bar starts from nothing for each file, and transferStarted() gives it the length later.
    if (one) {
        progressWinCon->setMaxValue(0);
        progressWinCon->indicator()->setDoubleValue(0);
    }
}

// The path follows the directory layout on the server: system directory name, language, then the
// record's relative path. The server address is joined without a separator, so it has to end with
// a slash. Passing the four values in one arg() call keeps a percent sign in a file name from
// being taken for a placeholder.
QString UpdateMediaWinCon::markerFileURL(const MediaFileRep &rep) const
{
    const QString system = QFileInfo(systemConfig->systemDir()).fileName();
    return distributor->mediaServerURL()
        + QStringLiteral("%1/%2/Databases/MarkerFiles/%3/%4")
              .arg(system, systemConfig->languageAbbrev(), rep.relPath(), rep.fileName() + QLatin1String(".xml"));
}

QString UpdateMediaWinCon::mediaFileURL(const MediaFileRep &rep) const
{
    const QString system = QFileInfo(systemConfig->systemDir()).fileName();
    return distributor->mediaServerURL()
        + QStringLiteral("%1/%2/Media/%3/%4")
              .arg(system, systemConfig->languageAbbrev(), rep.relPath(),
                   AppendPathExtension(rep.fileName(), rep.suffix()));
}

// The dispatcher of the run, despite its name: it gives work to idle transfers and notices the
// end. It is called at the start and again after each finished record. The run is over only when
// no records are left and no transfer is busy, since with several transfers the last pick is not
// the last to finish.
void UpdateMediaWinCon::downloadMarkerFile()
{
    // 1.
    if (progressWinCon->cancelled()) {
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
        cancelAll();
        return;
    }
    // Every idle transfer takes the next record that has something to fetch, in the run's order.
    for (size_t k = 0; k < mTransfers.size() && mDownloading; ++k) {
        Transfer &t = mTransfers[k];
        if (t.rep)
            continue;
        // 2.
        while (mIndex < mDownloadFiles.size() && mDownloadFiles[mIndex]->fileSize() == 0)
            ++mIndex;
        if (mIndex >= mDownloadFiles.size())
            break;
        t.rep = mDownloadFiles[mIndex];
        // The index is kept for the display and mIndex moves on at once, so the next idle transfer
        // cannot take the same record.
        t.index = mIndex++;
        t.failed = false;
        t.failure.clear();
        t.failureCause = DownloadFailure::None;
        t.bytes = 0;
        // 4.
        if (t.rep->shouldDownloadMarkerFile()) {
            showRecordProgress(k);
            selectAndMakeVisible(t.rep.get());
            const MediaFileRepPtr rep = t.rep;
            // Ref 0 marks a marker file and 1 a media file; the report handlers tell the two
            // stages of a record apart by it. The local pointer keeps the record alive during the
            // call even if the transfer is reset meanwhile.
            t.downloader->download(markerFileURL(*rep), rep->fileName() + QLatin1String(".xml"),
                                   AppendPathComponent(systemConfig->markerFilesDir(), rep->relPath()), delegateOf(k), 0);
        } else {
            // 5.
            downloadMediaFile(k);
        }
    }
    // 3.
    if (mDownloading && mIndex >= mDownloadFiles.size() && !transfersBusy())
        endOfRun();
}

void UpdateMediaWinCon::downloadMediaFile() { downloadMediaFile(0); }

// Second stage of a record, entered directly if its marker file is present or else after the
// marker download has ended, successfully or not. It settles where the media file comes from and
// may return before a download has begun, leaving the transfer busy until the address arrives.
void UpdateMediaWinCon::downloadMediaFile(size_t k)
{
    // 1.
    if (progressWinCon->cancelled()) {
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
        cancelAll();
        return;
    }
    const MediaFileRepPtr rep = k < mTransfers.size() ? mTransfers[k].rep : MediaFileRepPtr();
    if (!rep)
        return;
    // 2.
    showRecordProgress(k);
    // 3.
    rep->loadMarkers();
    // Read only after the markers were loaded, since the marker file may have arrived a moment
    // ago. It can be null, and the media server is then used.
    const MarkerFileRep *marker = rep->markerFileRep();
    const bool useJW = marker && marker->useJW();
    // 5. The label follows the marker file alone, also when the address falls back.
    progressWinCon->sourceLbl()->setText(useJW ? QStringLiteral("from ") + Deployment().publisherSiteName
                                                      : QStringLiteral("from volunteer server"));
    // 4. The publisher's answer comes later; the run goes on in its callback.
    if (useJW && urlFinder) {
        const uint64_t run = mRunGeneration;
        auto proceed = [this, rep, run, k](const QString &address) {
            // The answer may come after a cancel, or when the transfer has moved on to another
            // record. Comparing the run, the transfer and the record keeps an old address from
            // starting a download for the wrong file.
            if (run != mRunGeneration || !mDownloading || k >= mTransfers.size() || mTransfers[k].rep != rep)
                return;
            startMediaDownload(k, address);
        };
        if (rep->type() == MediaFileRep::BibleChapter) {
            // The part of the name before the first underscore goes into the query: abc_01_02
            // gives abc, and a name without an underscore is used whole.
            const QStringList parts = rep->fileName().split(QLatin1Char('_'));
            urlFinder->urlForBibleBook(rep->bibleBook(), rep->bibleChapter(), parts.value(0), this, proceed);
            return;
        }
        // Without a publication ID there is nothing to ask for, and the code falls through to the
        // media server.
        if (!marker->pubID().isNull()) {
            urlFinder->urlForFileName(marker->branchFileName(), marker->pubID(), marker->issue(), this, proceed);
            return;
        }
    }
    startMediaDownload(k, QString());
}

void UpdateMediaWinCon::startMediaDownload(size_t k, const QString &address)
{
    // 6, 7.
    const MediaFileRepPtr rep = mTransfers[k].rep;
    // Only a null address selects the media server; an empty string that is not null would be used
    // as it is.
    const QString url = address.isNull() ? mediaFileURL(*rep) : address;
    selectAndMakeVisible(rep.get());
    // The record lists the media file's size: a body of any other size is not the file.
    mTransfers[k].downloader->download(url, AppendPathExtension(rep->fileName(), rep->suffix()),
                                       AppendPathComponent(systemConfig->mediaDir(), rep->relPath()), delegateOf(k), 1,
                                       int64_t(std::min<uint64_t>(rep->fileSize(), INT64_MAX)));
}

// The window itself is the delegate of the first transfer, so its reports enter the shared
// handlers with number 0.
void UpdateMediaWinCon::downloadStarted(uint64_t ref) { transferStarted(0, ref); }
void UpdateMediaWinCon::dataReceived(uint64_t ref) { transferData(0, ref); }
void UpdateMediaWinCon::downloadComplete(uint64_t ref) { transferComplete(0, ref); }
void UpdateMediaWinCon::downloadFailed(uint64_t ref) { transferFailed(0, ref); }

void UpdateMediaWinCon::transferStarted(size_t k, uint64_t ref)
{
    (void)ref;
    // With several transfers one file's length would be wrong for the shared bar; transferData()
    // sets the sum instead.
    if (mTransfers.size() == 1)
        progressWinCon->setMaxValue(double(mTransfers[k].downloader->expectedLength()));
}

void UpdateMediaWinCon::transferData(size_t k, uint64_t ref)
{
    (void)ref;
    ProgressIndicator *indicator = progressWinCon->indicator();
    if (mTransfers.size() == 1) {
        const Downloader *d = mTransfers[k].downloader;
        QString text = QString::asprintf("%d of %ld files, remaining ", int(mTransfers[k].index + 1),
                                         long(mDownloadFiles.size()))
            + StringFromFileSize(mTotalDownloadBytes - double(d->currentLength()));
        if (!mExpectedTimeStr.isNull())
            text += QStringLiteral(", ") + mExpectedTimeStr;
        progressWinCon->label2()->setText(text);
        if (indicator->maxValue() != double(d->expectedLength()))
            indicator->setMaxValue(double(d->expectedLength()));
        indicator->setDoubleValue(double(d->currentLength()));
    } else {
        // Several files at once: the file bar counts the files in flight together.
        double expected = 0, current = 0;
        // Marker files take part in these two sums, unlike in bytesInFlight(), because this bar
        // shows what is being received now and not the progress of the run.
        for (const InFlight &f : inFlight()) {
            expected += double(f.downloader->expectedLength());
            current += double(f.downloader->currentLength());
        }
        QString text = QString::asprintf("%d of %ld files, remaining ", int(mIndex), long(mDownloadFiles.size()))
            + StringFromFileSize(mTotalDownloadBytes - bytesInFlight());
        if (!mExpectedTimeStr.isNull())
            text += QStringLiteral(", ") + mExpectedTimeStr;
        progressWinCon->label2()->setText(text);
        progressWinCon->setMaxValue(expected > 0 ? expected : 0);
        // Capping the received bytes at the expected ones keeps the bar from passing its end.
        indicator->setDoubleValue(std::min(current, expected));
    }
    showRunProgress();
}

namespace {
// The record's date on the file, to the nanosecond the file system keeps; the access time stays.
bool SetModificationDate(const QString &path, const QDateTime &date)
{
    // An invalid date leaves the file with the time it was written.
    if (!date.isValid())
        return false;
    const qint64 ms = date.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // The nanoseconds must not be negative, so times before 1970 round down to the earlier second.
    // For -1500 ms the division gives -2 seconds, and the remaining 500 ms become 500000000 ns.
    times[1].tv_sec = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    times[1].tv_nsec = long((ms - qint64(times[1].tv_sec) * 1000) * 1000000);
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
}

void UpdateMediaWinCon::transferComplete(size_t k, uint64_t ref)
{
    // A report can arrive after cancelAll() has released the record, and there is then nothing
    // left to finish.
    if (k >= mTransfers.size() || !mTransfers[k].rep || !mDownloading)
        return;
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    if (ref == 1) {
        // The result is not looked at, so a date that cannot be set does not make the download
        // count as failed.
        SetModificationDate(rep->fullPath(), rep->modificationDate());
        rep->setShouldDownloadMediaFile(false);
        t.bytes += t.downloader->currentLength();
        finishRecord(k);
    } else if (ref == 0) {
        rep->setShouldDownloadMarkerFile(false);
        // The length is added before the same downloader is given the media file, because after
        // that it would describe the new download. In the end t.bytes holds the sum of both files.
        t.bytes += t.downloader->currentLength();
        if (rep->shouldDownloadMediaFile())
            downloadMediaFile(k);
        else
            finishRecord(k);
    }
}

void UpdateMediaWinCon::transferFailed(size_t k, uint64_t ref)
{
    if (k >= mTransfers.size() || !mTransfers[k].rep || !mDownloading)
        return;
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    // The flag is cleared after a failure too, because this run does not try the file again. The
    // failure itself is kept in the transfer until finishRecord() has reported it.
    if (ref == 1) {
        rep->setShouldDownloadMediaFile(false);
        t.failed = true;
        t.failure = t.downloader->failureReason();
        t.failureCause = t.downloader->lastFailure().cause;
        finishRecord(k);
    } else if (ref == 0) {
        // A missing marker file does not stop the media file from being fetched. The record still
        // ends as failed even if that succeeds, because t.failed stays set; if both fail, the
        // later reason replaces the first.
        rep->setShouldDownloadMarkerFile(false);
        t.failed = true;
        t.failure = t.downloader->failureReason();
        t.failureCause = t.downloader->lastFailure().cause;
        if (rep->shouldDownloadMediaFile())
            downloadMediaFile(k);
        else
            finishRecord(k);
    }
}

void UpdateMediaWinCon::finishRecord(size_t k)
{
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    // The failure and the byte count must be used before the transfer is reset below, since
    // clearing t.rep makes it free for the next record. The local pointer keeps the record alive
    // after it has left the model and the transfer.
    updateExpectedTime(rep->fileSize());
    recordFinishedFile(rep, t.failed, t.failure, t.bytes);
    if (t.failed)
        ++(IsUnreachableFailure(t.failureCause) ? mFailedUnreachable : mFailedOther);
    // A record whose download failed stays listed, so the run ends with a new check that finds it.
    if (!t.failed)
        mUpdatedFiles.removeRecord(rep.get());
    t.rep.reset();
    t.failed = false;
    t.failure.clear();
    t.failureCause = DownloadFailure::None;
    t.bytes = 0;
    ++mRunFilesDone;
    // Ticks changed during a run cause a recount, so the number can already be 0 when a record
    // finishes.
    if (mTotalDownloadFiles > 0)
        --mTotalDownloadFiles;
    updateRemainingFiles();
    showRunProgress();
    const uint64_t run = mRunGeneration;
    // The next pick waits for the event loop, so the downloader has returned from its report
    // before it is used again, and a long run does not nest its calls. The run number makes the
    // timer harmless if the run has ended by then.
    QTimer::singleShot(0, this, [this, run] {
        if (run == mRunGeneration && mDownloading)
            downloadMarkerFile();
    });
}

// Seconds are cut off, not rounded: 93784 seconds give 1 days 2 hrs 3 mins, and 59 seconds give 0
// mins.
QString UpdateMediaWinCon::ExpectedTimeString(int64_t s)
{
    const long days = long(s / 86400);
    const long hours = long((s % 86400) / 3600);
    const long minutes = long((s % 3600) / 60);
    if (days != 0)
        return QString::asprintf("%ld days %ld hrs %ld mins", days, hours, minutes);
    if (hours != 0)
        return QString::asprintf("%ld hrs %ld mins", hours, minutes);
    return QString::asprintf("%ld mins", minutes);
}

void UpdateMediaWinCon::updateExpectedTime(uint64_t bytes)
{
    // A failed record is moved from remaining to done as well, with its full size. The estimate
    // thus covers work still ahead, not bytes that really arrived.
    mTotalDownloadBytes -= double(bytes);
    mTotalBytesDownLoaded += double(bytes);
    const int64_t seconds
        = ExpectedSeconds(mTotalDownloadBytes, mTotalBytesDownLoaded, mStartMs < 0 ? 0 : ClockNowMs() - mStartMs);
    mExpectedTimeStr = seconds < 0 ? QString() : ExpectedTimeString(seconds);
}

int64_t UpdateMediaWinCon::ExpectedSeconds(double remainingBytes, double doneBytes, qint64 elapsedMs)
{
    const double seconds = double(elapsedMs) / 1e3;
    // For example, 50000000 bytes in 10000 ms make 5000000 bytes a second, so 300000000 remaining
    // bytes take 60 seconds. No elapsed time gives a rate of 0 and therefore no estimate.
    const double rate = seconds > 0 ? doneBytes / seconds : 0;
    // Less than a byte a second since the start gives no estimate rather than a division by zero.
    if (!(rate >= 1) || rate > 1.8e19)
        return -1;
    // The limits tested above keep this conversion in range and the divisor at 1 or more.
    const uint64_t r = uint64_t(rate);
    const double remaining = remainingBytes > 0 ? remainingBytes : 0;
    return int64_t(remaining / double(r));
}

// Shows the running totals as they are. A recount from the records would include failed ones
// again, because they stay listed.
void UpdateMediaWinCon::updateRemainingFiles()
{
    mDownloadSummaryFld->setText(QString::asprintf("Files to be downloaded: %ld of %ld", long(mTotalDownloadFiles),
                                                   long(mTotalAvailableFiles)));
    mDownloadSizeFld->setText(QStringLiteral("Required space: ") + StringFromFileSize(mTotalDownloadBytes));
    showFreeSpace();
}

void UpdateMediaWinCon::showRunProgress()
{
    if (!mDownloading)
        return;
    // Finished records count whole; the media file in transfer with what it has so far.
    double done = mTotalBytesDownLoaded + bytesInFlight();
    // Capped so that neither the bar nor the time left can go past the end.
    done = std::min(done, mRunTotalBytes);
    QString text = QStringLiteral("%1 of %2 files done, %3 of %4")
                       .arg(mRunFilesDone)
                       .arg(mRunFiles)
                       .arg(StringFromFileSize(done), StringFromFileSize(mRunTotalBytes));
    const double seconds = mStartMs < 0 ? 0 : double(ClockNowMs() - mStartMs) / 1e3;
    // The first half second shows no rate, as so short a span would make it jump. Later, 300 MB of
    // 900 MB done after 300 seconds give 1 MB/s, and the other 600 MB are shown as 10 mins left.
    const double rate = seconds > 0.5 ? done / seconds : 0;
    if (rate >= 1) {
        text += QStringLiteral(", ") + StringFromFileSize(rate) + QStringLiteral("/s, ")
            + ExpectedTimeString(int64_t((mRunTotalBytes - done) / rate)) + QStringLiteral(" left");
    }
    progressWinCon->overallLabel()->setText(text);
    ProgressIndicator *overall = progressWinCon->overallIndicator();
    overall->setMaxValue(mRunTotalBytes);
    overall->setDoubleValue(done);
}

void UpdateMediaWinCon::checkDownloadOps()
{
    // Polling notices a cancel even while no transfer reports anything, for instance when they
    // wait for a server.
    if (progressWinCon->cancelled()) {
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
        cancelAll();
        return;
    }
    // Only the polling stops here. The call queued by the last finishRecord() ends the run.
    if (mIndex >= mDownloadFiles.size() && !transfersBusy())
        stopProgressTimer();
}

void UpdateMediaWinCon::endOfRun()
{
    // Records remain if a download failed or if some were left unticked. Obsolete files then stay
    // on disk, and the confirming check builds both lists anew.
    if (!mUpdatedFiles.records().isEmpty()) {
        mDownloading = false;
        updateButtons();
        cancelAll();
        Q_EMIT runEnded();
        scheduleCheck();
        return;
    }
    removeObsoleteFiles();
}

void UpdateMediaWinCon::scheduleCheck()
{
    // The update that follows a run or a removal confirms its result; it never starts a run by itself.
    mConfirmScheduled = true;
    // Deferred so that the handlers of the ended run return first. The second teardown stops
    // anything that began in between, before the sequencer starts over.
    QTimer::singleShot(0, this, [this] {
        mConfirmScheduled = false;
        cancelAll();
        if (mediaMgr)
            mediaMgr->startConfirming();
    });
}

// ---- Removal of obsolete files ----

void UpdateMediaWinCon::removeObsoleteFiles()
{
    // 1.
    if (!mDeleteFiles.paths().isEmpty()) {
        // 2.
        Log("removeObsoleteFiles start");
        const QString mediaDir = systemConfig->mediaDir();
        const QString markerDir = systemConfig->markerFilesDir();
        // 3. The extension alone decides the root.
        for (const QString &entry : mDeleteFiles.paths().toStringList()) {
            const QString root = PathExtension(entry) == QLatin1String("xml") ? markerDir : mediaDir;
            const QString full = AppendPathComponent(root, entry);
            Log("deleteFilesNotInDatabase: Removing file: %s", qUtf8Printable(full));
            // With an error code the call reports file system errors without throwing, so one
            // stubborn entry does not keep the rest from being processed.
            std::error_code ec;
            if (std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(full).toStdString()), ec) > 0)
                mRecord.addRemoved(entry);
        }
        // 4. One level of empty directories per sweep; the listing is taken once, before any removal.
        const QList<ListedEntry> listing = DeepListing(mediaDir);
        bool uncertainLogged = false;
        for (const ListedEntry &e : listing) {
            // For a/b/c with c empty, this sweep removes c only. The listing still counts c below
            // b, so b becomes a candidate in a later sweep. Links are passed over, even those that
            // lead to directories.
            if (!e.isDir || e.isSymlink || !(e.descendants == 0 || e.onlyDSStore))
                continue;
            // What was not listed may hold catalogued files: such a directory only looks empty.
            if (!e.complete) {
                if (!uncertainLogged)
                    Log("removeObsoleteFiles: not sweeping %s, not listed to its end",
                        qUtf8Printable(AppendPathComponent(mediaDir, e.path)));
                uncertainLogged = true;
                continue;
            }
            const QString full = AppendPathComponent(mediaDir, e.path);
            // The listing may be outdated by now. lstat() does not follow links, so a directory
            // that has since been replaced by a link fails the test and is kept.
            struct stat st;
            if (::lstat(QFile::encodeName(full).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            Log("deleteFilesNotInDatabase: Removing directory: %s", qUtf8Printable(full));
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(full).toStdString()), ec);
        }
        // 5.
        mDeleteFiles.paths().clear();
        // The list is emptied whatever happened to the single entries; the check scheduled below
        // walks the trees again and lists what is still there.
        mDeleteFiles.announce();
        Log("removeObsoleteFiles end");
    }
    // 6.
    mDownloading = false;
    updateButtons();
    cancelAll();
    Q_EMIT runEnded();
    scheduleCheck();
}

// ---- The controls ----

void UpdateMediaWinCon::check()
{
    // A busy library is claimed on the spot if possible. Only when that fails does the window
    // wait, and the check then starts from the timer.
    if (systemConfig && systemConfig->libraryBusy() && !systemConfig->claimLibrary()) {
        waitForLibrary();
        return;
    }
    cancelAll();
    if (mediaMgr)
        mediaMgr->start();
}

void UpdateMediaWinCon::checkAll()
{
    // The records are changed directly and not through setData(), which would signal each row and
    // recount the totals each time. One refresh and one recount follow for all of them.
    for (const MediaFileRepPtr &rep : mUpdatedFiles.records())
        rep->setShouldDownload(true);
    mUpdatedFiles.refreshRows();
    updateDownloadSummary();
}

void UpdateMediaWinCon::uncheckAll()
{
    for (const MediaFileRepPtr &rep : mUpdatedFiles.records())
        rep->setShouldDownload(false);
    mUpdatedFiles.refreshRows();
    updateDownloadSummary();
}

namespace {
MediaFileRepList SelectedRecords(QItemSelectionModel *selection, QAbstractProxyModel *proxy,
                                 const UpdatedFilesModel &model)
{
    MediaFileRepList records;
    // The selection speaks of rows as the view arranges them: with a proxy, row 0 on screen may be
    // row 7 of the model. Indexes are therefore mapped back before the record is fetched.
    for (const QModelIndex &index : selection->selectedRows()) {
        const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
        if (MediaFileRepPtr rep = model.recordAt(source.row()))
            records.append(rep);
    }
    return records;
}
}

void UpdateMediaWinCon::checkSelected()
{
    for (const MediaFileRepPtr &rep : SelectedRecords(mSelection, mArranged, mUpdatedFiles))
        rep->setShouldDownload(true);
    mUpdatedFiles.refreshRows();
    updateDownloadSummary();
}

void UpdateMediaWinCon::uncheckSelected()
{
    for (const MediaFileRepPtr &rep : SelectedRecords(mSelection, mArranged, mUpdatedFiles))
        rep->setShouldDownload(false);
    mUpdatedFiles.refreshRows();
    updateDownloadSummary();
}

void UpdateMediaWinCon::changeShouldDownload() { updateDownloadSummary(); }

void UpdateMediaWinCon::changeAutoStart()
{
    if (!prefs)
        return;
    prefs->setAutoStart(mAutoStartBtn->state());
    prefs->touch();
}

void UpdateMediaWinCon::windowDidLoad()
{
    // The stored state is set before the signal is connected, so loading it is not written back as
    // a change by the user.
    mAutoStartBtn->setState(prefs && prefs->autoStart());
    // The check box reports the user's switching as the action.
    connect(mAutoStartBtn, &Button::stateChanged, this, [this](bool) { changeAutoStart(); });
}

void UpdateMediaWinCon::windowWillClose()
{
    // A check or run ends with the window; the sequencer's own steps go on.
    if (mChecking || mDownloading)
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
    // This clears both flags tested above, so the outcome had to be recorded first. The lists are
    // emptied only after the work that uses them has stopped.
    cancelAll();
    mDownloadFiles.clear();
    mUpdatedFiles.clear();
    mUpdatedFiles.announce();
    mDeleteFiles.paths().clear();
    mDeleteFiles.announce();
}

void UpdateMediaWinCon::waitForLibrary()
{
    if (!mLibraryWaitTimer) {
        mLibraryWaitTimer = new Timer(this);
        connect(mLibraryWaitTimer, &Timer::timeout, this, [this] {
            // If the library is no longer marked busy, the claim was settled elsewhere, and the
            // timer stops without starting a check of its own.
            if (!systemConfig || !systemConfig->libraryBusy()) {
                mLibraryWaitTimer->stop();
                return;
            }
            if (systemConfig->claimLibrary()) {
                mLibraryWaitTimer->stop();
                // updateButtons() leaves this field alone when it has nothing to say, so the
                // notice about the other update must be removed here.
                mDownloadSourceFld->setText(QString());
                if (mediaMgr)
                    mediaMgr->start();
            }
            updateButtons();
        });
    }
    // The lower limit of 10 ms keeps a very small setting from flooding the event loop. Calling
    // this again only restarts the interval, as the timer and its connection are made once.
    mLibraryWaitTimer->start(std::max(10, DeploymentSettings::toMillis(Deployment().lockRetry)));
    updateButtons();
}

void UpdateMediaWinCon::updateButtons()
{
    // The order sets the priority of the notices: a busy library hides a hold, and a hold hides
    // the server name. A busy library also disables both buttons, whatever the sequencer allows.
    const bool libraryBusy = systemConfig && systemConfig->libraryBusy();
    // 1. Otherwise the field keeps its text.
    if (libraryBusy)
        mDownloadSourceFld->setText(QStringLiteral("Another update of this library is running (pid %1)")
                                        .arg(systemConfig->libraryBusyPid()));
    else if (distributor && distributor->status() == 1)
        mDownloadSourceFld->setText(QStringLiteral("Media Distribution is on hold, try again later"));
    else if (distributor && !distributor->mediaServerName().isNull())
        mDownloadSourceFld->setText(distributor->mediaServerName());
    // 2, 3.
    mCheckBtn->setEnabled(mediaMgr && mediaMgr->startEnabled() && !mDownloading && !libraryBusy);
    mStartBtn->setEnabled(mediaMgr && mediaMgr->readyForMediaDownload() && !mDownloading && !libraryBusy);
}

void UpdateMediaWinCon::setArrangedModel(QAbstractProxyModel *proxy)
{
    mArranged = proxy;
    // A selection refers to indexes of the model on display, so it is rebuilt for the new one and
    // the previous choice is lost. Pointers to the old selection model must not be kept. A null
    // proxy returns to the plain table.
    delete mSelection;
    mSelection = new QItemSelectionModel(proxy ? static_cast<QAbstractItemModel *>(proxy) : &mUpdatedFiles, this);
}

MediaFileRepList UpdateMediaWinCon::arrangedRecords() const
{
    // Without a proxy the shown order is the model's own.
    if (!mArranged)
        return mUpdatedFiles.shown();
    MediaFileRepList records;
    const int rows = mArranged->rowCount();
    records.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex source = mArranged->mapToSource(mArranged->index(row, 0));
        if (MediaFileRepPtr rep = mUpdatedFiles.recordAt(source.row()))
            records.append(rep);
    }
    return records;
}

void UpdateMediaWinCon::selectAndMakeVisible(const MediaFileRep *rep)
{
    // A record without a row, such as one already finished, cannot be selected.
    const MediaFileRepPtr record = mUpdatedFiles.recordAt(mUpdatedFiles.rowOf(rep));
    if (!record)
        return;
    const qint64 now = ClockNowMs();
    const qint64 interval = UpdatedFilesModel::kCoalesceMs;
    // Outside a run, for the first record of one, or after a pause long enough, the row is
    // selected at once. Faster changes are held back, and only the latest is kept in
    // mPendingSelection.
    if (!mDownloading || mLastSelectMs < 0 || now - mLastSelectMs >= interval) {
        showSelection(record);
        return;
    }
    mPendingSelection = record;
    if (!mSelectTimer) {
        mSelectTimer = new Timer(this);
        mSelectTimer->setSingleShot(true);
        connect(mSelectTimer, &Timer::timeout, this, [this] {
            const MediaFileRepPtr pending = std::move(mPendingSelection);
            // A selection still waiting when the run ends is dropped.
            if (pending && mDownloading)
                showSelection(pending);
        });
    }
    // The timer runs for the rest of the interval: if that were 100 ms and the last selection 40
    // ms ago, it would wait 60 ms. A timer already running is left alone, or steady requests would
    // postpone the selection forever.
    if (!mSelectTimer->isActive())
        mSelectTimer->start(int(interval - (now - mLastSelectMs)));
}

void UpdateMediaWinCon::showSelection(const MediaFileRepPtr &rep)
{
    mPendingSelection.reset();
    // Looked up again because the record may have left the list while its selection was waiting.
    const int row = mUpdatedFiles.rowOf(rep.get());
    if (row < 0)
        return;
    QModelIndex index = mUpdatedFiles.index(row, 0);
    if (mArranged)
        index = mArranged->mapFromSource(index);
    // A proxy that filters the record out gives an invalid index.
    if (!index.isValid())
        return;
    // Stamped only when a row is really selected, so a failed attempt does not delay the next one.
    mLastSelectMs = ClockNowMs();
    mSelection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Moves the current row without touching the selection just made.
    mSelection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    Q_EMIT makeVisibleRequested(index);
}
