/*
 * Drives one library update from the command line and turns its course into progress lines,
 * messages and an exit status. begin() checks the preconditions, connects the handlers and starts
 * the poll timer. Signals then report steps, check results and single files, while poll() watches
 * for a hold, idleness and the time limit. After a download run a second check confirms the
 * result, and evaluateRest() judges what it left. Every ending goes through finish(), which acts
 * once; the handlers for steps, checks and ends return at once after it. CliAlertPresenter holds
 * download alerts back until a failure line or finish() takes them.
 */
#include "UpdateRunner.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Conversions.h"
#include "DatabasesMgr.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Downloader.h"
#include "Hash.h"
#include "Log.h"
#include "MediaFileRep.h"
#include "MediaMgr.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"

namespace {
// A message of the program on standard error, under its name.
QString ProgramMessage(const QString &text) { return QStringLiteral("zelvo-update: ") + text; }

// A count in the form of the texts' language.
QString Count(qsizetype n) { return QLocale().toString(qlonglong(n)); }

QString Files(qsizetype n) { return UpdateRunner::tr("%Ln files", nullptr, int(n)); }
}

// One reason kept in two forms that are built side by side: shown is translated for the terminal,
// written stays in the source language for the update's record. Arguments and appended parts go
// into both, so the two cannot drift apart.
struct UpdateRunner::Said
{
    QString shown;
    QString written;

    // The text has to be marked with QT_TR_NOOP where it is written, since a translation is looked
    // up by this very source text.
    static Said of(const char *text) { return Said{UpdateRunner::tr(text), QString::fromUtf8(text)}; }
    // A plural text (QT_TR_N_NOOP): its form for n in the language, n in the record as written.
    static Said of(const char *text, int n)
    {
        // The record gets plain digits and the source wording for any n, so 3 gives "3 files"
        // without the locale's digit grouping.
        return Said{UpdateRunner::tr(text, nullptr, n), QString::fromUtf8(text).replace(QStringLiteral("%Ln"), QString::number(n))};
    }
    // Two or more strings are filled in together by one QString::arg call, so a "%2" inside a file
    // name or a cause is not taken for a place marker.
    template <typename... Args> Said arg(const Args &...args) const { return Said{shown.arg(args...), written.arg(args...)}; }
    Said operator+(const Said &more) const { return Said{shown + more.shown, written + more.written}; }
};

// mPrevious is read in the initializer list, before this object becomes the current presenter; the
// destructor needs it to put the earlier one back.
CliAlertPresenter::CliAlertPresenter(TerminalProgress &out) : mOut(out), mPrevious(CurrentAlertPresenter())
{
    SetAlertPresenter(this);
}

CliAlertPresenter::~CliAlertPresenter()
{
    // A presenter that was set after this one stays in place. The inner test keeps a pointer to
    // this dying object from being installed again.
    if (CurrentAlertPresenter() == this)
        SetAlertPresenter(mPrevious == this ? nullptr : mPrevious);
}

void CliAlertPresenter::showAlert(const AlertRecord &alert)
{
    // Counts alerts that are held back as well as those shown at once.
    ++mCount;
    // The downloader's alerts concern the file it was fetching: they are shown with that file's line.
    // The same alert for the next file says nothing new: each FAILED line names its own cause.
    if (alert.style == AlertStyle::Critical && downloader && !downloader->fileName().isEmpty()) {
        // An info of "a" and "b" on two lines gives the text "a: b" and the part "a". The part
        // alone decides whether the next alert is the same one, so alerts that differ only in
        // later lines count as equal.
        const QString text = alert.info.isEmpty() ? alert.message : QString(alert.info).replace(QLatin1Char('\n'), QStringLiteral(": "));
        const QString part = alert.info.isEmpty() ? alert.message : alert.info.section(QLatin1Char('\n'), 0, 0);
        // There is room for one held alert. If nobody has taken it and a different one arrives,
        // the old one is printed now, or it would be lost.
        if (!mDownloadAlert.isEmpty() && mDownloadAlertPart != part)
            mOut.message(ProgramMessage(mDownloadAlert));
        mDownloadAlert = text;
        mDownloadAlertPart = part;
        return;
    }
    QString text = alert.message;
    if (!alert.info.isEmpty())
        text += QStringLiteral(": ") + alert.info;
    mOut.message(ProgramMessage(text));
}

// Hands the held alert over once; a second call returns an empty string. This keeps one alert from
// being printed both with a file's line and again by finish().
QString CliAlertPresenter::takeDownloadAlert()
{
    QString text = mDownloadAlert;
    mDownloadAlert.clear();
    return text;
}

UpdateRunner::UpdateRunner(const CliOptions &options, TerminalProgress &out, CliAlertPresenter *alerts, QObject *parent)
    : QObject(parent), mOptions(options), mOut(out), mAlerts(alerts)
{
    // The same timer drives the redraws, the idle test and the time limit, so the configured
    // interval is kept between 10 and 500 ms: a setting of 0 polls every 10 ms, one of 2000 every
    // 500 ms.
    const int interval = DeploymentSettings::toMillis(Deployment().progressPoll);
    mPoll.setInterval(qBound(10, interval, 500));
    connect(&mPoll, &Timer::timeout, this, &UpdateRunner::poll);
}

UpdateRunner::~UpdateRunner() = default;

// Can run a second time, from waitForLibrary(), once the other update has let go of the library.
// What comes before the busy test must therefore bear repeating, and the signal connections come
// after it.
void UpdateRunner::begin()
{
    mLastActivityMs = ClockNowMs();
    // Set on the first call only, so time spent waiting for a busy library counts against the
    // run's limit.
    if (mDeadlineMs < 0) {
        // With no limit in the options and 600 in the settings, the deadline lies 600000 ms after
        // this moment. If both are 0, mDeadlineMs stays negative, which means no limit.
        const double limit = mOptions.maxTimeSeconds > 0 ? mOptions.maxTimeSeconds : Deployment().maxTime;
        if (limit > 0) {
            mMaxTimeSeconds = limit;
            mDeadlineMs = mLastActivityMs + qint64(limit * 1000.0);
            // No download attempt outlives the run.
            Downloader::setRunDeadline(mDeadlineMs);
        }
    }
    if (!systemConfig || !mediaMgr || !updateMediaWinCon || !distributor) {
        finish(kExitUsage, ProgramMessage(tr("the application did not start completely")));
        return;
    }
    // An unanswered request goes again until the time-out ends the wait.
    distributor->setResendLimitMs(qint64(std::min(mOptions.timeoutSeconds * 1000.0, 1e12)));
    // Returns before any handler below is connected. Otherwise the later call would connect them
    // twice and each file would be handled twice.
    if (systemConfig->libraryBusy()) {
        waitForLibrary();
        return;
    }
    if (!systemConfig->ok()) {
        const QString why = systemConfig->baseDirProblem();
        finish(kExitUsage, ProgramMessage(why.isEmpty() ? tr("the base directory %1 is not usable (see --base-dir)").arg(systemConfig->baseDir())
                                                        : tr("the base directory %1 is not usable: %2 (see --base-dir)")
                                                              .arg(systemConfig->baseDir(), why)));
        return;
    }
    connect(mediaMgr, &MediaMgr::stepChanged, this, &UpdateRunner::onStepChanged);
    connect(updateMediaWinCon, &UpdateMediaWinCon::checkCompleted, this, &UpdateRunner::onCheckCompleted);
    connect(updateMediaWinCon, &UpdateMediaWinCon::runEnded, this, &UpdateRunner::onRunEnded);
    // Once, on standard error: the mirror was left out, and why.
    connect(updateMediaWinCon, &UpdateMediaWinCon::mirrorLeftOut, this, [this](const QString &text) {
        // The flag is needed because the signal may come again with the confirming update.
        if (!mMirrorNoted && !mFinished) {
            mMirrorNoted = true;
            mOut.message(ProgramMessage(text));
        }
    });
    // Rows leave the list in batches between transfers, as in the window, not one by one inside each file's end.
    updateMediaWinCon->updatedFilesModel()->setCoalescedRemovals(true);
    // The run tells each record's end as it happens; a failed one is said with the run's end, after the
    // fetched ones, and an obsolete entry once the removal is over.
    connect(updateMediaWinCon, &UpdateMediaWinCon::fileFetched, this, [this](const MediaFileRepPtr &rep) {
        if (!trackRun())
            return;
        // Records are found by address, not by name. One that is not part of the tracked run is
        // passed over.
        const auto it = mTrackedIndex.constFind(rep.get());
        if (it != mTrackedIndex.cend())
            reportFinished(it.value());
    });
    connect(updateMediaWinCon, &UpdateMediaWinCon::fileFailed, this, [this](const MediaFileRepPtr &rep, const QString &cause) {
        if (!trackRun())
            return;
        const auto it = mTrackedIndex.constFind(rep.get());
        // Only stored here; onRunEnded() prints the line, and failureCause() prefers this cause to
        // the others.
        if (it != mTrackedIndex.cend())
            mTracked[it.value()].cause = cause;
    });
    connect(updateMediaWinCon, &UpdateMediaWinCon::fileRemoved, this, [this](const QString &path) {
        if (!mFinished)
            mRemoved << path;
    });
    connect(mediaMgr, &MediaMgr::ended, this, &UpdateRunner::onEnded);
    // The refusal ends nothing by itself. It is remembered until finish(), which then replaces the
    // general "not up to date" status with the one for credentials.
    if (downloader)
        connect(downloader, &Downloader::credentialRefused, this, [this] { mCredentialDenied = true; });
    // Each database file as it arrives whole.
    connect(databasesMgr, &DatabasesMgr::fileFetched, this, &UpdateRunner::reportFetched);
    // The sequencer may have left Idle before the signal was connected, so the step it stands at
    // is handled as if it had just been announced.
    mStep = mediaMgr->step();
    if (mStep != UpdateStep::Idle)
        onStepChanged(mStep);
    mOut.line(tr("Library: %1 (%2, %3)")
                  .arg(systemConfig->systemDir(), SystemDirNameForType(systemConfig->systemType()),
                       systemConfig->languageAbbrev()));
    // Started before the first direct poll, so that a finish() inside that poll stops the timer
    // for good.
    mPoll.start();
    poll();
}

// Waits without the poll timer, which begin() has not started yet; that is why the wait has a time
// limit of its own. It ends either in a second begin() or in finish().
void UpdateRunner::waitForLibrary()
{
    // The update window's controller looks again now and then and begins the update once the library is
    // free; nothing of the other update is touched meanwhile.
    mOut.line(tr("Waiting for another update of this library (pid %1)").arg(systemConfig->libraryBusyPid()));
    connect(systemConfig, &SystemConfig::layoutChanged, this, [this] {
        // layoutChanged may come more than once and for other reasons. The flag, lowered before
        // begin() is called, lets one wait lead to one new start.
        if (!mFinished && mWaitingForLibrary && systemConfig->ok()) {
            mWaitingForLibrary = false;
            begin();
        }
    });
    mWaitingForLibrary = true;
    // The timer takes an int of milliseconds, so a time-out beyond 2147483647 ms, almost 25 days,
    // is cut to that instead of overflowing.
    const double ms = std::min(mOptions.timeoutSeconds * 1000.0, double(std::numeric_limits<int>::max()));
    mLibraryWaitLimit.setSingleShot(true);
    connect(&mLibraryWaitLimit, &Timer::timeout, this, [this] {
        if (!mFinished && mWaitingForLibrary)
            finish(kExitNotUpToDate,
                   ProgramMessage(tr("another update of this library is running (pid %1)").arg(systemConfig->libraryBusyPid())));
    });
    mLibraryWaitLimit.start(int(ms));
}

// Ends the run early on a signal. It allocates, logs and writes, so it must be called from
// ordinary code and not from inside the signal handler itself.
void UpdateRunner::interrupt(int signalNumber)
{
    if (mFinished)
        return;
    const char *name = signalNumber == SIGINT ? "SIGINT" : signalNumber == SIGTERM ? "SIGTERM" : "a signal";
    Log("zelvo-update interrupted by %s", name);
    // The record is closed with its own outcome before finish(), which writes one only for a run
    // that ended idle.
    updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::Interrupted,
                                       QStringLiteral("interrupted by %1").arg(QString::fromLatin1(name)));
    // The signal's number is added to the base, so SIGINT (2) and SIGTERM (15) give different exit
    // statuses.
    finish(kExitInterrupted + signalNumber,
           ProgramMessage(tr("interrupted by %1; the library may not be up to date").arg(QString::fromLatin1(name))));
}

// Maps the ends that stop the update to an exit status. UpToDate and NotUpToDate deliberately do
// nothing here, because a download run and its confirming check can still change the answer.
void UpdateRunner::onEnded(const UpdateOutcome &outcome)
{
    if (mFinished)
        return;
    switch (outcome.kind) {
    case UpdateOutcome::Kind::UpToDate:
    case UpdateOutcome::Kind::NotUpToDate:
        // The rest follows the check and the run (evaluateRest).
        return;
    case UpdateOutcome::Kind::InconsistentSet:
        finish(kExitInconsistentSet, ProgramMessage(outcome.summaryText()));
        return;
    case UpdateOutcome::Kind::UnusableSet:
        finish(kExitNotUpToDate, ProgramMessage(outcome.summaryText()));
        return;
    case UpdateOutcome::Kind::NoLayout:
        finish(kExitNotUpToDate, ProgramMessage(tr("the update stopped")));
        return;
    case UpdateOutcome::Kind::DatabasesNotFetched:
        // The downloader's alert about the file comes within the same pass: the message names it.
        QTimer::singleShot(0, this, &UpdateRunner::finishNotFetched);
        return;
    }
}

// Runs from the event queue, so another ending may have come first. The cause is looked for in the
// held alert, then in the downloader; if both are empty the message names only the file.
void UpdateRunner::finishNotFetched()
{
    if (mFinished)
        return;
    QString cause = mAlerts ? mAlerts->takeDownloadAlert() : QString();
    // A download ended without an alert (the run's time limit) still has its cause.
    if (cause.isEmpty() && downloader)
        cause = downloader->failureReason();
    const QString file = downloader ? downloader->fileName() : QString();
    finish(downloader && IsUnreachableFailure(downloader->lastFailure().cause) ? kExitMediaServerUnreachable : kExitNotUpToDate,
           ProgramMessage(cause.isEmpty() ? tr("the database set could not be fetched from the media server: %1 failed").arg(file)
                                          : tr("the database set could not be fetched from the media server: %1 failed: %2")
                                                .arg(file, cause)));
}

// Follows the sequencer, and is also called by begin() for a step already reached. Each change
// restarts the idle clock, so the time-out applies to a single step without movement and not to
// the whole run.
void UpdateRunner::onStepChanged(UpdateStep step)
{
    if (mFinished)
        return;
    mStep = step;
    mLastActivityMs = ClockNowMs();
    switch (step) {
    case UpdateStep::WaitApproval:
        // Every update sends its check-in on the way into WaitApproval.
        ++mUpdates;
        // Both flags fall together. If mChecked stayed true once the confirmation is no longer
        // awaited, evaluateRest() could take the lists of the earlier check for the confirmed
        // result.
        mAwaitingConfirm = false;
        mChecked = false;
        break;
    case UpdateStep::FetchDatabases:
        // A check-only run creates no library to fetch the set into; the files cannot be checked without it.
        if (mOptions.checkOnly && databasesMgr && databasesMgr->fetchRefused()) {
            std::printf("%s\n", qUtf8Printable(tr("To download: the database set; the files are checked after it.")));
            // Output to a file or pipe is buffered, so a full disk may show only at the flush.
            // Without this test the run would report its normal status although the reader got
            // nothing.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                const QString why = QString::fromLocal8Bit(std::strerror(errno));
                finish(kExitNotUpToDate, ProgramMessage(tr("can't write the report to standard output: %1").arg(why)));
                return;
            }
            updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::WorkLeft,
                                               QStringLiteral("the database set is to be fetched"));
            finish(kExitWorkToDo, ProgramMessage(tr("the library at %1 is not laid out yet; an update without --check-only "
                                                    "creates it")
                                                     .arg(systemConfig->baseDir())));
            return;
        }
        break;
    case UpdateStep::ReadyForDownload:
        // Auto-start begins the run within the same tick, so a run that started is already under way.
        if (updateMediaWinCon->isDownloading() && !mRunning)
            runStarted();
        // Queued and not called directly, so that what else happens within this tick, such as the
        // start of a run, is visible when the result is judged.
        QTimer::singleShot(0, this, &UpdateRunner::evaluateRest);
        break;
    case UpdateStep::Idle:
    case UpdateStep::CheckIn:
    case UpdateStep::AskMediaServer:
    case UpdateStep::Check:
        break;
    }
    showStatus();
}

// Takes over the result of a check. A check-only run ends here with its report; otherwise the
// lists are announced and kept for the download run that may follow.
void UpdateRunner::onCheckCompleted()
{
    if (mFinished)
        return;
    mChecked = true;
    mLastActivityMs = ClockNowMs();
    const MediaFileRepList &updated = updateMediaWinCon->updatedFiles();
    mPendingRemoval = updateMediaWinCon->deleteFiles();
    double bytes = 0;
    for (const MediaFileRepPtr &rep : updated)
        bytes += double(rep->fileSize());
    if (mOptions.checkOnly) {
        // The update ends with its check.
        updateMediaWinCon->endUpdateAtRest();
        if (!printCheckOnlyReport()) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            finish(kExitNotUpToDate, ProgramMessage(tr("can't write the report to standard output: %1").arg(why)));
            return;
        }
        // Either list is enough: no downloads but one obsolete file still gives kExitWorkToDo.
        const bool work = !updated.isEmpty() || !mPendingRemoval.isEmpty();
        finish(work ? kExitWorkToDo : kExitUpToDate,
               work ? tr("The library is not up to date: %Ln files to download (%1), %2 to remove.", nullptr,
                         int(updated.size()))
                          .arg(FileSizeText(bytes), Count(mPendingRemoval.size()))
                    : tr("The library is up to date: %Ln files.", nullptr, int(mediaMgr->files().size())));
        return;
    }
    if (updated.isEmpty() && mPendingRemoval.isEmpty())
        mOut.line(tr("Checked %Ln files: nothing to download or remove.", nullptr, int(mediaMgr->files().size())));
    else
        mOut.line(tr("Checked %Ln files: %1 to download (%2), %3 to remove.", nullptr, int(mediaMgr->files().size()))
                      .arg(Count(updated.size()), FileSizeText(bytes), Count(mPendingRemoval.size())));
    // The run that may follow takes the chosen records of this list.
    mTracked.clear();
    // The two flags note which parts of the record the check wanted, the media file, the marker
    // file or both. isCurrentOnDisk() later tests just those parts.
    for (const MediaFileRepPtr &rep : updated)
        mTracked.append(Tracked{rep, rep->shouldDownloadMediaFile(), rep->shouldDownloadMarkerFile(), false, QString()});
}

// Resets the counters and narrows mTracked to the records this run takes. Its callers test
// mRunning first, since a second call during a run would wipe the counts and start the rate
// afresh.
void UpdateRunner::runStarted()
{
    mRunning = true;
    mRunStartMs = ClockNowMs();
    mRunTotalBytes = 0;
    mRunFinishedBytes = 0;
    mRunFinishedFiles = 0;
    mRunDoneFiles = 0;
    QSet<const MediaFileRep *> chosen;
    for (const MediaFileRepPtr &rep : updateMediaWinCon->downloadFiles())
        chosen.insert(rep.get());
    QList<Tracked> tracked;
    mTrackedIndex.clear();
    // The order of the check is kept and the index refers to the new list: of A, B and C with A
    // and C chosen, A gets 0 and C gets 1. mTracked must therefore not be reordered or shortened
    // while the run lasts.
    for (const Tracked &t : mTracked)
        if (chosen.contains(t.rep.get())) {
            mTrackedIndex.insert(t.rep.get(), int(tracked.size()));
            tracked.append(t);
            mRunTotalBytes += double(t.rep->fileSize());
        }
    mTracked = tracked;
}

// The handlers for single files call this first, and its result tells them whether there is a run
// to book the file under.
bool UpdateRunner::trackRun()
{
    // A record can end before the next poll has seen its run begin.
    if (!mRunning && !mFinished && updateMediaWinCon->isDownloading())
        runStarted();
    return mRunning;
}

// Closes the books of a run in a fixed order: failed files, the mirror's share, then either the
// time limit's ending or the removed files and the wait for the confirming check.
void UpdateRunner::onRunEnded()
{
    if (mFinished)
        return;
    mLastActivityMs = ClockNowMs();
    if (mRunning) {
        // What the run leaves in the list failed (or, of size 0, was never fetched).
        for (Tracked &t : mTracked) {
            // Files that were fetched already have their line from reportFinished().
            if (t.reported)
                continue;
            t.reported = true;
            // Never asked for: the time limit's line counts them.
            if (updateMediaWinCon->isLeftForNextRun(t.rep.get()))
                continue;
            mFailed << t.rep->relativePath();
            // No fallback is given, so a failure without a known cause prints the path alone.
            const QString cause = failureCause(t, QString());
            mOut.line(cause.isEmpty() ? tr("  FAILED   %1").arg(t.rep->relativePath())
                                      : tr("  FAILED   %1: %2").arg(t.rep->relativePath(), cause));
        }
    }
    if (mRunning && !Deployment().mirrorURL.isEmpty()) {
        const LastUpdateRep &record = updateMediaWinCon->updateRecord();
        QString line = tr("From the hall mirror %1: %2, from the media server: %3")
                           .arg(MirrorDisplayName(Deployment().mirrorURL), Files(record.filesFromMirror()),
                                Files(record.filesFromMediaServer()));
        if (record.filesFromPublisher() > 0)
            line += tr(", from the publisher: %1").arg(Files(record.filesFromPublisher()));
        mOut.line(line + QLatin1Char('.'));
    }
    // Lowered after the two blocks above, which still need to know that a run took place.
    mRunning = false;
    // A run the time limit ended needs no confirming check: what is left is known and counted.
    if (mDeadlineMs >= 0 && Downloader::runTimeIsUp()) {
        finishAtTimeLimit();
        return;
    }
    // Holds evaluateRest() back until the next WaitApproval lowers it. The lists still come from
    // the check before the run and say nothing about its success.
    mAwaitingConfirm = true;
    // What the removal took away.
    if (!mRemoved.isEmpty()) {
        for (const QString &path : mRemoved)
            mOut.line(tr("  removed  %1").arg(path));
        mOut.line(tr("Removed %Ln obsolete files.", nullptr, int(mRemoved.size())));
        // Emptied so that a further run does not list the same paths again.
        mRemoved.clear();
        mPendingRemoval.clear();
    }
    mOut.status(tr("Checking again to confirm the result"));
}

// Gives the final verdict, and only when the lists are fresh. On a first pass with 3 files to
// fetch, the run in progress makes it return; after the run, mAwaitingConfirm would. Once the
// second check is over and its lists are empty, the result is kExitUpToDate.
void UpdateRunner::evaluateRest()
{
    if (mFinished || mStep != UpdateStep::ReadyForDownload || !mChecked)
        return;
    if (updateMediaWinCon->isDownloading() || mAwaitingConfirm)
        return;
    const MediaFileRepList &updated = updateMediaWinCon->updatedFiles();
    const QStringList deletes = updateMediaWinCon->deleteFiles();
    // Tested before the lists, because without space the run never began and the files in them
    // would wrongly be reported as failed downloads.
    if (!updateMediaWinCon->spaceShortage().isEmpty()) {
        finish(kExitNotUpToDate, ProgramMessage(tr("the download did not start: not enough free space on the library's "
                                                   "volume: %1")
                                                    .arg(updateMediaWinCon->spaceShortage())));
        return;
    }
    if (updated.isEmpty() && deletes.isEmpty()) {
        finish(kExitUpToDate, tr("The library is up to date: %Ln files in %1.", nullptr, int(mediaMgr->files().size()))
                                  .arg(systemConfig->mediaDir()));
        return;
    }
    QStringList details = notDownloaded();
    for (const QString &path : deletes)
        details << tr("  not removed: %1").arg(path);
    QStringList what;
    if (!updated.isEmpty())
        what << (mLastFailureCause.isEmpty()
                     ? tr("%Ln files could not be downloaded", nullptr, int(updated.size()))
                     : tr("%Ln files could not be downloaded (last cause: %1)", nullptr, int(updated.size()))
                           .arg(mLastFailureCause));
    // Obsolete files go only once nothing is left to download: the next complete run removes them.
    if (!deletes.isEmpty())
        what << (updated.isEmpty() ? tr("%Ln obsolete files remain", nullptr, int(deletes.size()))
                                   : tr("%Ln obsolete files remain (they are removed once every file has been "
                                        "downloaded)", nullptr, int(deletes.size())));
    const QString reason = ProgramMessage(tr("the library is not up to date: %1").arg(what.join(tr(", "))));
    // The unreachable status needs both conditions. Three files left that all failed to reach the
    // server give it; with one obsolete file remaining as well, the general status is used.
    const bool unreachable = deletes.isEmpty() && updateMediaWinCon->failuresAllUnreachable();
    finish(unreachable ? kExitMediaServerUnreachable : kExitNotUpToDate, reason, details);
}

// Looks at the disk itself, for the parts the run was to fetch, the marker file first. why must
// not be null and is set only when the result is false.
bool UpdateRunner::isCurrentOnDisk(const Tracked &t, QString *why) const
{
    const MediaFileRep &rep = *t.rep;
    if (t.marker) {
        // A record's digest of the full form is what the downloader checked the marker file's bytes against
        // before they replaced anything: that the file is in place is enough. Any other is read back.
        const QString marker = systemConfig->markerFilesDir() + QLatin1Char('/') + rep.relativeMarkerPath();
        struct stat st;
        // A SHA-256 digest written in hexadecimal has 64 digits; a hash of another length takes
        // the slower path that reads the file.
        const bool checked = rep.markerFileHash().size() == 64;
        if (checked ? ::stat(QFile::encodeName(marker).constData(), &st) != 0 || !S_ISREG(st.st_mode)
                    : Hash::hashSHA256ForFile(marker) != rep.markerFileHash()) {
            *why = tr("marker file not fetched");
            return false;
        }
    }
    if (t.media) {
        // The file's time to the millisecond, as the check reads it, without a time zone.
        struct stat st;
        const bool present = ::stat(QFile::encodeName(rep.fullPath()).constData(), &st) == 0 && S_ISREG(st.st_mode);
        // Nanoseconds are cut, not rounded: 12 s and 345678901 ns become 12345 ms. Size and time
        // then stand for the content, which is not read.
        const qint64 modifiedMs = present ? qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 : 0;
        if (!present || uint64_t(st.st_size) != rep.fileSize() || modifiedMs != rep.modificationDate().toMSecsSinceEpoch()) {
            *why = tr("media file not fetched");
            return false;
        }
    }
    return true;
}

// i is a place in mTracked. The end of a transfer alone is not taken as success: the disk decides
// between "done" and "FAILED", and reported makes sure a record gets one line only.
void UpdateRunner::reportFinished(int i)
{
    Tracked &t = mTracked[i];
    if (t.reported)
        return;
    t.reported = true;
    ++mRunFinishedFiles;
    // A record that failed the test counts with its full size as well, so the bar moves on past
    // it. mRunDoneFiles, which feeds the activity signature, grows only on success.
    mRunFinishedBytes += double(t.rep->fileSize());
    QString why;
    if (isCurrentOnDisk(t, &why)) {
        ++mRunDoneFiles;
        // Quiet shows no such line: its text is not made.
        if (mOut.mode() != TerminalProgress::Mode::Quiet)
            mOut.line(tr("  done     %1 (%2)").arg(t.rep->relativePath(), FileSizeText(double(t.rep->fileSize()))));
    } else {
        mFailed << t.rep->relativePath();
        mOut.line(tr("  FAILED   %1: %2").arg(t.rep->relativePath(), failureCause(t, why)));
    }
}

// Builds a text that poll() compares with the one before; any difference counts as movement and
// restarts the idle clock. A value that changes by itself must not be added, or the time-out would
// never come.
QString UpdateRunner::activitySignature() const
{
    // Only what shows progress: a failed attempt, a pause before the next one, or an estimate that changes
    // with the clock is not.
    QString s = QString::number(int(mStep));
    if (distributor)
        s += QStringLiteral("|%1%2%3%4|%5").arg(distributor->status()).arg(distributor->approved()).arg(distributor->enabled())
                 .arg(distributor->dbsUpToDate()).arg(distributor->repliesReceived());
    if (downloader && downloader->currentLength() > 0)
        s += QStringLiteral("|%1|%2").arg(downloader->fileName()).arg(downloader->currentLength());
    if (mStep == UpdateStep::Check && progressWinCon)
        s += QStringLiteral("|%1").arg(progressWinCon->indicator()->doubleValue());
    s += QStringLiteral("|%1").arg(updateMediaWinCon->bytesInFlight());
    s += QStringLiteral("|%1|%2|%3|%4").arg(mRunDoneFiles).arg(updateMediaWinCon->deleteFilesCount())
             .arg(updateMediaWinCon->isDownloading()).arg(updateMediaWinCon->isChecking());
    // During a run mRunDoneFiles speaks for the files, so the length of the list counts only
    // outside one.
    if (!mRunning)
        s += QStringLiteral("|%1").arg(updateMediaWinCon->updatedFiles().size());
    return s;
}

// Made to be appended to a reason, hence the leading colon. It is empty when no file was tried,
// which leaves that reason unchanged.
UpdateRunner::Said UpdateRunner::attemptsNote() const
{
    if (!downloader || downloader->fileName().isEmpty() || downloader->tries() == 0)
        return Said();
    const QString file = downloader->fileName(), tries = QString::number(downloader->tries());
    if (downloader->lastFailure().cause == DownloadFailure::None)
        return Said::of(QT_TR_NOOP(": %1 failed (attempt %2)")).arg(file, tries);
    return Said::of(QT_TR_NOOP(": %1 failed (attempt %2: %3)")).arg(file, tries, downloader->failureReason());
}

// Starts with a blank because it follows a file name; a pause of 2500 ms reads "2.5 s". The
// downloader must exist, and both callers test that before.
QString UpdateRunner::retryNote() const
{
    // The cause and the pause: a refused connection waits less than a time-out.
    const QString pause = QString::number(double(downloader->retryPauseMs()) / 1000.0);
    return tr(" failed (attempt %1: %2), next attempt in %3 s")
        .arg(QString::number(downloader->tries()), downloader->failureReason(), pause);
}

// The held alert is taken even when a better cause is known, so that it cannot turn up later
// beside another file. The order is the record's own cause, the controller's reason, the alert,
// the fallback. The choice is remembered for the summary in evaluateRest().
QString UpdateRunner::failureCause(const Tracked &t, const QString &fallback)
{
    // The downloader's alert says only that it failed; the transfer knows why.
    const QString alert = mAlerts ? mAlerts->takeDownloadAlert() : QString();
    QString cause = t.cause.isEmpty() ? updateMediaWinCon->failureReasonOf(t.rep.get()) : t.cause;
    if (cause.isEmpty())
        cause = alert.isEmpty() ? fallback : alert;
    if (!cause.isEmpty())
        mLastFailureCause = cause;
    return cause;
}

QStringList UpdateRunner::notDownloaded() const
{
    QStringList details;
    for (const MediaFileRepPtr &rep : updateMediaWinCon->updatedFiles())
        details << tr("  not downloaded: %1").arg(rep->relativePath());
    return details;
}

// Words the time-out after the step that was waiting and picks the exit status to match. poll()
// sets mEndingIdle before calling it, so that finish() also writes the reason into the record.
void UpdateRunner::finishIdle()
{
    const QString server = QStringLiteral("%1:%2").arg(Deployment().distributionHost).arg(Deployment().distributionPort);
    const QString seconds = QString::number(mOptions.timeoutSeconds);
    switch (mStep) {
    case UpdateStep::CheckIn:
    case UpdateStep::WaitApproval:
    case UpdateStep::AskMediaServer:
        // A host name that cannot be resolved comes first, as it explains the silence that the
        // next branch would only state.
        if (!distributor->resolutionProblem().isEmpty()) {
            finishIdleWith(kExitDistServerSilent,
                           Said::of(QT_TR_NOOP("the distribution server %1 cannot be reached: %2 (for %3 s)"))
                               .arg(server, distributor->resolutionProblem(), seconds));
        } else if (mStep == UpdateStep::AskMediaServer || distributor->repliesReceived() == 0) {
            finishIdleWith(kExitDistServerSilent,
                           Said::of(QT_TR_NOOP("no answer from the distribution server %1 within %2 s")).arg(server, seconds));
        } else {
            // It answers, but has not approved and enabled this installation.
            const Said yes = Said::of(QT_TR_NOOP("yes")), no = Said::of(QT_TR_NOOP("no"));
            // The words for yes and no differ between the two forms, so each form is filled on its
            // own below; Said::arg would put the same word into both.
            const Said &approved = distributor->approved() ? yes : no, &enabled = distributor->enabled() ? yes : no;
            const Said text = Said::of(QT_TR_NOOP("no approval from the distribution server %1 within %2 s "
                                                  "(approved: %3, enabled: %4)"));
            finishIdleWith(kExitNotUpToDate,
                           Said{text.shown.arg(server, seconds, approved.shown, enabled.shown),
                                text.written.arg(server, seconds, approved.written, enabled.written)});
        }
        return;
    case UpdateStep::FetchDatabases:
        // Between attempts the last failure is what holds the run up. While a transfer is open the
        // server has answered or may still do so, so the general status applies.
        finishIdleWith(downloader && downloader->isWaiting() && IsUnreachableFailure(downloader->lastFailure().cause)
                           ? kExitMediaServerUnreachable
                           : kExitNotUpToDate,
                       Said::of(QT_TR_NOOP("the database set did not arrive within %1 s")).arg(seconds) + attemptsNote());
        return;
    case UpdateStep::Check:
        finishIdleWith(kExitNotUpToDate, Said::of(QT_TR_NOOP("the check did not finish within %1 s")).arg(seconds));
        return;
    case UpdateStep::ReadyForDownload:
        // Without a run there are no transfers to blame, and the step shares the general text of
        // Idle.
        if (mRunning) {
            finishIdleWith(updateMediaWinCon->transfersWaitOnUnreachable() ? kExitMediaServerUnreachable : kExitNotUpToDate,
                           Said::of(QT_TR_NOOP("no byte downloaded for %1 s")).arg(seconds) + attemptsNote(),
                           notDownloaded());
            return;
        }
        [[fallthrough]];
    case UpdateStep::Idle:
        finishIdleWith(kExitNotUpToDate, Said::of(QT_TR_NOOP("nothing moved for %1 s")).arg(seconds));
        return;
    }
}

void UpdateRunner::finishIdleWith(int code, const Said &reason, const QStringList &details)
{
    finish(code, ProgramMessage(reason.shown), details, reason.written);
}

namespace {
// With a limit of 60 s the downloads stop at 60000 ms and poll() closes the run from 60500 ms on,
// unless onRunEnded() has done so before.
constexpr int64_t kTimeLimitGraceMs = 500;
}

// Reached from poll() after the grace time and from onRunEnded() when the limit cut a run short.
// It closes the record itself, since finish() does that only for an idle end.
void UpdateRunner::finishAtTimeLimit()
{
    // The status says what failed meanwhile: a server that answered and then stalled is not one that
    // cannot be reached.
    const DownloadFailure cause = downloader ? downloader->lastFailure().cause : DownloadFailure::None;
    int code = kExitNotUpToDate;
    const bool asking = mStep == UpdateStep::Idle || mStep == UpdateStep::CheckIn || mStep == UpdateStep::WaitApproval
        || mStep == UpdateStep::AskMediaServer;
    // Silence is reported only if no reply came at all; one reply is enough to fall back to the
    // general status.
    if (asking && distributor->repliesReceived() == 0)
        code = kExitDistServerSilent;
    else if ((mStep == UpdateStep::FetchDatabases || mStep == UpdateStep::ReadyForDownload) && IsUnreachableFailure(cause))
        code = kExitMediaServerUnreachable;
    // The cause of what the limit cut; files it left unasked are no failures, only counted.
    const QString why = downloader && downloader->lastFailure().cause != DownloadFailure::None ? downloader->failureReason()
                                                                                               : QString();
    // Put together from parts: a limit of 60, a known cause and 3 files left give "the run's time
    // limit of 60 s ran out", the cause in brackets, then "; 3 files were left for the next run".
    Said said = Said::of(QT_TR_NOOP("the run's time limit of %1 s ran out")).arg(QString::number(mMaxTimeSeconds));
    if (!why.isEmpty())
        said = said + Said::of(" (%1)").arg(why);
    const int left = updateMediaWinCon->filesLeftForNextRun();
    if (left > 0)
        said = said + Said::of(QT_TR_N_NOOP("; %Ln files were left for the next run"), left);
    // One failed download outweighs any number of files that were merely left over.
    updateMediaWinCon->endUpdateRecord(updateMediaWinCon->updateRecord().failedCount() > 0
                                           ? LastUpdateRep::Outcome::FailedDownloads
                                           : LastUpdateRep::Outcome::WorkLeft,
                                       said.written);
    finish(code, ProgramMessage(said.shown));
}

// Called on step changes and on each poll, often with the same content; TerminalProgress drops
// repeats and limits the redraws.
void UpdateRunner::showStatus()
{
    if (mFinished)
        return;
    const QString prefix = mUpdates > 1 ? tr("Confirming: ") : QString();
    switch (mStep) {
    case UpdateStep::CheckIn:
    case UpdateStep::WaitApproval:
        mOut.status(prefix + tr("Waiting for approval by the distribution server %1:%2")
                                 .arg(Deployment().distributionHost)
                                 .arg(Deployment().distributionPort));
        break;
    case UpdateStep::AskMediaServer:
        mOut.status(prefix + tr("Waiting for the distribution server to name the media server"));
        break;
    case UpdateStep::FetchDatabases: {
        // The plain text lacks the running byte count, so plain output gets one line for the step
        // and not one per poll. The retry note goes into both, which makes each new attempt
        // visible there too.
        const QString plain = prefix + tr("Fetching the database set");
        QString text = plain;
        QString retrying;
        if (downloader && !downloader->fileName().isEmpty())
            text += tr(": %1 (%2)").arg(downloader->fileName(), FileSizeText(double(downloader->currentLength())));
        if (downloader && downloader->isWaiting())
            retrying = tr(": %1").arg(downloader->fileName()) + retryNote();
        mOut.status(text + retrying, plain + retrying);
        break;
    }
    case UpdateStep::Check: {
        const QString plain = prefix + tr("Checking %Ln media files", nullptr, int(mediaMgr->files().size()));
        QString text = plain;
        if (updateMediaWinCon->isChecking())
            text += QStringLiteral(": %1").arg(updateMediaWinCon->checkedCount());
        mOut.status(text, plain);
        break;
    }
    case UpdateStep::ReadyForDownload:
        if (mRunning) {
            DownloadProgress p;
            p.fileCount = int(mTracked.size());
            // The file in progress is the one after those finished. Once 5 of 5 are finished the
            // sum would be 6, so it is capped.
            p.fileIndex = qMin(mRunFinishedFiles + 1, p.fileCount);
            p.totalBytes = mRunTotalBytes;
            double partial = 0;
            if (updateMediaWinCon->transferCount() > 1) {
                // Several records at once: the files in flight.
                partial = updateMediaWinCon->bytesInFlight();
                p.current = updateMediaWinCon->namesInFlight();
            } else {
                if (downloader && downloader->ref() == 1)
                    partial = double(downloader->currentLength());
                // The media file of the record, also while its marker file is fetched.
                if (const MediaFileRepPtr rep = updateMediaWinCon->downloadingRecord())
                    p.current = rep->relativePath();
                else if (downloader)
                    p.current = downloader->fileName();
            }
            // Capped at the total, which keeps the remaining time from becoming "--:--" near the
            // end.
            p.doneBytes = qMin(mRunFinishedBytes + partial, mRunTotalBytes);
            const double seconds = double(ClockNowMs() - mRunStartMs) / 1000.0;
            // An average since the run began, pauses included: 30 MB after 10 s is 3 MB a second.
            // During the first 0.2 s it would swing wildly, so 0 stands for "not known yet".
            p.rate = seconds > 0.2 ? p.doneBytes / seconds : 0;
            // Being part of the current name, the note also changes what plain mode compares, so a
            // new attempt counts as news there.
            if (downloader && downloader->isWaiting())
                p.current += retryNote();
            mOut.download(p);
        }
        break;
    case UpdateStep::Idle:
        break;
    }
}

// The order matters: the time limit and a hold end the run before anything is drawn, and a new run
// is noticed before the signature and the status line read mRunning.
void UpdateRunner::poll()
{
    if (mFinished)
        return;
    const int64_t now = ClockNowMs();
    // The downloads end at the limit itself and note why; the run ends a moment later with their cause.
    if (mDeadlineMs >= 0 && now >= mDeadlineMs + kTimeLimitGraceMs) {
        finishAtTimeLimit();
        return;
    }
    if (distributor->status() == 1) {
        finish(kExitOnHold, ProgramMessage(tr("Media Distribution is on hold, try again later")));
        return;
    }
    // The name may arrive later than the status, so both are awaited; the flag keeps the line from
    // being printed again during the confirming update.
    if (!mSawMediaServer && distributor->status() == 2 && !distributor->mediaServerName().isEmpty()) {
        mSawMediaServer = true;
        mOut.line(tr("Media server: %1").arg(UpdateMediaWinCon::MediaSourceText(distributor->mediaServerName())));
    }
    if (updateMediaWinCon->isDownloading() && !mRunning)
        runStarted();
    // An index without records leaves nothing to check, and the sequencer would wait for ever.
    if (mStep == UpdateStep::Check && mediaMgr->files().isEmpty() && !updateMediaWinCon->isChecking() && !updateMediaWinCon->done()) {
        finish(kExitNotUpToDate, ProgramMessage(tr("the media database lists no files")));
        return;
    }
    const QString signature = activitySignature();
    if (signature != mLastSignature) {
        mLastSignature = signature;
        // With a time-out of 300 the run ends once 300000 ms have passed since this moment or
        // since a later step, check or run end.
        mLastActivityMs = now;
    } else if (double(now - mLastActivityMs) >= mOptions.timeoutSeconds * 1000.0) {
        mEndingIdle = true;
        finishIdle();
        return;
    }
    showStatus();
}

// The report goes to standard output, apart from the messages on standard error, so it can be
// piped. On false the caller reads errno at once, before another call changes it.
bool UpdateRunner::printCheckOnlyReport()
{
    const MediaFileRepList &updated = updateMediaWinCon->updatedFiles();
    if (updated.isEmpty() && mPendingRemoval.isEmpty()) {
        std::printf("%s\n", qUtf8Printable(tr("Nothing to download or remove.")));
    } else {
        double bytes = 0;
        for (const MediaFileRepPtr &rep : updated)
            bytes += double(rep->fileSize());
        std::printf("%s\n", qUtf8Printable(tr("To download: %Ln files, %1", nullptr, int(updated.size())).arg(FileSizeText(bytes))));
        for (const MediaFileRepPtr &rep : updated) {
            // Why: what the disk holds against what the database lists.
            QStringList why;
            // A file that exists but is wanted must differ from the database's entry; one that is
            // not there is missing.
            if (rep->shouldDownloadMediaFile())
                why << (QFileInfo(rep->fullPath()).isFile() ? tr("changed") : tr("missing"));
            if (rep->shouldDownloadMarkerFile())
                why << (QFileInfo(systemConfig->markerFilesDir() + QLatin1Char('/') + rep->relativeMarkerPath()).isFile()
                            ? tr("marker changed")
                            : tr("marker missing"));
            std::printf("  %s  %s  (%s)\n", qUtf8Printable(rep->relativePath()),
                        qUtf8Printable(FileSizeText(double(rep->fileSize()))),
                        qUtf8Printable(why.join(tr(", "))));
        }
        std::printf("%s\n", qUtf8Printable(tr("To remove: %1").arg(Count(mPendingRemoval.size()))));
        for (const QString &path : mPendingRemoval)
            std::printf("  %s\n", qUtf8Printable(path));
    }
    // The flush brings out errors of buffered lines, and ferror() remembers one from an earlier
    // printf.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void UpdateRunner::reportFetched(const QString &name, uint64_t bytes)
{
    if (mFinished || name.isEmpty())
        return;
    mOut.line(tr("  fetched  %1 (%2)").arg(name, FileSizeText(double(bytes))));
}

// The first caller decides the exit status and the reason; later calls change nothing. Everything
// that ends the run has to come through here, so that the timer stops and finished() is emitted
// exactly once.
void UpdateRunner::finish(int code, const QString &reason, const QStringList &details, const QString &recordReason)
{
    if (mFinished)
        return;
    mFinished = true;
    // Only the general status is replaced. A more specific one, such as an unreachable server,
    // stays even if a credential was refused during the run.
    if (code == kExitNotUpToDate && mCredentialDenied)
        code = kExitCredentialDenied;
    mExitCode = code;
    // The record of an update that waited in vain says what for.
    if (mEndingIdle)
        updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::NoAnswer, recordReason);
    mReason = reason;
    mPoll.stop();
    mOut.clear();
    if (mAlerts) {
        // An alert that no failure line has used is printed before the reason, so the cause is not
        // lost.
        const QString left = mAlerts->takeDownloadAlert();
        if (!left.isEmpty())
            mOut.message(ProgramMessage(left));
    }
    if (!reason.isEmpty())
        mOut.message(reason);
    // Sent as messages, so the list of files appears in quiet mode too.
    for (const QString &d : details)
        mOut.message(d);
    Log("zelvo-update exit status %d", code);
    // Comes last, because a receiver may end the program: exit code, reason and output are
    // complete by then.
    Q_EMIT finished(code);
}
