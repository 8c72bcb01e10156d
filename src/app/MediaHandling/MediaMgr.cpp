#include "MediaMgr.h"

#include <syslog.h>

#include "DatabasesMgr.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Log.h"
#include "LookupReader.h"
#include "NuvekHelperMgr.h"
#include "Preferences.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"

#include <QDir>
#include <syslog.h>

MediaMgr *mediaMgr = nullptr;

const char *UpdateStepName(UpdateStep step)
{
    switch (step) {
    case UpdateStep::Idle: return "Idle";
    case UpdateStep::CheckIn: return "CheckIn";
    case UpdateStep::WaitApproval: return "WaitApproval";
    case UpdateStep::AskMediaServer: return "AskMediaServer";
    case UpdateStep::FetchDatabases: return "FetchDatabases";
    case UpdateStep::Check: return "Check";
    case UpdateStep::ReadyForDownload: return "ReadyForDownload";
    }
    return "?";
}

QString UpdateOutcome::summaryText() const
{
    switch (kind) {
    case Kind::InconsistentSet:
        return MediaMgr::tr("ERROR: Downloaded inconsistent database set");
    case Kind::UnusableSet:
        return MediaMgr::tr("ERROR: the database set from the media server is not usable: %1").arg(cause);
    default:
        return QString();
    }
}

MediaMgr::MediaMgr() : mIndexFile(std::make_unique<XMLFile>())
{
    mediaMgr = this;
    updateSequence = this;
    mIndexFile->savers().push_back(this);
    mIndexFile->setParseOptions(XMLFile::kRecordParseOptions);
    if (systemConfig)
        connect(systemConfig, &SystemConfig::layoutChanged, this, &MediaMgr::followLayout);
    followLayout();
    // The events the steps wait for; the tick stays as the fallback.
    if (distributor)
        connect(distributor, &Distributor::stateChanged, this, &MediaMgr::wake);
    if (databasesMgr) {
        connect(databasesMgr, &DatabasesMgr::fetchEnded, this, &MediaMgr::wake);
        connect(databasesMgr, &DatabasesMgr::notFetched, this, [this](const QString &cause) {
            // The sequencer keeps waiting in the fetch (the user starts a new check); the listeners learn
            // that this update has ended. A set that does not parse ends through its own exit.
            if (mStep == UpdateStep::FetchDatabases && !databasesMgr->fromMirror() && !databasesMgr->setUnusable())
                Q_EMIT ended(UpdateOutcome{UpdateOutcome::Kind::DatabasesNotFetched, cause});
        });
    }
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
    // The window's controller exists only after the sequencer; its check is awaited from here on.
    if (updateMediaWinCon)
        connect(updateMediaWinCon, &UpdateMediaWinCon::checkCompleted, this, &MediaMgr::wake, Qt::UniqueConnection);
    // A start is no step of a tick: it writes no step line.
    setStep(UpdateStep::CheckIn, false);
    wake();
}

void MediaMgr::setStep(UpdateStep step, bool logLine)
{
    if (step == mStep)
        return;
    mStep = step;
    if (logLine)
        LogAt(LOG_DEBUG, "--- MediaMgr mStep %d ---", int(step));
    Q_EMIT stepChanged(step);
}

void MediaMgr::wake()
{
    // Queued: the event's sender finishes its own work before the sequencer acts on it.
    if (mWakePending)
        return;
    mWakePending = true;
    QMetaObject::invokeMethod(this, [this] {
        mWakePending = false;
        process();
    }, Qt::QueuedConnection);
}

void MediaMgr::process()
{
    switch (mStep) {
    case UpdateStep::CheckIn:
        distributor->checkIn();
        // The check-in's answer moves on; an approval of the update before does not.
        setStep(UpdateStep::WaitApproval);
        break;
    case UpdateStep::WaitApproval:
        if (distributor->approved() && distributor->enabled()) {
            distributor->requestMediaServer();
            setStep(UpdateStep::AskMediaServer);
        }
        break;
    case UpdateStep::AskMediaServer:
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
            loadIndex();
            updateMediaWinCon->checkUpdatedMediaFiles();
            setStep(UpdateStep::Check);
            updateMediaWinCon->updateButtons();
            // A check that ended within the call (an empty catalogue) sends no signal.
            wake();
        } else {
            mStartEnabled = false;
            if (mDownloadedOnce) {
                errorExit();
                return;
            } else if (!mMirrorTried && !Deployment().mirrorURL.isEmpty()) {
                mMirrorTried = true;
                databasesMgr->downloadDBsFromMirror();
                setStep(UpdateStep::FetchDatabases);
                updateMediaWinCon->updateButtons();
                break;
            }
            fetchFromMediaServer();
        }
        break;
    case UpdateStep::FetchDatabases:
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
            setStep(UpdateStep::AskMediaServer);
        }
        break;
    case UpdateStep::Check:
        if (updateMediaWinCon->done()) {
            mStartEnabled = true;
            mReadyForMediaDownload = true;
            updateMediaWinCon->updateButtons();
            const bool work = !updateMediaWinCon->updatedFiles().isEmpty() || updateMediaWinCon->deleteFilesCount() > 0;
            // Auto-start runs at most once per update that the launch or the user began, and only when
            // the check found something to do; the update that confirms a run only reports.
            if (prefs && prefs->autoStart() && mAutoStartAllowed && work)
                updateMediaWinCon->start(nullptr);
            updateMediaWinCon->endUpdateAtRest();
            // Told last: a listener finds the run that auto-start began already under way.
            setStep(UpdateStep::ReadyForDownload);
            Q_EMIT ended(UpdateOutcome{work ? UpdateOutcome::Kind::NotUpToDate : UpdateOutcome::Kind::UpToDate, QString()});
        }
        break;
    case UpdateStep::Idle:
    case UpdateStep::ReadyForDownload:
        break;
    }
}

void MediaMgr::fetchFromMediaServer()
{
    databasesMgr->downloadDBs();
    mDownloadedOnce = true;
    setStep(UpdateStep::FetchDatabases);
    updateMediaWinCon->updateButtons();
}

void MediaMgr::errorExit()
{
    Log("ERROR: Downloaded inconsistent database set !!! (databases loaded from media server but not up to date)");
    const UpdateOutcome outcome{UpdateOutcome::Kind::InconsistentSet, QString()};
    resetForExit(outcome);
    progressWinCon->close();
    updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::InconsistentSet);
    exitWith(outcome);
}

void MediaMgr::unusableSetExit(const QString &cause)
{
    // The set came but cannot be used; the library keeps the one it had.
    Log("ERROR: the database set from the media server is not usable: %s", qUtf8Printable(cause));
    const UpdateOutcome outcome{UpdateOutcome::Kind::UnusableSet, cause};
    resetForExit(outcome);
    progressWinCon->close();
    updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::DatabasesNotFetched, cause);
    exitWith(outcome);
}

void MediaMgr::noLayoutExit()
{
    // Nothing is checked or removed without a library layout; the next check starts afresh.
    Log("MediaMgr no library layout: Lookup.xml not loaded");
    const UpdateOutcome outcome{UpdateOutcome::Kind::NoLayout, QString()};
    resetForExit(outcome);
    exitWith(outcome);
}

void MediaMgr::resetForExit(const UpdateOutcome &outcome)
{
    const QString summary = outcome.summaryText();
    if (!summary.isEmpty())
        updateMediaWinCon->downloadSummaryFld()->setText(summary);
    mStartEnabled = true;
    mReadyForMediaDownload = false;
    updateMediaWinCon->updateButtons();
}

void MediaMgr::exitWith(const UpdateOutcome &outcome)
{
    // An exit ends the tick without a step line.
    setStep(UpdateStep::Idle, false);
    Q_EMIT ended(outcome);
}

void MediaMgr::loadIndex()
{
    // Read a piece at a time, so that the file and its document are never held beside the records; a
    // file that cannot be read leaves the catalogue as it was, as the settings-file load does.
    const QString path = mIndexFile->fullPath();
    if (helperMgr)
        helperMgr->permitAccessToPath(path);
    MediaFileRepList files;
    const LookupReadResult read = ReadLookupFile(path, files);
    if (!read.ok) {
        // The whole-document way has said why already.
        if (!read.wholeDocument)
            LogAt(read.missing ? LOG_INFO : LOG_NOTICE, "Error XMLFile::load error loading XML: %s",
                  qUtf8Printable(read.error));
        return;
    }
    Log("Loading Lookup.xml");
    Q_EMIT filesAboutToChange();
    mFiles = std::move(files);
    Q_EMIT filesChanged();
    Log("Done loading Lookup.xml, files %ld", long(mFiles.size()));
}

void MediaMgr::loadXML(pugi::xml_node root)
{
    Log("Loading Lookup.xml");
    Q_EMIT filesAboutToChange();
    mFiles = LoadMediaFileReps(root);
    Q_EMIT filesChanged();
    Log("Done loading Lookup.xml, files %ld", long(mFiles.size()));
}
