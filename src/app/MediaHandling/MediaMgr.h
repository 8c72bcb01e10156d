// The update sequencer: one update from the check-in at the distribution server to the point where
// downloading may start. What it waits for (a reply, the fetched set, the finished check) moves it on; a
// repeating tick on the main thread is the fallback. It owns the catalogue read from Lookup.xml.
#pragma once

#include "Clock.h"
#include "MediaFileRep.h"
#include "UpdateSequence.h"
#include "XMLFile.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

// The sequencer's steps, named for what each waits for; the numbers are those of the step log line.
enum class UpdateStep : uint32_t {
    Idle = 0,             // created, or stopped by an exit
    CheckIn = 1,          // about to check in
    WaitApproval = 2,     // waiting for approval and enablement
    AskMediaServer = 3,   // waiting for the media-server reply
    FetchDatabases = 4,   // waiting for the database set to be fetched
    Check = 5,            // waiting for the file check to finish
    ReadyForDownload = 6, // the check has finished; downloads may start
};
const char *UpdateStepName(UpdateStep step);

// How an update of the sequencer ended; cause: what the failure classes know of why.
struct UpdateOutcome
{
    enum class Kind {
        UpToDate,            // the check found nothing to download or remove
        NotUpToDate,         // the check found work
        InconsistentSet,     // the fetched set is still not current
        UnusableSet,         // the media server's set came but cannot be used
        DatabasesNotFetched, // a file of the set could not be had; the sequencer waits in FetchDatabases
        NoLayout,            // no library layout to load the catalogue from
    };
    Kind kind = Kind::UpToDate;
    QString cause;
    // The text the window's download summary shows for a failure, in the user's language; empty otherwise.
    QString summaryText() const;
};

class MediaMgr : public QObject, public XMLSaver, public UpdateSequence
{
    Q_OBJECT
public:
    // Sets mediaMgr and updateSequence; the index file's path follows systemConfig's layout; starts the tick.
    MediaMgr();
    ~MediaMgr() override;

    // Begins a new update that the launch or the user asked for.
    void start() override;
    // Begins the update that confirms the result of a download run or a removal: it checks and
    // reports, and never starts a run by itself.
    void startConfirming() override;
    // One tick; also what the awaited events call.
    void process();
    // Rebuilds the catalogue from the index document's root.
    void loadXML(pugi::xml_node root) override;
    // Lookup.xml into the catalogue, read a piece at a time (loadXML is the whole-document way).
    void loadIndex();

    const MediaFileRepList &files() const override { return mFiles; }
    UpdateStep step() const { return mStep; }
    bool startEnabled() const override { return mStartEnabled; }
    void setStartEnabled(bool v) { mStartEnabled = v; }
    bool readyForMediaDownload() const override { return mReadyForMediaDownload; }
    void setReadyForMediaDownload(bool v) { mReadyForMediaDownload = v; }
    bool downloadedOnce() const { return mDownloadedOnce; }
    // Whether this update may start a download run by itself when auto-start is on.
    bool autoStartAllowed() const { return mAutoStartAllowed; }
    XMLFile *indexFile() const { return mIndexFile.get(); }
    Timer *timer() { return &mTimer; }

Q_SIGNALS:
    void filesAboutToChange();
    void filesChanged();
    void stepChanged(UpdateStep step);
    // The update ended (an exit to Idle, a finished check, or a fetch that failed for good).
    void ended(const UpdateOutcome &outcome);

private:
    // The one place the step changes: logs it and tells the listeners.
    void setStep(UpdateStep step, bool logLine = true);
    // Something the current step may wait for happened: a pass of process follows on the run loop.
    void wake();
    void begin(bool autoStartAllowed);
    void errorExit();
    // The exits to Idle: first the summary, the flags and the buttons; last the step and the outcome told.
    void resetForExit(const UpdateOutcome &outcome);
    void exitWith(const UpdateOutcome &outcome);
    // The media server's set came but cannot be used (cause): the update ends, the library's set stays.
    void unusableSetExit(const QString &cause);
    // Fetches the set from the media server (at most once an update) and waits for it.
    void fetchFromMediaServer();
    void noLayoutExit();
    // Lookup.xml in the databases directory of the current layout; no path while there is none.
    void followLayout();

    std::unique_ptr<XMLFile> mIndexFile;
    MediaFileRepList mFiles;
    UpdateStep mStep = UpdateStep::Idle;
    Timer mTimer;
    bool mStartEnabled = true;
    bool mReadyForMediaDownload = false;
    bool mDownloadedOnce = false;
    // The mirror's set was fetched in this update.
    bool mMirrorTried = false;
    // A fetched set waits in the scratch directory; the distribution server is judging its digests.
    bool mSetAsked = false;
    bool mAutoStartAllowed = true;
    bool mWakePending = false;
};

extern MediaMgr *mediaMgr;
