#include "MediaMgr.h"

#include <syslog.h>

#include "DatabasesMgr.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Log.h"
#include "Preferences.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"

#include <QDir>

MediaMgr *mediaMgr = nullptr;

MediaMgr::MediaMgr() : mIndexFile(std::make_unique<XMLFile>())
{
    mediaMgr = this;
    updateSequence = this;
    mIndexFile->savers().push_back(this);
    mIndexFile->setParseOptions(XMLFile::kRecordParseOptions);
    if (systemConfig)
        connect(systemConfig, &SystemConfig::layoutChanged, this, &MediaMgr::followLayout);
    followLayout();
    mTimer.setInterval(DeploymentSettings::toMillis(Deployment().tick));
    connect(&mTimer, &Timer::timeout, this, &MediaMgr::process);
    mTimer.start();
}

MediaMgr::~MediaMgr()
{
    mTimer.stop();
    if (mediaMgr == this)
        mediaMgr = nullptr;
    if (updateSequence == this)
        updateSequence = nullptr;
}

void MediaMgr::followLayout()
{
    // The catalogue is the one of the tree the fetch, the digests and the check use; without a layout
    // there is none (a bare "Lookup.xml" would be read from the working directory).
    const QString databases = systemConfig && systemConfig->ok() ? systemConfig->databasesDir() : QString();
    if (databases.isEmpty() || !QDir::isAbsolutePath(databases))
        mIndexFile->setFullPath(QString());
    else
        mIndexFile->setFullPath(QDir(databases).filePath(QStringLiteral("Lookup.xml")));
}

void MediaMgr::start() { begin(true); }

void MediaMgr::startConfirming() { begin(false); }

void MediaMgr::begin(bool autoStartAllowed)
{
    if (distributor)
        distributor->checkOut();
    mReadyForMediaDownload = false;
    mStartEnabled = true;
    if (updateMediaWinCon) {
        // An update that the launch or the user began has a record of its own; the confirming one
        // completes the record of its run.
        if (autoStartAllowed)
            updateMediaWinCon->beginUpdateRecord();
        else
            updateMediaWinCon->openUpdateRecord();
        updateMediaWinCon->updateButtons();
    }
    mDownloadedOnce = false;
    mMirrorTried = false;
    mSetAsked = false;
    mAutoStartAllowed = autoStartAllowed;
    mStep = 1;
}

void MediaMgr::process()
{
    const uint32_t before = mStep;
    switch (mStep) {
    case 1:
        distributor->checkIn();
        mStep = 2;
        break;
    case 2:
        if (distributor->approved() && distributor->enabled()) {
            distributor->requestMediaServer();
            mStep = 3;
        }
        break;
    case 3:
        if (distributor->status() != 2)
            break;
        if (mSetAsked) {
            // A fetched set waits in the scratch directory for this judgment: a current one replaces the
            // library's; any other goes, and the library keeps its set whole.
            mSetAsked = false;
            if (distributor->dbsUpToDate()) {
                QString cause;
                if (!databasesMgr->installFetchedSet(&cause)) {
                    if (databasesMgr->fromMirror()) {
                        fetchFromMediaServer();
                    } else {
                        unusableSetExit(cause);
                        return;
                    }
                    break;
                }
            } else {
                databasesMgr->discardFetchedSet();
                mStartEnabled = false;
                if (databasesMgr->fromMirror()) {
                    // The mirror is behind: the media server's set is fetched as without a mirror.
                    Log("MediaMgr the mirror's database set is not current: fetching it from the media server");
                    fetchFromMediaServer();
                } else {
                    errorExit();
                    return;
                }
                break;
            }
        }
        if (distributor->dbsUpToDate()) {
            if (mIndexFile->fullPath().isEmpty()) {
                noLayoutExit();
                return;
            }
            mIndexFile->load();
            updateMediaWinCon->checkUpdatedMediaFiles();
            mStep = 5;
            updateMediaWinCon->updateButtons();
        } else {
            mStartEnabled = false;
            if (mDownloadedOnce) {
                errorExit();
                return;
            } else if (!mMirrorTried && !Deployment().mirrorURL.isEmpty()) {
                mMirrorTried = true;
                databasesMgr->downloadDBsFromMirror();
                mStep = 4;
                updateMediaWinCon->updateButtons();
                break;
            }
            fetchFromMediaServer();
        }
        break;
    case 4:
        if (databasesMgr->fromMirror() && databasesMgr->mirrorFailed()) {
            // A mirror that cannot be reached or refuses the credential is left out for the rest of the update.
            if (!databasesMgr->fetchRefused())
                updateMediaWinCon->mirrorFailed(databasesMgr->mirrorFailure());
            fetchFromMediaServer();
        } else if (!databasesMgr->fromMirror() && databasesMgr->setUnusable()) {
            unusableSetExit(databasesMgr->unusableCause());
            return;
        } else if (databasesMgr->done()) {
            // Asked again with the digests of the fetched set, which stays aside until judged current.
            mSetAsked = true;
            distributor->requestMediaServerFor(DatabasesMgr::fetchedSetDir(), DatabasesMgr::fetchedSetDir());
            mStep = 3;
        }
        break;
    case 5:
        if (updateMediaWinCon->done()) {
            mStartEnabled = true;
            mReadyForMediaDownload = true;
            updateMediaWinCon->updateButtons();
            mStep = 6;
            // Auto-start runs at most once per update that the launch or the user began, and only when
            // the check found something to do; the update that confirms a run only reports.
            if (prefs && prefs->autoStart() && mAutoStartAllowed
                && (!updateMediaWinCon->updatedFiles().isEmpty() || updateMediaWinCon->deleteFilesCount() > 0))
                updateMediaWinCon->start(nullptr);
            updateMediaWinCon->endUpdateAtRest();
        }
        break;
    default:
        break;
    }
    if (mStep != before) {
        LogAt(LOG_DEBUG, "--- MediaMgr mStep %d ---", int(mStep));
        Q_EMIT stepChanged(mStep);
    }
}

void MediaMgr::fetchFromMediaServer()
{
    databasesMgr->downloadDBs();
    mDownloadedOnce = true;
    mStep = 4;
    updateMediaWinCon->updateButtons();
}

void MediaMgr::errorExit()
{
    Log("ERROR: Downloaded inconsistent database set !!! (databases loaded from media server but not up to date)");
    updateMediaWinCon->downloadSummaryFld()->setText(QStringLiteral("ERROR: Downloaded inconsistent database set"));
    mStartEnabled = true;
    mReadyForMediaDownload = false;
    updateMediaWinCon->updateButtons();
    progressWinCon->close();
    updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::InconsistentSet);
    mStep = 0;
    Q_EMIT stepChanged(mStep);
}

void MediaMgr::unusableSetExit(const QString &cause)
{
    // The set came but cannot be used; the library keeps the one it had.
    Log("ERROR: the database set from the media server is not usable: %s", qUtf8Printable(cause));
    updateMediaWinCon->downloadSummaryFld()->setText(tr("ERROR: the database set from the media server is not usable: %1").arg(cause));
    mStartEnabled = true;
    mReadyForMediaDownload = false;
    updateMediaWinCon->updateButtons();
    progressWinCon->close();
    updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::DatabasesNotFetched, cause);
    mStep = 0;
    Q_EMIT stepChanged(mStep);
}

void MediaMgr::noLayoutExit()
{
    // Nothing is checked or removed without a library layout; the next check starts afresh.
    Log("MediaMgr no library layout: Lookup.xml not loaded");
    mStartEnabled = true;
    mReadyForMediaDownload = false;
    updateMediaWinCon->updateButtons();
    mStep = 0;
    Q_EMIT stepChanged(mStep);
}

void MediaMgr::loadXML(pugi::xml_node root)
{
    Log("Loading Lookup.xml");
    Q_EMIT filesAboutToChange();
    mFiles = LoadMediaFileReps(root);
    Q_EMIT filesChanged();
    Log("Done loading Lookup.xml, files %ld", long(mFiles.size()));
}
