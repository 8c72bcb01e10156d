// The update window's record of the last update.
#include "UpdateMediaWinCon.h"

#include "App.h"
#include "DeploymentSettings.h"
#include "Log.h"
#include "Platform.h"

namespace {
QString RecordPath()
{
    return LastUpdateRep::PathIn(app ? app->supportDir() : SupportDirectory());
}
}

void UpdateMediaWinCon::beginUpdateRecord()
{
    mRecord.begin(QDateTime::currentDateTimeUtc());
    if (!Deployment().mirrorURL.isEmpty())
        mRecord.setMirror(MirrorDisplayName(Deployment().mirrorURL));
    mMirrorDown = false;
    mFailedUnreachable = 0;
    mFailedOther = 0;
}

void UpdateMediaWinCon::openUpdateRecord()
{
    if (!mRecord.isOpen())
        beginUpdateRecord();
}

void UpdateMediaWinCon::endUpdateRecord(LastUpdateRep::Outcome outcome, const QString &detail)
{
    if (!mRecord.isOpen())
        return;
    mRecord.setLeft(int(mUpdatedFiles.records().size()), int(mDeleteFiles.paths().count()));
    mRecord.end(outcome, QDateTime::currentDateTimeUtc(), detail);
    Log("Update ended: %s", qUtf8Printable(LastUpdateRep::OutcomeText(outcome)));
    mRecord.save(RecordPath());
    mLastUpdateFld->setText(mRecord.summaryLine());
    Q_EMIT updateRecorded();
}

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
    if (failed)
        mRecord.addFailed(rep->relativePath(), reason);
    else
        mRecord.addFetched(bytes);
}
