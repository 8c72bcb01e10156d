// Follows one update of zelvo-update from the launch to its end: shows what it waits for and how the
// downloads go, and decides the exit status from the sequencer's steps and outcome and the managers' state.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "Alert.h"
#include "CliOptions.h"
#include "Clock.h"
#include "MediaMgr.h"
#include "TerminalProgress.h"

class MediaFileRep;

// Exit statuses; 1 when the library is not up to date and no finer class applies.
enum CliExit {
    kExitUpToDate = 0,
    kExitNotUpToDate = 1,
    kExitUsage = 2,
    kExitDistServerSilent = 3,     // the distribution server did not answer (or its name did not resolve)
    kExitWorkToDo = 4,             // --check-only found work to do
    kExitMediaServerUnreachable = 5,
    kExitCredentialDenied = 6,
    kExitOnHold = 7,
    kExitInconsistentSet = 8,      // the database set still differs from the server's after a fetch
    kExitInterrupted = 128,        // plus the signal's number: 130 after SIGINT, 143 after SIGTERM
};

// Shows alerts as messages (naming the file the downloader was fetching) and keeps the last one.
class CliAlertPresenter : public AlertPresenter
{
public:
    explicit CliAlertPresenter(TerminalProgress &out);
    ~CliAlertPresenter() override;
    void showAlert(const AlertRecord &alert) override;
    int count() const { return mCount; }
    // The downloader's alert about the file that failed, kept to be shown once with that file's line;
    // empty when none waits.
    QString takeDownloadAlert();

private:
    TerminalProgress &mOut;
    AlertPresenter *mPrevious;
    int mCount = 0;
    QString mDownloadAlert;
    QString mDownloadAlertPart; // its text without the cause
};

class UpdateRunner : public QObject
{
    Q_OBJECT
public:
    UpdateRunner(const CliOptions &options, TerminalProgress &out, CliAlertPresenter *alerts = nullptr,
                 QObject *parent = nullptr);
    ~UpdateRunner() override;

    // Starts following; call after the application has finished launching.
    void begin();
    // Ends the update with status 128 + the signal's number because the process was asked to stop.
    void interrupt(int signalNumber);

    bool isFinished() const { return mFinished; }
    int exitCode() const { return mExitCode; }
    QString reason() const { return mReason; }

Q_SIGNALS:
    // Emitted once, when the exit status is known.
    void finished(int exitCode);

private:
    struct Tracked
    {
        std::shared_ptr<MediaFileRep> rep;
        bool media = false;
        bool marker = false;
        bool reported = false;
        QString cause;             // the run's reason when the record failed
    };

    void poll();
    void waitForLibrary();
    void onStepChanged(UpdateStep step);
    void onEnded(const UpdateOutcome &outcome);
    // The database set could not be had from the media server: the status follows the downloader's cause.
    void finishNotFetched();
    void onCheckCompleted();
    void onRunEnded();
    void evaluateRest();
    void runStarted();
    // The run is tracked (begun here if a record's end comes first); false outside a run.
    bool trackRun();
    // "  done" (or "  FAILED" when the disk does not hold it) for the tracked record at i.
    void reportFinished(int i);
    void showStatus();
    bool isCurrentOnDisk(const Tracked &t, QString *why) const;
    // recordReason: what the record of an update that ended idle keeps, as written.
    void finish(int code, const QString &reason, const QStringList &details = QStringList(),
                const QString &recordReason = QString());
    QString activitySignature() const;
    // A text on the terminal in the user's language and as written, for the record.
    struct Said;
    // Ends the update that nothing moved in for the time-out, with the reason of the step it waited in.
    void finishIdle();
    void finishIdleWith(int code, const Said &reason, const QStringList &details = QStringList());
    void finishAtTimeLimit();
    // ": FILE failed (attempt n)" while the downloader's attempts fail, else empty.
    Said attemptsNote() const;
    // " failed (attempt n: CAUSE), next attempt in S s" while the downloader waits to try again.
    QString retryNote() const;
    // Why the tracked record failed: its transfer's cause, else the downloader's alert, else fallback;
    // kept for the closing summary.
    QString failureCause(const Tracked &t, const QString &fallback);
    // "  not downloaded: PATH" for every record still listed.
    QStringList notDownloaded() const;
    // False when standard output could not take the report.
    bool printCheckOnlyReport();
    // "  fetched  NAME (SIZE)" for the database file whose fetch ended well.
    void reportFetched(const QString &name, uint64_t bytes);

    CliOptions mOptions;
    TerminalProgress &mOut;
    CliAlertPresenter *mAlerts;
    Timer mPoll;
    Timer mLibraryWaitLimit;       // the time-out while another update holds the library
    bool mFinished = false;
    bool mWaitingForLibrary = false;
    bool mEndingIdle = false;     // the time-out ends the update
    int mExitCode = kExitNotUpToDate;
    QString mReason;
    bool mCredentialDenied = false; // a server refused the credential in this process

    UpdateStep mStep = UpdateStep::Idle;
    int mUpdates = 0;              // updates begun (steps into WaitApproval)
    bool mAwaitingConfirm = false; // a run or removal ended: the confirming update follows
    bool mChecked = false;         // a check completed in the current update
    bool mRunning = false;
    bool mSawMediaServer = false;
    bool mMirrorNoted = false;     // the mirror's leaving out was said

    QList<Tracked> mTracked;       // the records of the current run
    QHash<const MediaFileRep *, int> mTrackedIndex; // record -> its place in mTracked
    QStringList mRemoved;          // what the removal took away, said with the run's end
    QStringList mFailed;           // relative paths that failed in a run
    QString mLastFailureCause;     // the cause on the last FAILED line
    QStringList mPendingRemoval;   // what the last check listed for removal
    int64_t mRunStartMs = 0;
    double mRunTotalBytes = 0;
    double mRunFinishedBytes = 0;
    int mRunFinishedFiles = 0;
    int mRunDoneFiles = 0;         // finished and current on disk
    double mRunNetworkBytes = 0;
    uint64_t mLastCurrentLength = 0;
    QString mLastDownloadName;

    QString mLastSignature;
    int64_t mLastActivityMs = 0;
    // The run's time limit on the core's clock (-1: none), and its length.
    int64_t mDeadlineMs = -1;
    double mMaxTimeSeconds = 0;
};
