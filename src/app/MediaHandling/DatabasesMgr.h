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

private:
    // The last path component of the system directory ("KH").
    static QString systemName();
    void setDetail(const QString &text);

    uint32_t mRef = 0;
    QString mLookupDBHash;
    bool mDone = false;
    bool mFetchRefused = false;
};

extern DatabasesMgr *databasesMgr;
