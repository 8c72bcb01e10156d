// The update window's controller: the record of the last update.
#include "UpdateMediaWinCon.h"

#include "DeploymentSettings.h"
#include "Downloader.h"
#include "Log.h"
#include "Platform.h"
#include "Preferences.h"

namespace {
QString RecordPath()
{
    return LastUpdateRep::PathIn(SupportDirectory());
}
}

// Clears what the previous update left behind: its mirror state, failure counters, reasons, the
// rows' problem texts and the outcome line. openUpdateRecord() calls it when no record is open.
void UpdateMediaWinCon::beginUpdateRecord()
{
    // Auto-start makes the update one that downloads what its check finds.
    mRecord.begin(QDateTime::currentDateTimeUtc(), prefs && prefs->autoStart());
    if (!Deployment().mirrorURL.isEmpty())
        mRecord.setMirror(MirrorDisplayName(Deployment().mirrorURL));
    mMirrorDown = false;
    mMirrorLeftOut.clear();
    mFailedUnreachable = 0;
    mFailedOther = 0;
    mFailureReasons.clear();
    mUpdatedFiles.clearFailures();
    mOutcomeFld->setText(QString());
    Downloader::allowRefusalAlert();
}

// Can be called at more than one stage of an update: an open record is kept, so a check and the
// download run after it share one record, and forRun marks that record either way.
void UpdateMediaWinCon::openUpdateRecord(bool forRun)
{
    if (!mRecord.isOpen())
        beginUpdateRecord();
    if (forRun)
        mRecord.markRun();
}

void UpdateMediaWinCon::endUpdateRecord(LastUpdateRep::Outcome outcome, const QString &detail)
{
    if (!mRecord.isOpen())
        return;
    // Counts both lists as they stand now, so they must still hold what the update left undone.
    mRecord.setLeft(int(mUpdatedFiles.records().size()), int(mDeleteFiles.paths().count()));
    mRecord.end(outcome, QDateTime::currentDateTimeUtc(), detail);
    Log("Update ended: %s", qUtf8Printable(LastUpdateRep::OutcomeText(outcome)));
    uint64_t bytes = 0;
    for (const MediaFileRepPtr &rep : mUpdatedFiles.records())
        bytes += rep->fileSize();
    if (mRecord.isCheck()) {
        // A check leaves the last update's record as it was.
        mSavedRecord.setLastCheck(mRecord.asCheck(bytes));
    } else {
        // An update that came to rest after its check is also the last check: what it left is what was found.
        using Outcome = LastUpdateRep::Outcome;
        if (outcome == Outcome::UpToDate || outcome == Outcome::FailedDownloads || outcome == Outcome::WorkLeft) {
            LastUpdateRep::Check check = mRecord.asCheck(bytes);
            // The check states what is left, not why: with 3 files left, 2 of them failed, the
            // update's outcome is FailedDownloads and its check's is WorkLeft.
            check.outcome = outcome == Outcome::UpToDate ? Outcome::UpToDate : Outcome::WorkLeft;
            check.detail.clear();
            mRecord.setLastCheck(check);
        } else {
            // Another ending, such as Cancelled, carries the earlier check over. It has to be read
            // before mSavedRecord is overwritten below, or it would be lost.
            mRecord.setLastCheck(mSavedRecord.lastCheck());
        }
        mSavedRecord = mRecord;
    }
    mSavedRecord.save(RecordPath());
    mLastUpdateFld->setText(mSavedRecord.summaryLine());
    // After a check the two fields speak of different records: the one above of the saved update,
    // this one of the check just ended.
    mOutcomeFld->setText(OutcomeSentence(mRecord));
    Q_EMIT updateRecorded();
}

// Picks the outcome from what is still listed. While a download runs or a confirming update is
// scheduled, the record stays open. Empty lists come before failures: with nothing left, the
// outcome is UpToDate even if failedCount() is above 0.
void UpdateMediaWinCon::endUpdateAtRest()
{
    if (!mRecord.isOpen() || mDownloading || mConfirmScheduled)
        return;
    if (mUpdatedFiles.records().isEmpty() && mDeleteFiles.paths().isEmpty())
        endUpdateRecord(LastUpdateRep::Outcome::UpToDate);
    else if (mRecord.failedCount() > 0)
        endUpdateRecord(LastUpdateRep::Outcome::FailedDownloads);
    else
        endUpdateRecord(LastUpdateRep::Outcome::WorkLeft);
}

void UpdateMediaWinCon::recordFinishedFile(const MediaFileRepPtr &rep, bool failed, const QString &reason,
                                           uint64_t bytes)
{
    if (failed) {
        mRecord.addFailed(rep->relativePath(), reason);
        // Keyed by the object's address, so a lookup needs this same object, not an equal one.
        mFailureReasons.insert(rep.get(), reason);
        // The row shows why, until the file comes or the next update begins.
        mUpdatedFiles.setFailure(*rep, reason.isEmpty() ? tr("not fetched") : reason);
        // Listeners get the reason as given, possibly empty; the "not fetched" text is for the row
        // alone.
        Q_EMIT fileFailed(rep, reason);
    } else {
        mRecord.addFetched(bytes);
        mFailureReasons.remove(rep.get());
        mUpdatedFiles.setFailure(*rep, QString());
        Q_EMIT fileFetched(rep);
    }
}

QString UpdateMediaWinCon::OutcomeSentence(const LastUpdateRep &record)
{
    using Outcome = LastUpdateRep::Outcome;
    switch (record.outcome()) {
    case Outcome::UpToDate:
        return tr("The library is up to date.");
    case Outcome::FailedDownloads:
        return tr("The library is not up to date: %n files could not be downloaded; the Problem column says why.",
                  nullptr, record.failedCount());
    case Outcome::WorkLeft:
        // Work left without a count on either side gives no sentence rather than one about 0
        // files.
        if (record.filesLeft() == 0 && record.removalsLeft() == 0)
            return QString();
        // Files come before removals: 3 files and 2 removals left give the sentence about the 3
        // files, and removals are named once no file is left.
        return record.filesLeft() > 0
                   ? tr("The library is not up to date: %n files still to download.", nullptr, record.filesLeft())
                   : tr("The library is not up to date: %n obsolete files still to remove.", nullptr,
                        record.removalsLeft());
    case Outcome::NotEnoughSpace:
        return tr("The library is not up to date: there is not enough free space for the download.");
    case Outcome::None:
    case Outcome::OnHold:
    case Outcome::InconsistentSet:
    case Outcome::DatabasesNotFetched:
    case Outcome::NoAnswer:
    case Outcome::Cancelled:
    case Outcome::Interrupted:
        break;
    }
    return QString();
}
