// The databases' digests as the last update took them, each with the stat data of the file it was taken
// from (device, inode, size, modification and change time in nanoseconds), kept in a small file beside
// them: a database whose stat data still match is not read again for the media-server request. An entry
// whose times are not older than the instant its digests began to be taken could have changed again within
// the clock's tick unseen: it is never trusted. A file that is missing, damaged or of another form is not
// used; the next request writes it anew.
#pragma once

#include "FileStamp.h"

#include <QString>
#include <cstdint>
#include <vector>

class DatabaseDigests
{
public:
    // The name of the file in the databases directory.
    static QString fileName();

    // Reads the digests kept in the file at cachePath (none when it is empty, missing or unusable).
    explicit DatabaseDigests(const QString &cachePath);
    // The digest of the file at path, as Hash::hashSHA256ForFile gives it, from the kept ones when its stat
    // data match; otherwise read and kept for save.
    QString digestOf(const QString &path);
    // Writes the digests taken since loading, when any was read afresh. False with a log line when it cannot.
    bool save();

    // Files read since loading (for tests).
    int filesRead() const { return mRead; }

private:
    struct Entry
    {
        FileStamp stamp;
        QString digest;
    };

    QString mPath;
    int64_t mStartedNs = 0;
    std::vector<Entry> mKept;
    std::vector<Entry> mTaken;
    int mRead = 0;
};
