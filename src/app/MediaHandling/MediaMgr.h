// The update sequencer: one update from the check-in at the distribution server to the point where
// downloading may start, advanced by a repeating tick on the main thread. It owns the catalogue read
// from Lookup.xml.
#pragma once

#include "Clock.h"
#include "MediaFileRep.h"
#include "UpdateSequence.h"
#include "XMLFile.h"

#include <QObject>
#include <cstdint>
#include <memory>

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
    // One tick.
    void process();
    // Rebuilds the catalogue from the index document's root.
    void loadXML(pugi::xml_node root) override;

    const MediaFileRepList &files() const override { return mFiles; }
    uint32_t step() const { return mStep; }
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
    void stepChanged(uint32_t step);

private:
    void begin(bool autoStartAllowed);
    void errorExit();
    // The media server's set came but cannot be used (cause): the update ends, the library's set stays.
    void unusableSetExit(const QString &cause);
    // Fetches the set from the media server (at most once an update) and waits for it.
    void fetchFromMediaServer();
    void noLayoutExit();
    // Lookup.xml in the databases directory of the current layout; no path while there is none.
    void followLayout();

    std::unique_ptr<XMLFile> mIndexFile;
    MediaFileRepList mFiles;
    uint32_t mStep = 0;
    Timer mTimer;
    bool mStartEnabled = true;
    bool mReadyForMediaDownload = false;
    bool mDownloadedOnce = false;
    // The mirror's set was fetched in this update.
    bool mMirrorTried = false;
    // A fetched set waits in the scratch directory; the distribution server is judging its digests.
    bool mSetAsked = false;
    bool mAutoStartAllowed = true;
};

extern MediaMgr *mediaMgr;
