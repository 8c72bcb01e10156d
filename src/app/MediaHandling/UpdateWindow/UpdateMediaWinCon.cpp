// The update window's controller: construction, the summary, cancelling, the progress timer and the controls.
#include "UpdateMediaWinCon.h"

#include "CurlReply.h"

#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Downloader.h"
#include "UpdateSequence.h"
#include "Platform.h"
#include "Preferences.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "URLFinder.h"

#include <QAbstractProxyModel>
#include <algorithm>

// Drives the window's side of an update: it starts and cancels the work, lets the user choose
// files, and turns the state of the lists, the distributor and the library into texts and enabled
// buttons. A check cancels the work in hand and then starts the update sequence, or waits while
// another update holds the library. Signals and timer ticks lead to updateButtons, which works its
// texts out anew from the current state, while changes to the chosen files lead to
// updateDownloadSummary. During a run, selections are held back so that the rows are not repainted
// for each file.
UpdateMediaWinCon *updateMediaWinCon = nullptr;

UpdateMediaWinCon::UpdateMediaWinCon()
    : WindowController(QStringLiteral("UpdateMedia")), mDownloadSourceFld(new TextField(this)),
      mDownloadSummaryFld(new TextField(this)), mDownloadSizeFld(new TextField(this)),
      mDeleteSummaryFld(new TextField(this)), mLastUpdateFld(new TextField(this)),
      mSetupFld(new TextField(this)), mLibraryFld(new TextField(this)), mOutcomeFld(new TextField(this)),
      mFreeSpaceFld(new TextField(this)),
      mAutoStartBtn(new Button(this)),
      mCheckBtn(new Button(this)),
      mStartBtn(new Button(this))
{
    updateMediaWinCon = this;
    mOpsQueue.setMaxThreadCount(2);
    // Works on the model's own order until setArrangedModel replaces it.
    mSelection = new QItemSelectionModel(&mUpdatedFiles, this);
    connect(&CurlTaint::shared(), &CurlTaint::tainted, this, &UpdateMediaWinCon::transfersTainted);
    connect(&mUpdatedFiles, &UpdatedFilesModel::shouldDownloadChanged, this,
            [this](MediaFileRep *) { changeShouldDownload(); });
    mDistributionBusy = new ProgressIndicator(this);
    mDistributionBusy->setIndeterminate(true);
    mDistributionBusy->stopAnimation();
    mDistributionBusy->setDisplayedWhenStopped(false);
    // A distribution server that puts this installation on hold has the window show it.
    if (distributor) {
        mDistributionBusyTimer = new Timer(this);
        // Fires once; showDistributionBusy sets it for the time left until the indicator is due.
        mDistributionBusyTimer->setSingleShot(true);
        connect(mDistributionBusyTimer, &Timer::timeout, this, &UpdateMediaWinCon::showDistributionBusy);
        connect(distributor, &Distributor::distributionOnHold, this, &UpdateMediaWinCon::updateButtons);
        connect(distributor, &Distributor::distributionOnHold, this,
                [this] { endUpdateRecord(LastUpdateRep::Outcome::OnHold); });
        // Each tick goes to updateButtons, which also starts and stops this timer, so the ticking
        // ends by itself once nothing is being waited for.
        mDistributionWaitTimer = new Timer(this);
        mDistributionWaitTimer->setInterval(1000);
        connect(mDistributionWaitTimer, &Timer::timeout, this, &UpdateMediaWinCon::updateButtons);
        connect(distributor, &Distributor::waitingChanged, this, &UpdateMediaWinCon::updateButtons);
        connect(distributor, &Distributor::stateChanged, this, &UpdateMediaWinCon::updateButtons);
    }
    if (systemConfig)
        connect(systemConfig, &SystemConfig::layoutChanged, this, &UpdateMediaWinCon::updateButtons);
    // The last update's record, from an earlier run of either program.
    LastUpdateRep last;
    if (last.load(LastUpdateRep::PathIn(SupportDirectory()))) {
        mRecord = last;
        // Later endings build on the saved copy: a check that ends first is added to this update's
        // record instead of replacing it.
        mSavedRecord = last;
        mLastUpdateFld->setText(mRecord.summaryLine());
    }
    showLibrary();
    showWindow();
}

UpdateMediaWinCon::~UpdateMediaWinCon()
{
    // No checker or walk of the trees may outlive the controller it reports to.
    if (mRun)
        mRun->stop();
    // Clearing drops the checkers still queued, so the wait that follows is only for those already
    // running.
    mOpsQueue.clear();
    mOpsQueue.waitForDone();
    if (mListing.valid())
        mListing.wait();
    stopProgressTimer();
    // The global is cleared only while it still points here, so another controller that has taken
    // its place keeps it.
    if (updateMediaWinCon == this)
        updateMediaWinCon = nullptr;
}

// Counts everything afresh from the list, so it can be called after any change. With records of
// 10, 20 and 30 MiB and the second one unchecked, it finds 2 of 3 files and 40 MiB.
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
    mDownloadSummaryFld->setText(DownloadSummaryText(mTotalDownloadFiles, mTotalAvailableFiles));
    mDownloadSizeFld->setText(tr("Required space: %1").arg(FileSizeText(mTotalDownloadBytes)));
    showFreeSpace();
    mDeleteSummaryFld->setText(tr("Files and/or directories to be removed: %Ln", nullptr, int(mDeleteFiles.paths().count())));
    // Removal waits for a complete library: an obsolete file may still be what a failed download replaces.
    if (!mDeleteFiles.paths().isEmpty() && !mUpdatedFiles.records().isEmpty() && mRecord.failedCount() > 0)
        mDeleteSummaryFld->setText(mDeleteSummaryFld->text() + tr(" (kept until every file has been downloaded)"));
}

// Leaves the lists and the open record alone: a caller that wants the record ended or the lists
// emptied does so itself, as windowWillClose does.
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
    // Raised before the finder and the downloaders are cancelled, so an answer that arrives during
    // the cancelling already belongs to an ended run.
    ++mRunGeneration;
    if (urlFinder)
        urlFinder->cancel();
    if (downloader)
        downloader->cancel();
    for (Transfer &t : mTransfers) {
        // The first transfer uses the process-wide downloader and has none of its own.
        if (t.own)
            t.own->cancel();
        // A transfer without a record counts as idle.
        t.rep.reset();
    }
    stopProgressTimer();
    progressWinCon->close();
    // Must be cleared before updateButtons runs, which keeps Check and Start disabled while it is
    // set.
    mDownloading = false;
    updateDownloadSummary();
    updateButtons();
}

void UpdateMediaWinCon::startProgressTimer(void (UpdateMediaWinCon::*poll)())
{
    // A timer still running for an earlier poll goes first, so two polls never tick side by side.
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
    // The poll itself may lead here, so the timer is deleted later and not while it is still
    // sending its signal.
    mProgressTimer->deleteLater();
    mProgressTimer = nullptr;
}

void UpdateMediaWinCon::check()
{
    // A busy library must be claimed before anything is touched: if the claim fails, the work in
    // hand is not cancelled and the window waits. A library that is not busy goes straight on.
    if (systemConfig && systemConfig->libraryBusy() && !systemConfig->claimLibrary()) {
        waitForLibrary();
        return;
    }
    cancelAll();
    if (updateSequence)
        updateSequence->start();
}

void UpdateMediaWinCon::checkAll()
{
    for (const MediaFileRepPtr &rep : mUpdatedFiles.records())
        rep->setShouldDownload(true);
    // The loop changes the records and not the model, so the rows are refreshed and the totals
    // counted once, after the last record.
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
// The selection holds rows as the user sees them, so with a proxy each index is mapped back to the
// model first. If a sorted table shows the model's row 7 at the top, selecting the top row gives
// record 7 and not record 0. Rows without a record are left out.
MediaFileRepList SelectedRecords(QItemSelectionModel *selection, QAbstractProxyModel *proxy,
                                 const UpdatedFilesModel &model)
{
    MediaFileRepList records;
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
    // The state is set before the signal is connected, so loading the preference does not come
    // back as a switch by the user and write it again.
    mAutoStartBtn->setState(prefs && prefs->autoStart());
    // The check box reports the user's switching as the action.
    connect(mAutoStartBtn, &Button::stateChanged, this, [this](bool) { changeAutoStart(); });
}

void UpdateMediaWinCon::windowWillClose()
{
    // A check or run ends with the window; the sequencer's own steps go on.
    if (mChecking || mDownloading)
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
    // Comes after the record has been ended, because it clears both flags tested above. The lists
    // are emptied later still, as endUpdateRecord counts from them what is left.
    cancelAll();
    mDownloadFiles.clear();
    mUpdatedFiles.clear();
    mUpdatedFiles.announce();
    mDeleteFiles.paths().clear();
    mDeleteFiles.announce();
}

void UpdateMediaWinCon::waitForLibrary()
{
    // The timer and its connection are made once; later calls only restart it.
    if (!mLibraryWaitTimer) {
        mLibraryWaitTimer = new Timer(this);
        connect(mLibraryWaitTimer, &Timer::timeout, this, [this] {
            // When the library is no longer marked busy there is nothing left to claim, so the
            // waiting stops without starting the sequence.
            if (!systemConfig || !systemConfig->libraryBusy()) {
                mLibraryWaitTimer->stop();
                return;
            }
            if (systemConfig->claimLibrary()) {
                mLibraryWaitTimer->stop();
                // Emptied here because updateButtons keeps the old text when it has nothing to
                // say, and the notice about the other update would stay.
                mDownloadSourceFld->setText(QString());
                if (updateSequence)
                    updateSequence->start();
            }
            updateButtons();
        });
    }
    // The floor keeps a very small retry setting from firing the timer without a pause: 0 becomes
    // 10 ms, while 500 stays 500.
    mLibraryWaitTimer->start(std::max(10, DeploymentSettings::toMillis(Deployment().lockRetry)));
    updateButtons();
}

QString UpdateMediaWinCon::MediaSourceText(const QString &mediaServerName)
{
    const QString mirror = Deployment().mirrorURL;
    if (mirror.isEmpty())
        return mediaServerName;
    return tr("%1, through the hall mirror %2").arg(mediaServerName, MirrorDisplayName(mirror));
}

void UpdateMediaWinCon::showLibrary()
{
    if (systemConfig)
        mLibraryFld->setText(tr("Library: %1 (%2, %3)")
                                 .arg(systemConfig->systemDir(), SystemDirNameForType(systemConfig->systemType()),
                                      systemConfig->languageAbbrev()));
}

namespace {
// Counts whole seconds, rounded down, and takes negative time as zero: 59999 ms gives 59 s, and
// 125000 ms gives 2 min 5 s.
QString DurationText(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    if (seconds < 60)
        return UpdateMediaWinCon::tr("%1 s").arg(seconds);
    return UpdateMediaWinCon::tr("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}
}

// A pending request decides the text alone, in the order: address not resolved, given up, resent
// and still waiting. Approval is looked at only when no request is pending. An empty result lets
// updateButtons go on to the media server's name.
QString UpdateMediaWinCon::distributionWaitText() const
{
    if (!distributor)
        return QString();
    const QString server = QStringLiteral("%1:%2").arg(Deployment().distributionHost).arg(Deployment().distributionPort);
    const QString limit = QString::number(distributor->resendLimitMs() / 1000);
    const qint64 now = ClockNowMs();
    const Distributor::Waiting w = distributor->waiting();
    if (!w.msgType.isEmpty()) {
        if (!distributor->resolutionProblem().isEmpty())
            return tr("The distribution server %1 cannot be reached: %2; trying again")
                .arg(server, distributor->resolutionProblem());
        // With no reply counted the server as a whole is silent; otherwise the text names just the
        // request that went unanswered.
        if (w.gaveUp)
            return distributor->repliesReceived() == 0
                       ? tr("no answer from the distribution server %1 within %2 s").arg(server, limit)
                       : tr("no answer to the media-server request from the distribution server %1 within %2 s")
                             .arg(server, limit);
        // A prompt answer is the rule: the wait is shown once a request has been resent.
        if (w.resends == 0 || w.sinceMs < 0)
            return QString();
        const QString request = w.msgType == QLatin1String("checkIn") ? tr("the check-in") : tr("the media-server request");
        // The first sending counts too, so 2 resends read as sent 3 times. Adding 999 rounds the
        // time to the next resend up: 1 ms left shows as 1 s and 1001 ms as 2 s.
        return tr("Waiting for the distribution server %1: no answer to %2 for %3 (sent %4 times); asking again in %5")
            .arg(server, request, DurationText(now - w.sinceMs), QString::number(w.resends + 1),
                 DurationText(w.nextResendMs - now + 999));
    }
    // Answered, but not approved and enabled: the sequencer waits for the server to change its mind.
    const qint64 checkIn = distributor->checkInSentMs();
    if (checkIn >= 0 && distributor->repliesReceived() > 0 && (!distributor->approved() || !distributor->enabled())) {
        const QString approved = distributor->approved() ? tr("yes") : tr("no");
        const QString enabled = distributor->enabled() ? tr("yes") : tr("no");
        // The same limit ends the ticking in updateButtons, since this text holds no running
        // count.
        if (now - checkIn >= distributor->resendLimitMs())
            return tr("no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)")
                .arg(server, limit, approved, enabled);
        return tr("Waiting for the distribution server %1 to approve this installation (approved: %2, enabled: %3)")
            .arg(server, approved, enabled);
    }
    return QString();
}

void UpdateMediaWinCon::updateButtons()
{
    // A first start runs on "Unknown System" until someone chooses the system type.
    mSetupFld->setText(systemConfig && systemConfig->systemType() == 0
                           ? tr("The system type is not chosen yet: choose it in Settings → Base Settings… (the "
                                "configuration password opens them).")
                           : QString());
    showLibrary();
    const bool libraryBusy = systemConfig && systemConfig->libraryBusy();
    // The source field names what holds the update back, else the media server; with neither, it
    // keeps its text.
    if (libraryBusy)
        mDownloadSourceFld->setText(tr("Another update of this library is running (pid %1)")
                                        .arg(systemConfig->libraryBusyPid()));
    else if (distributor && distributor->status() == 1)
        mDownloadSourceFld->setText(tr("Media Distribution is on hold, try again later"));
    else if (const QString wait = distributionWaitText(); !wait.isEmpty())
        mDownloadSourceFld->setText(wait);
    else if (distributor && !distributor->mediaServerName().isNull()) {
        QString source = MediaSourceText(distributor->mediaServerName());
        // With a mirror, where this update's files came from.
        if (!Deployment().mirrorURL.isEmpty() && mRecord.filesFromMirror() + mRecord.filesFromMediaServer() > 0)
            source += QStringLiteral(" (%1 files from the mirror, %2 from the media server)")
                          .arg(mRecord.filesFromMirror())
                          .arg(mRecord.filesFromMediaServer());
        // A mirror left out says why, under the source.
        if (!mMirrorLeftOut.isEmpty())
            source += QLatin1Char('\n') + mMirrorLeftOut;
        mDownloadSourceFld->setText(source);
    }
    // While a request waits, the seconds in its text go on.
    if (mDistributionWaitTimer) {
        // The timer exists only if there was a distributor at construction, so testing the timer
        // stands in for testing the pointer.
        const Distributor::Waiting w = distributor->waiting();
        const qint64 checkIn = distributor->checkInSentMs();
        // Matches the approval case of distributionWaitText, but only up to the resend limit.
        const bool unapproved = w.msgType.isEmpty() && checkIn >= 0 && distributor->repliesReceived() > 0
            && (!distributor->approved() || !distributor->enabled())
            && ClockNowMs() - checkIn < distributor->resendLimitMs();
        const bool counting = (!w.msgType.isEmpty() && !w.gaveUp && w.sinceMs >= 0) || unapproved;
        // A running timer is left alone: starting it again would begin its second anew, and
        // frequent calls could keep putting the tick off.
        if (counting && !mDistributionWaitTimer->isActive())
            mDistributionWaitTimer->start();
        else if (!counting)
            mDistributionWaitTimer->stop();
    }
    showDistributionBusy();
    // Check and Start wait for the managers, for the run to end and for the library to be free.
    mCheckBtn->setEnabled(updateSequence && updateSequence->startEnabled() && !mDownloading && !libraryBusy);
    mStartBtn->setEnabled(updateSequence && updateSequence->readyForMediaDownload() && !mDownloading && !libraryBusy);
}

// Decides afresh at each call, whether it comes from updateButtons or from its own timer: past the
// delay the indicator moves, within it the timer is set for the rest, and with no request waiting
// both stop.
void UpdateMediaWinCon::showDistributionBusy()
{
    if (!mDistributionBusyTimer)
        return;
    const Distributor::Waiting w = distributor->waiting();
    const bool unanswered = !w.msgType.isEmpty() && !w.gaveUp;
    // For a request asked at 10000, the delay of 500 makes the indicator due at 10500. A call at
    // 10200 sets the timer for 300 ms, and a further call at 10400 sets it for 100 ms, so repeated
    // calls do not put it off.
    const qint64 dueMs = w.askedMs + kDistributionBusyAfterMs;
    const qint64 now = ClockNowMs();
    if (unanswered && now >= dueMs) {
        mDistributionBusyTimer->stop();
        mDistributionBusy->startAnimation();
        return;
    }
    mDistributionBusy->stopAnimation();
    if (unanswered)
        mDistributionBusyTimer->start(int(dueMs - now));
    else
        mDistributionBusyTimer->stop();
}

void UpdateMediaWinCon::setArrangedModel(QAbstractProxyModel *proxy)
{
    mArranged = proxy;
    // The selected indexes belong to the previous order, so the selection is lost here. A pointer
    // got earlier from selectionModel() is no longer valid, and a view must take the new one.
    delete mSelection;
    mSelection = new QItemSelectionModel(proxy ? static_cast<QAbstractItemModel *>(proxy) : &mUpdatedFiles, this);
}

MediaFileRepList UpdateMediaWinCon::arrangedRecords() const
{
    if (!mArranged)
        return mUpdatedFiles.shown();
    MediaFileRepList records;
    // Walking the proxy's rows gives the user's order and leaves out records that the proxy
    // filters away.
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
    // Turns the caller's plain pointer into one that holds the record, which may have to wait in
    // mPendingSelection. A record that is not listed is dropped.
    const MediaFileRepPtr record = mUpdatedFiles.recordAt(mUpdatedFiles.rowOf(rep));
    if (!record)
        return;
    if (deferredInRun(mSelectTimer, mLastSelectMs, &UpdateMediaWinCon::showPendingSelection))
        mPendingSelection = record;
    else
        showSelection(record);
}

void UpdateMediaWinCon::showPendingSelection()
{
    // Moved into a local first, because showSelection resets the member. If the run has ended in
    // the meantime, the waiting selection is dropped.
    const MediaFileRepPtr pending = std::move(mPendingSelection);
    if (pending && mDownloading)
        showSelection(pending);
}

// True tells the caller to wait, false to show at once. It is false outside a run, before anything
// was shown (lastMs is -1), when the clock has gone back and once kShowMs has passed. With
// something shown at 1000 and a call at 1020, the timer is set for 30 ms; a call at 1040 finds it
// active and only waits. The caller's show method has to keep lastMs up to date.
bool UpdateMediaWinCon::deferredInRun(Timer *&timer, qint64 lastMs, void (UpdateMediaWinCon::*show)())
{
    const qint64 now = ClockNowMs();
    const qint64 interval = kShowMs;
    if (!mDownloading || lastMs < 0 || now < lastMs || now - lastMs >= interval)
        return false;
    if (!timer) {
        timer = new Timer(this);
        timer->setSingleShot(true);
        connect(timer, &Timer::timeout, this, show);
    }
    if (!timer->isActive())
        timer->start(int(interval - (now - lastMs)));
    return true;
}

void UpdateMediaWinCon::showSelection(const MediaFileRepPtr &rep)
{
    // A selection still waiting is older than this one and must not follow it. The argument must
    // not refer to the member itself, or this reset would empty it.
    mPendingSelection.reset();
    // The row is looked up again because the list may have changed while the record waited.
    const int row = mUpdatedFiles.rowOf(rep.get());
    if (row < 0)
        return;
    QModelIndex index = mUpdatedFiles.index(row, 0);
    if (mArranged)
        index = mArranged->mapFromSource(index);
    // A record that the proxy filters out has no arranged row; the old selection and its time then
    // stay as they were.
    if (!index.isValid())
        return;
    mLastSelectMs = ClockNowMs();
    mSelection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Moves the current row along without changing the selection just made.
    mSelection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    Q_EMIT makeVisibleRequested(index);
}
