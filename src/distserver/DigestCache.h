// Digests of the served databases, taken once per change of a file. Each digest is kept with the identity
// of the file it was taken from (device, inode, size, modification and change times to the nanosecond);
// when any of them differs the digest is taken afresh on a worker thread, while the event loop goes on
// answering. Lookups and results run on the owner's thread.
#pragma once

#include "DirectoryWatch.h"
#include "FileStamp.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <sys/types.h>


class DigestCache : public QObject
{
    Q_OBJECT
public:
    // Digests the open regular file; runs on a worker thread.
    using Digester = std::function<QString(int fd)>;

    explicit DigestCache(QObject *parent = nullptr);
    // Waits for the digests under way.
    ~DigestCache() override;

    // True with the digest of the file as it is now (null when the file is missing, empty or not a regular
    // file); false while its digest is taken, and digestTaken follows. A digest taken within the tick of
    // the file's last change (a later change could leave every time unchanged) answers only the requests
    // that waited for it: with acceptRecent. Later lookups take it again.
    bool lookup(const QString &path, QString *digest, bool acceptRecent = false);

    // The served files lie under root: while nothing changes in the directories on the way to a file, it is
    // not looked at again (at most for a second, for changes inotify does not tell, as through a mapping).
    void setRoot(const QString &root);

    // Requests that came in one read are answered from one look at each file: all of them arrived before
    // that look, so the file as it is then is the file as it is for each of them.
    void beginBatch();
    void endBatch() { mInBatch = false; }

    // Digests started so far.
    int digestsStarted() const { return mStarted; }
    // Tests replace the digest with one they can hold up.
    void setDigester(Digester digester) { mDigester = std::move(digester); }

    static QString digestOfFile(int fd);

Q_SIGNALS:
    // A digest has been taken (or failed: null); requests waiting for path can be answered now.
    void digestTaken(const QString &path, const QString &digest);

private:
    struct Result
    {
        bool valid = false; // taken; a null digest when the file could not be read unchanged
        FileStamp identity;
        QString digest;
        bool settled = false; // its last change lies before the clock tick in which reading began
    };
    struct Entry
    {
        bool running = false;
        Result result;
        QByteArray encodedPath;
        // The file's identity as looked at in batch lookedBatch, under the watch's generation
        // lookedGeneration (0: not watched), at lookedAtMs (a regular file).
        uint64_t lookedBatch = 0;
        uint64_t lookedGeneration = 0;
        int64_t lookedAtMs = 0;
        FileStamp looked;
    };

    bool looksCurrent(const Entry &entry) const;
    static Result take(const QByteArray &path, const Digester &digester);
    void start(const QString &path, Entry &entry);
    void finish(const QString &path, const Result &result);

    QHash<QString, Entry> mEntries;
    Digester mDigester;
    QThreadPool mPool;
    int mStarted = 0;
    uint64_t mBatch = 0;
    bool mInBatch = false;
    DirectoryWatch mWatch;
};
