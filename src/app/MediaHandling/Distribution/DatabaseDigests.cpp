/*
 * Keeps SHA-256 digests across runs so that an unchanged database need not be read again. The
 * constructor notes the start time and loads the entries that pass the checksum, form and timing
 * checks. Each digest request then looks for an entry with the file's current stat data and hashes
 * the file only when none matches. Both outcomes are collected for saving, which has to come after
 * the last request because it writes only what was collected.
 */
#include "DatabaseDigests.h"

#include "Hash.h"
#include "Log.h"
#include "NamedFile.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// "zelvo-database-digests 1 STARTED", an entry a line ("DEV INO SIZE MTIME CTIME DIGEST"), then "sum
// DIGEST" of every byte before that line. A few databases: anything larger is not this file.
constexpr const char *kMagic = "zelvo-database-digests 1";
constexpr qint64 kMaxBytes = 4096;
// Applies on both sides: save stops at this many entries, since the constructor refuses a whole
// file that holds more.
constexpr int kMaxEntries = 16;

bool StatOf(const QByteArray &path, FileStamp *stamp)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *stamp = FileStamp::of(st);
    return true;
}

QByteArray Read(const QByteArray &path)
{
    // Not through a link, not waiting on a FIFO put in its place; bounded.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    struct stat st;
    // A larger file or one that is not regular leaves bytes empty, which the constructor takes as
    // nothing kept.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // After a read error or an early end only the bytes that arrived remain; the checksum test
        // then decides about them.
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}
}

QString DatabaseDigests::fileName() { return QStringLiteral(".DatabaseDigests"); }

DatabaseDigests::DatabaseDigests(const QString &cachePath) : mPath(cachePath), mStartedNs(FileStamp::coarseNowNs())
{
    if (mPath.isEmpty())
        return;
    const QByteArray bytes = Read(QFile::encodeName(mPath));
    if (bytes.isEmpty())
        return;
    const qsizetype sumAt = bytes.lastIndexOf("sum ");
    const auto refuse = [this](const char *why) {
        mKept.clear();
        Log("DatabaseDigests %s not used (%s): the databases are read again", qUtf8Printable(mPath), why);
    };
    // The sum line must start a line of its own and cannot be the first. The digest covers
    // everything before it, including the newline that ends the last entry.
    if (sumAt <= 0 || bytes[sumAt - 1] != '\n'
        || bytes.mid(sumAt + 4).trimmed() != Hash::hashSHA256ForData(bytes.constData(), size_t(sumAt)).toLatin1()) {
        refuse("damaged");
        return;
    }
    // Leaving out that last newline keeps split from yielding an empty final line, which would be
    // refused as a damaged entry.
    const QList<QByteArray> lines = bytes.left(sumAt - 1).split('\n');
    const QList<QByteArray> head = lines.first().split(' ');
    // The magic itself contains a space, so "zelvo-database-digests 1 500" splits into three
    // fields: two form the magic and 500 is the start time.
    bool ok = head.size() == 3 && head[0] + ' ' + head[1] == kMagic;
    const int64_t started = ok ? head[2].toLongLong(&ok) : 0;
    if (!ok || lines.size() - 1 > kMaxEntries) {
        refuse("another form");
        return;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        Entry e;
        // Once false, good skips the remaining conversions, so a line with too few fields is never
        // indexed past its end. One bad line discards all entries, also those already accepted.
        bool good = f.size() == 6;
        if (good)
            e.stamp.dev = f[0].toULongLong(&good);
        if (good)
            e.stamp.ino = f[1].toULongLong(&good);
        if (good)
            e.stamp.size = f[2].toLongLong(&good);
        if (good)
            e.stamp.mtimeNs = f[3].toLongLong(&good);
        if (good)
            e.stamp.ctimeNs = f[4].toLongLong(&good);
        Hash::Digest d;
        if (!good || !Hash::fromText(f[5].constData(), size_t(f[5].size()), d)) {
            refuse("damaged");
            return;
        }
        e.digest = Hash::textOf(d);
        // What a change within the tick of the digest's taking could have left unseen is not trusted.
        if (!e.stamp.racyAt(started))
            mKept.push_back(e);
    }
}

// An entry holds no path: the stamp alone identifies the file. A path that is missing or not a
// regular file still goes to the hash function and counts as read, but its result is not
// collected.
QString DatabaseDigests::digestOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    FileStamp before;
    const bool regular = StatOf(native, &before);
    if (regular)
        for (const Entry &e : mKept)
            if (e.stamp == before) {
                mTaken.push_back(e);
                return e.digest;
            }
    ++mRead;
    const QString digest = Hash::hashSHA256ForFile(path);
    // Kept only when the file stayed as it was while it was read.
    FileStamp after;
    if (regular && !digest.isEmpty() && StatOf(native, &after) && after == before)
        mTaken.push_back(Entry{before, digest});
    return digest;
}

bool DatabaseDigests::save()
{
    // With nothing read afresh, the file on disk stays as it is.
    if (mPath.isEmpty() || mRead == 0)
        return true;
    QByteArray text = QByteArray(kMagic) + ' ' + QByteArray::number(qlonglong(mStartedNs)) + '\n';
    int count = 0;
    for (const Entry &e : mTaken) {
        const FileStamp &t = e.stamp;
        // The racy test comes first, so skipped entries do not use up the count.
        if (t.racyAt(mStartedNs) || ++count > kMaxEntries)
            continue;
        text += QByteArray::number(qulonglong(t.dev)) + ' ' + QByteArray::number(qulonglong(t.ino)) + ' '
            + QByteArray::number(qlonglong(t.size)) + ' ' + QByteArray::number(qlonglong(t.mtimeNs)) + ' '
            + QByteArray::number(qlonglong(t.ctimeNs)) + ' ' + e.digest.toLatin1() + '\n';
    }
    // The digest is computed before the line is appended, so it covers exactly the text the
    // constructor will check.
    text += "sum " + Hash::hashSHA256ForData(text.constData(), size_t(text.size())).toLatin1() + '\n';
    std::string problem;
    const std::string native = QFile::encodeName(mPath).toStdString();
    if (!ReplaceNamedFile(native, text.constData(), size_t(text.size()), 0660, true, &problem)) {
        Log("DatabaseDigests %s not written: %s", native.c_str(), problem.c_str());
        return false;
    }
    return true;
}
