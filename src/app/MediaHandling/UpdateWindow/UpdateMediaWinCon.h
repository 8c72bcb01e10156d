// The media update window's controller: the check of the library against the disk, the download run,
// the removal of obsolete files, and the window's controls. It keeps the window's state (texts, enabled
// flags, the two lists as item models); the desktop program attaches its widgets as a view.
#pragma once

#include "Clock.h"
#include "Downloader.h"
#include "LastUpdateRep.h"
#include "MediaCheckRun.h"
#include "MediaFileRep.h"
#include "MediaListModels.h"
#include "WindowController.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class ProgressIndicator;
class QAbstractProxyModel;

class UpdateMediaWinCon : public WindowController, public DownloaderDelegate
{
    Q_OBJECT
public:
    // Sets updateMediaWinCon; creates the queue (at most 2 checkers at a time) and the empty lists; shows
    // the window.
    UpdateMediaWinCon();
    ~UpdateMediaWinCon() override;

    // The check (sequencer, step 3).
    void checkUpdatedMediaFiles();
    // One checker's result on the main thread, or, with null, a request to start one more checker.
    void mediaFileCheckerDone(const MediaFileRepPtr &rep);
    // The check's progress poller.
    void checkMediaFileCheckerOps();
    void updateDownloadSummary();
    // Stops whatever the window is doing.
    void cancelAll();

    // The download run.
    void downloadMarkerFile();
    void downloadMediaFile();
    void updateExpectedTime(uint64_t bytes);
    void updateRemainingFiles();
    // The run's line and bar in the progress window: files and bytes done of the run's, rate, estimate.
    void showRunProgress();
    // showRunProgress now, or at the end of the interval when it was shown less than one ago.
    void showRunProgressSoon();
    void checkDownloadOps();
    void removeObsoleteFiles();

    // DownloaderDelegate; the ref tells a record's two files apart.
    static constexpr uint64_t kMarkerFileRef = 0;
    static constexpr uint64_t kMediaFileRef = 1;
    void downloadStarted(uint64_t ref) override;
    void dataReceived(uint64_t ref) override;
    void downloadComplete(uint64_t ref) override;
    void downloadFailed(uint64_t ref) override;

    // Actions (the sender is ignored).
    void check();
    void start(QObject *sender = nullptr);
    void checkAll();
    void uncheckAll();
    void checkSelected();
    void uncheckSelected();
    void changeShouldDownload();
    // The auto-start check box was switched: the preference follows its state.
    void changeAutoStart();
    // Refreshes the source field and the two buttons.
    void updateButtons();
    // Another update holds the library: the window says so and looks again now and then; once the
    // library is free it begins the update.
    void waitForLibrary();
    // Selects the record's row in the arranged list and asks the view to scroll to it; during a run at
    // most every kShowMs (each selection repaints rows), the latest record asked for winning.
    void selectAndMakeVisible(const MediaFileRep *rep);
    // During a run the selection and the run line follow at most this often.
    static constexpr int kShowMs = 50;

    // The record of the update: a fresh one for an update that the launch or the user began (a check
    // unless auto-start is on); one for a run started after the update came to rest (forRun: a run or a
    // removal begins, so the record is an update's); the end with its outcome, written to the support
    // directory beside the other kind's last record (nothing happens when no record is open).
    void beginUpdateRecord();
    void openUpdateRecord(bool forRun = false);
    void endUpdateRecord(LastUpdateRep::Outcome outcome, const QString &detail = QString());
    // The update has come to rest after its check: up to date, failed downloads or work left.
    void endUpdateAtRest();
    const LastUpdateRep &updateRecord() const { return mRecord; }
    // Why the record's last download in this update failed (the cause of its last attempt), or empty.
    QString failureReasonOf(const MediaFileRep *rep) const { return mFailureReasons.value(rep); }
    // Every record that failed in this update failed because the server could not be reached (and one did).
    bool failuresAllUnreachable() const { return mFailedUnreachable > 0 && mFailedOther == 0; }
    // The transfers in flight all wait to try again a server that could not be reached.
    bool transfersWaitOnUnreachable() const;
    // Records of the run that its time limit left unasked: not failures, they stay listed for the next run.
    int filesLeftForNextRun() const { return int(mLeftForNextRun.size()); }
    bool isLeftForNextRun(const MediaFileRep *rep) const { return mLeftForNextRun.contains(rep); }
    // "Last update: DATE — OUTCOME".
    TextField *lastUpdateFld() const { return mLastUpdateFld; }
    // What the installation still needs before it can update (a system type not chosen yet), else empty.
    TextField *setupFld() const { return mSetupFld; }
    // The library this window keeps: "Library: /srv/zelvo/KH (KH, ASL)".
    TextField *libraryFld() const { return mLibraryFld; }
    // How the update that just ended left the library, in plain words ("The library is up to date."); empty
    // while an update runs and before the first one of this run of the program has ended.
    TextField *outcomeFld() const { return mOutcomeFld; }
    // That text for an ended update; empty for an outcome the last-update line tells well enough.
    static QString OutcomeSentence(const LastUpdateRep &record);

    // The records in transfer during a run (as many as transfers/parallel), each with its downloader.
    struct InFlight
    {
        MediaFileRepPtr rep;
        const Downloader *downloader;
    };
    QList<InFlight> inFlight() const;
    // Bytes of the media files in transfer so far; their names, comma-separated.
    double bytesInFlight() const;
    QString namesInFlight() const;
    size_t transferCount() const { return mTransfers.size(); }

    // Bytes the records' downloads add to the library's volume: a file being replaced counts only its growth.
    static uint64_t BytesNeeded(const MediaFileRepList &records);
    // Free bytes of the volume that holds path (or its nearest existing parent); false when unknown.
    static bool FreeSpaceOf(const QString &path, uint64_t *bytes);
    // Why the last run did not start for want of room ("... needed, ... free"), or empty.
    QString spaceShortage() const { return mSpaceShortage; }
    TextField *freeSpaceFld() const { return mFreeSpaceFld; }

    // A mirror's failure of this cause (it cannot be reached or refuses the credential) leaves it out for the
    // rest of the update, said once; other failures send only that file elsewhere.
    void mirrorFailed(const DownloadFailureInfo &failure);
    // "The hall mirror HOST was left out: WHY", or empty while it is asked first (or there is none).
    QString mirrorLeftOutText() const { return mMirrorLeftOut; }

    // "Volunteer One", or "Volunteer One, through the hall mirror 192.168.1.10" with a mirror.
    static QString MediaSourceText(const QString &mediaServerName);
    // What the update waits for from the distribution server once a request has gone unanswered for a
    // while (the server's address, for how long, the next resend), after the time-out the cause the
    // command line gives, or that the server has not approved this installation; empty when it answers.
    QString distributionWaitText() const;
    // Beside the source field: moves while a request to the distribution server is unanswered, from
    // kDistributionBusyAfterMs after it was asked (a prompt answer never flashes it); still, and so not shown,
    // once the request is answered or given up.
    ProgressIndicator *distributionBusyIndicator() const { return mDistributionBusy; }
    static constexpr qint64 kDistributionBusyAfterMs = 500;

    // "1 days 2 hrs 3 mins", "2 hrs 3 mins" or "3 mins" for a number of seconds; "%1 s" under two minutes
    // (each unit a plural text of its own).
    static QString ExpectedTimeString(int64_t seconds);
    // "Files to be downloaded: 3 of 40", the counts in the language's form.
    static QString DownloadSummaryText(uint64_t chosen, uint64_t available);
    // The file line of the progress: "3 of 12 files, remaining 40.0 MiB" (the record's position and the
    // bytes still to fetch).
    QString remainingText(uint64_t position, double bytesLeft) const;
    // Seconds left for the remaining bytes at the run's average rate so far (bytes done over the
    // milliseconds since the start, truncated to whole bytes a second); -1 below a byte a second.
    static int64_t ExpectedSeconds(double remainingBytes, double doneBytes, qint64 elapsedMs);

    bool done() const { return mDone; }
    void setDone(bool done) { mDone = done; }
    const MediaFileRepList &updatedFiles() const { return mUpdatedFiles.records(); }
    const MediaFileRepList &downloadFiles() const { return mDownloadFiles; }
    QStringList deleteFiles() const { return mDeleteFiles.paths().toStringList(); }
    int deleteFilesCount() const { return mDeleteFiles.paths().count(); }
    QString expectedTimeStr() const { return mExpectedTimeStr; }
    bool isDownloading() const { return mDownloading; }
    bool isChecking() const { return mChecking; }
    // Records the current check has finished with.
    uint32_t checkedCount() const { return mDoneIndex; }
    // The record whose marker or media file is being fetched; null outside a run.
    MediaFileRepPtr downloadingRecord() const
    {
        return mDownloading && !mTransfers.empty() ? mTransfers[0].rep : MediaFileRepPtr();
    }

    // The hall mirror could not be reached or refused the credential (cause): the rest of this update
    // comes from the media server.

    // The bound lists: models that tables show.
    UpdatedFilesModel *updatedFilesModel() { return &mUpdatedFiles; }
    DeleteFilesModel *deleteFilesModel() { return &mDeleteFiles; }
    // The arranged order the user sees: a proxy over updatedFilesModel (a sort proxy in the desktop
    // program); null means the model's own order. The selection model follows it.
    void setArrangedModel(QAbstractProxyModel *proxy);
    QItemSelectionModel *selectionModel() { return mSelection; }
    // The chosen-or-not records in the arranged order.
    MediaFileRepList arrangedRecords() const;

    // The window's fields and buttons.
    TextField *downloadSourceFld() const { return mDownloadSourceFld; }
    TextField *downloadSummaryFld() const { return mDownloadSummaryFld; }
    TextField *downloadSizeFld() const { return mDownloadSizeFld; }
    TextField *deleteSummaryFld() const { return mDeleteSummaryFld; }
    Button *autoStartBtn() const { return mAutoStartBtn; }
    Button *checkBtn() const { return mCheckBtn; }
    Button *startBtn() const { return mStartBtn; }

    // Threads of the checkers' queue (at most 2).
    QThreadPool *opsQueue() { return &mOpsQueue; }

Q_SIGNALS:
    // The view is to scroll so that this row of the arranged model is visible.
    void makeVisibleRequested(const QModelIndex &arrangedIndex);
    // A check has completed (done became true).
    void checkCompleted();
    // A download run or removal has ended.
    void runEnded();
    // An update has ended and its record is written (updateRecord).
    void updateRecorded();
    // The mirror was left out for the rest of the update (mirrorLeftOutText says why).
    void mirrorLeftOut(const QString &text);
    // A record of the run has its files in place.
    void fileFetched(const MediaFileRepPtr &rep);
    // A record of the run ended without its files; cause is the transfer's reason (may be empty).
    void fileFailed(const MediaFileRepPtr &rep, const QString &cause);
    // The removal took away an obsolete entry (its path relative to its tree).
    void fileRemoved(const QString &relativePath);

private Q_SLOTS:
    // Hands the checkers' results, gathered by the worker threads, to mediaFileCheckerDone.
    void drainCheckerResults();
    // The walk of the two trees has finished: its list becomes deleteFiles.
    void listingFinished();

protected:
    // Reads the auto-start preference into its check box.
    void windowDidLoad() override;
    // The user closes the window: its work stops and its lists are cleared.
    void windowWillClose() override;

private:
    void showLibrary();
    void checkerDone(const MediaFileRepPtr &rep, const QString &mediaPath, const QString &markerPath);
    // Step 1 of a result: its paths off the removal list, the record listed when it needs a download.
    void takeInResult(const MediaFileRepPtr &rep, const QString &mediaPath, const QString &markerPath,
                      bool pathsRemoved = false);
    // Lets the checkers go on up to end records of the catalogue (mIndex follows).
    void handOutUpTo(uint32_t end);
    void startListing(const QString &mediaDir, const QString &markerDir);
    void completeCheckIfDone();
    void startProgressTimer(void (UpdateMediaWinCon::*poll)());
    void stopProgressTimer();
    // One of the records fetched at once: its downloader (the first is the process-wide one) and the
    // record it fetches, marker file first, then media file (null when idle).
    struct Transfer
    {
        Downloader *downloader = nullptr;
        std::unique_ptr<Downloader> own;
        std::unique_ptr<DownloaderDelegate> delegate;
        MediaFileRepPtr rep;
        uint32_t index = 0;     // the record's position in downloadFiles
        bool failed = false;    // a download of the record failed in this run
        QString failure;        // the reason of its last failed attempt
        DownloadFailure failureCause = DownloadFailure::None;
        uint64_t bytes = 0;     // bytes of its files fetched
        LastUpdateRep::Source source = LastUpdateRep::Source::MediaServer;   // of the download in flight
        LastUpdateRep::Source fetchedSource = LastUpdateRep::Source::MediaServer; // of its last file that came
    };
    class TransferDelegate;
    void setUpTransfers();
    DownloaderDelegate *delegateOf(size_t transfer);
    bool transfersBusy() const;
    void downloadMediaFile(size_t transfer);
    void showRecordProgress(size_t transfer);
    void startMediaDownload(size_t transfer, const QString &address);
    // The record's marker file from the mirror (with its digest) or the media server; its media file from
    // the mirror, else as the marker file says.
    void startMarkerDownload(size_t transfer, bool fromMirror);
    void downloadMediaFileFromMirror(size_t transfer);
    void downloadMediaFileElsewhere(size_t transfer);
    // The mirror is asked first while this update has not found it unreachable or refusing.
    bool mirrorUsable() const;
    // The first record from index on that has a media file to fetch (the list's size when none is left).
    qsizetype nextRecordToFetch(qsizetype from) const;
    // A file the mirror did not give goes to the media server; after a mirror that cannot be reached or
    // refuses the credential, the rest of the update leaves the mirror out.
    void mirrorMissed(size_t transfer);
    void transferStarted(size_t transfer, uint64_t ref);
    void transferData(size_t transfer, uint64_t ref);
    void transferComplete(size_t transfer, uint64_t ref);
    void transferFailed(size_t transfer, uint64_t ref);
    void finishRecord(size_t transfer);
    // Past the run's time limit (Downloader::runDeadline) no request goes out: the transfer's record, unless
    // it failed already, is left for the next run. True when so.
    bool leaveForNextRun(size_t transfer);
    static bool RunTimeIsUp();
    void endOfRun();
    void scheduleCheck();
    // False, with the alert and the record, when the chosen records do not fit on the library's volume.
    bool roomForRun();
    void showFreeSpace();
    void recordFinishedFile(const MediaFileRepPtr &rep, bool failed, const QString &reason, uint64_t bytes);
    // Below the base address of the media server, or of the mirror, which has the same tree.
    QString markerFileURL(const MediaFileRep &rep, const QString &base) const;
    QString mediaFileURL(const MediaFileRep &rep, const QString &base) const;
    QString markerFileURL(const MediaFileRep &rep) const;
    QString mediaFileURL(const MediaFileRep &rep) const;

    UpdatedFilesModel mUpdatedFiles;
    DeleteFilesModel mDeleteFiles;
    QPointer<QAbstractProxyModel> mArranged;
    QItemSelectionModel *mSelection = nullptr;
    void showSelection(const MediaFileRepPtr &rep);
    void showPendingSelection();
    // During a run, whether something shown at lastMs less than kShowMs ago waits:
    // then timer (made on first use) calls show once at the interval's end.
    bool deferredInRun(Timer *&timer, qint64 lastMs, void (UpdateMediaWinCon::*show)());
    Timer *mSelectTimer = nullptr;
    // Refreshes the source field every second while the distribution server is waited for.
    Timer *mDistributionWaitTimer = nullptr;
    ProgressIndicator *mDistributionBusy = nullptr;
    Timer *mDistributionBusyTimer = nullptr;   // when the busy indicator is due to move
    void showDistributionBusy();
    // The run line as bytes come: at most every kShowMs (a finished file shows at once).
    Timer *mRunProgressTimer = nullptr;
    qint64 mLastRunProgressMs = -1;
    MediaFileRepPtr mPendingSelection;
    qint64 mLastSelectMs = -1;
    // When a run last looked at the volume's free space (-1: not in this run).
    qint64 mLastFreeSpaceMs = -1;

    TextField *mDownloadSourceFld;
    TextField *mDownloadSummaryFld;
    TextField *mDownloadSizeFld;
    TextField *mDeleteSummaryFld;
    TextField *mLastUpdateFld;
    TextField *mSetupFld;
    TextField *mLibraryFld;
    TextField *mOutcomeFld;
    TextField *mFreeSpaceFld;
    Button *mAutoStartBtn;
    Button *mCheckBtn;
    Button *mStartBtn;

    uint32_t mIndex = 0;
    uint32_t mOldIndex = 0;
    uint32_t mDoneIndex = 0;
    MediaFileRepList mCheckFiles;       // the catalogue of the running check
    MediaFileRepList mDownloadFiles;
    QThreadPool mOpsQueue;
    double mTotalBytesDownLoaded = 0;
    double mTotalDownloadBytes = 0;
    double mRunTotalBytes = 0;           // of the records of the current run
    uint64_t mRunFiles = 0;              // records of the run that have something to fetch
    uint64_t mRunFilesDone = 0;
    uint64_t mTotalAvailableFiles = 0;
    uint64_t mTotalDownloadFiles = 0;
    qint64 mStartMs = -1;   // ClockNowMs() at the start of the run
    Timer *mProgressTimer = nullptr;
    Timer *mLibraryWaitTimer = nullptr;
    QString mExpectedTimeStr;
    bool mDownloading = false;
    bool mDone = false;
    bool mChecking = false;
    std::vector<Transfer> mTransfers;
    // The files of this run put in place, by the transfers that brought their bytes: a connection that later
    // holds an answer nobody asked for names them, and they are fetched again.
    struct CarriedFile
    {
        MediaFileRepPtr rep;
        uint64_t ref = 0;
        QString path;
    };
    QHash<quint64, CarriedFile> mCarried;
    // Takes the files of these transfers out of the library and fetches them again; true when any was this run's.
    bool transfersTainted(const QList<quint64> &transfers);
    bool mConfirmScheduled = false;      // a run or removal ended and the confirming update is to begin
    LastUpdateRep mRecord;
    LastUpdateRep mSavedRecord; // what the support directory holds: the last update and the last check
    QHash<const MediaFileRep *, QString> mFailureReasons;
    int mFailedUnreachable = 0;
    int mFailedOther = 0;
    QSet<const MediaFileRep *> mLeftForNextRun;
    bool mMirrorDown = false;             // the mirror could not be reached or refused the credential
    QString mMirrorLeftOut;
    QString mSpaceShortage;
    uint64_t mCheckGeneration = 0;       // results of an earlier check are ignored
    uint64_t mRunGeneration = 0;         // lookups answered after their run ended are ignored

    // The walk of the trees during a check, its list once done, and the paths of results that came first.
    std::future<void> mListing;
    std::unique_ptr<PathList> mListed;
    uint64_t mListedGeneration = 0;
    bool mListingReady = true;
    // Records checked before the listing was in place: their paths leave it once it is.
    std::vector<const MediaFileRep *> mPendingRemovals;

    // The running check's hand-over with its checkers; the walk's list is handed over under the mutex.
    std::shared_ptr<MediaCheckRun> mRun;
    std::mutex mResultsMutex;
};

extern UpdateMediaWinCon *updateMediaWinCon;
