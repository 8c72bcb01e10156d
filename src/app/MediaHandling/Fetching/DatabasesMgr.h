// Fetches the set of four databases from the media server into the library, one after the other,
// while the progress window names the file being fetched.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "DownloaderDelegate.h"
#include "XMLFile.h"

class DatabasesMgr : public QObject, public XMLSaver, public DownloaderDelegate
{
    Q_OBJECT
public:
    // Sets databasesMgr.
    DatabasesMgr();
    ~DatabasesMgr() override;

    // Starts fetching the whole set; returns at once. done becomes true after the fourth file.
    void downloadDBs();
    // The same from the hall's mirror, one attempt a file, into the scratch directory: the set replaces the
    // library's only once the distribution server has judged it current (installMirrorSet). done becomes
    // true after the fourth file, mirrorFailed when one could not be had.
    void downloadDBsFromMirror();
    bool fromMirror() const { return mFromMirror; }
    bool mirrorFailed() const { return mMirrorFailed; }
    // Where the mirror's set waits: the scratch directory.
    static QString mirrorSetDir();
    // Moves the mirror's set into the library (each file in one step); false with a log line.
    bool installMirrorSet();
    // Removes what is left of the mirror's set.
    void discardMirrorSet();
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

private:
    // The last path component of the system directory ("KH").
    static QString systemName();
    void setDetail(const QString &text);
    void start();
    // The base address the set comes from.
    QString sourceURL() const;
    // The mirror's files stay in the scratch directory; the media server's go to libraryDir.
    void fetch(const QString &url, const QString &fileName, const QString &libraryDir);

    uint32_t mRef = 0;
    QString mLookupDBHash;
    bool mDone = false;
    bool mFetchRefused = false;
    bool mFromMirror = false;
    bool mMirrorFailed = false;
};

extern DatabasesMgr *databasesMgr;
