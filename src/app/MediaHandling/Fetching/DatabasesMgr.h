// Fetches the set of four databases from the media server (or the hall's mirror), one after the other,
// while the progress window names the file being fetched. The set waits in the scratch directory until
// the distribution server has judged it current; only then does it replace the library's.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "Downloader.h"
#include "DownloaderDelegate.h"
#include "XMLFile.h"

class DatabasesMgr : public QObject, public XMLSaver, public DownloaderDelegate
{
    Q_OBJECT
public:
    // Sets databasesMgr.
    DatabasesMgr();
    ~DatabasesMgr() override;

    // Starts fetching the whole set from the media server into the scratch directory; returns at once.
    // done becomes true after the fourth file has come and the set parses; the set replaces the library's
    // only once the distribution server has judged it current (installFetchedSet).
    void downloadDBs();
    // The same from the hall's mirror, one attempt a file; mirrorFailed when a file could not be had or
    // the set does not parse.
    void downloadDBsFromMirror();
    bool fromMirror() const { return mFromMirror; }
    bool mirrorFailed() const { return mMirrorFailed; }
    // Why the mirror's file could not be had (cause None when it came, or the set did not parse).
    const DownloadFailureInfo &mirrorFailure() const { return mMirrorFailure; }
    // The media server's set came whole but cannot be used (a file does not parse); the cause says why.
    bool setUnusable() const { return !mUnusableCause.isNull(); }
    QString unusableCause() const { return mUnusableCause; }
    // Where a fetched set waits: the scratch directory.
    static QString fetchedSetDir();
    // Moves the fetched set into the library, each file in one step, once all four are there; false with
    // the cause (the set is then discarded, and the library's stays).
    bool installFetchedSet(QString *cause = nullptr);
    // Removes what is left of a fetched set.
    void discardFetchedSet();
    // Null when the four files of the set in dir are there and parse; otherwise why not.
    static QString SetProblem(const QString &dir);
    bool done() const { return mDone; }
    // The last downloadDBs fetched nothing: a run that only looks found no laid-out library.
    bool fetchRefused() const { return mFetchRefused; }
    void setDone(bool done) { mDone = done; }

    // The steps of the sequence.
    void loadNext();
    void fetchDB(const QString &fileName);

    // Position in the sequence: 0 before the first file, then the number (and ref) of the file being fetched.
    uint32_t ref() const { return mRef; }

    QString lookupDBHash() const { return mLookupDBHash; }
    void setLookupDBHash(const QString &hash) { mLookupDBHash = hash; }
    // Reads the hash of the last "Lookup.xml" child.
    void loadXML(pugi::xml_node from) override;

    void downloadStarted(uint64_t ref) override;
    void dataReceived(uint64_t ref) override;
    void downloadComplete(uint64_t ref) override;
    void downloadFailed(uint64_t ref) override;

Q_SIGNALS:
    // The set could not be had from the media server: the file and the cause.
    void notFetched(const QString &cause);
    // A file of the set has arrived whole (name, bytes).
    void fileFetched(const QString &name, uint64_t bytes);
    // The fetch has ended one way or the other: done, mirrorFailed, setUnusable, or notFetched.
    void fetchEnded();

private:
    // The last path component of the system directory ("KH").
    static QString systemName();
    void setDetail(const QString &text);
    void start();
    // The base address the set comes from.
    QString sourceURL() const;
    // Every file of the set stays in the scratch directory until the set is judged.
    void fetch(const QString &url, const QString &fileName);
    // After the fourth file: the set parses, or it is discarded with its cause.
    void finishSet();

    uint32_t mRef = 0;
    QString mLookupDBHash;
    bool mDone = false;
    bool mFetchRefused = false;
    bool mFromMirror = false;
    bool mMirrorFailed = false;
    DownloadFailureInfo mMirrorFailure;
    QString mUnusableCause;
};

extern DatabasesMgr *databasesMgr;
