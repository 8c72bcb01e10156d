// The update window's record of the last update.
#include "UpdateMediaWinCon.h"

#include "DeploymentSettings.h"
#include "Log.h"
#include "Platform.h"
#include "Preferences.h"

namespace {
// Keeps the record of one update from its beginning to its outcome and writes it to the support
// directory at the end. The record is opened when an update begins or a later run needs one,
// gathers the fetched and failed files, and is closed with an outcome; an ending that finds no
// open record changes nothing. Beside the record in progress stands the saved one, in which a
// check replaces only its own part.
QString RecordPath()
{
    return LastUpdateRep::PathIn(SupportDirectory());
}
}

void UpdateMediaWinCon::beginUpdateRecord()
{
    // Auto-start makes the update one that downloads what its check finds.
    mRecord.begin(QDateTime::currentDateTimeUtc(), prefs && prefs->autoStart());
    if (!Deployment().mirrorURL.isEmpty())
        mRecord.setMirror(MirrorDisplayName(Deployment().mirrorURL));
    mMirrorDown = false;
    mFailedUnreachable = 0;
    mFailedOther = 0;
    mFailureReasons.clear();
}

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
    mRecord.setLeft(int(mUpdatedFiles.records().size()), int(mDeleteFiles.paths().count()));
    mRecord.end(outcome, QDateTime::currentDateTimeUtc(), detail);
    Log("Update ended: %s", qUtf8Printable(LastUpdateRep::OutcomeText(outcome)));
    if (mRecord.isCheck()) {
        // A check leaves the last update's record as it was.
        uint64_t bytes = 0;
        for (const MediaFileRepPtr &rep : mUpdatedFiles.records())
            bytes += rep->fileSize();
        mSavedRecord.setLastCheck(mRecord.asCheck(bytes));
    } else {
        // The last check is carried over before the new record replaces the saved one; the other
        // way round it would be lost.
        mRecord.setLastCheck(mSavedRecord.lastCheck());
        mSavedRecord = mRecord;
    }
    mSavedRecord.save(RecordPath());
    mLastUpdateFld->setText(mSavedRecord.summaryLine());
    Q_EMIT updateRecorded();
}

void UpdateMediaWinCon::endUpdateAtRest()
{
    // With a download running or a confirming update scheduled the update is not at rest, so the
    // record stays open.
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
        mFailureReasons.insert(rep.get(), reason);
    } else {
        mRecord.addFetched(bytes);
        // A file that comes on a later attempt loses its earlier reason, so failureReasonOf then
        // gives an empty text.
        mFailureReasons.remove(rep.get());
    }
}
