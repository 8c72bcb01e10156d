#include "DigestCache.h"

#include "Clock.h"
#include "Hash.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A watched file is looked at again after this long even without a change told.
constexpr int64_t kLookAgainMs = 1000;

// A file whose identity keeps changing while it is read is tried a few times, then reported as failed.
constexpr int kAttempts = 3;
}

DigestCache::DigestCache(QObject *parent) : QObject(parent), mDigester(&DigestCache::digestOfFile)
{
    mPool.setMaxThreadCount(2);
}

DigestCache::~DigestCache() { mPool.waitForDone(); }

QString DigestCache::digestOfFile(int fd)
{
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return QString();
    return Hash::hashSHA256ForData(f.readAll());
}

void DigestCache::setRoot(const QString &root) { mWatch.setRoot(QFile::encodeName(root)); }

void DigestCache::beginBatch()
{
    ++mBatch;
    mInBatch = true;
    mWatch.takeChanges();
}

bool DigestCache::looksCurrent(const Entry &entry) const
{
    if (mInBatch && entry.lookedBatch == mBatch)
        return true;
    return entry.lookedGeneration == mWatch.generation() && ClockNowMs() - entry.lookedAtMs < kLookAgainMs;
}

bool DigestCache::lookup(const QString &path, QString *digest, bool acceptRecent)
{
    digest->clear();
    if (!mInBatch)
        mWatch.takeChanges();
    auto it = mEntries.find(path);
    const bool current = it != mEntries.end() && looksCurrent(*it);
    FileStamp now;
    bool regular = true;
    uint64_t generation = 0;
    if (current) {
        now = it->looked;
    } else {
        const QByteArray encoded = it != mEntries.end() ? it->encodedPath : QFile::encodeName(path);
        // Watched before the look: a change after it moves the generation on.
        if (mWatch.watchPathTo(encoded))
            generation = mWatch.generation();
        struct stat st;
        regular = ::stat(encoded.constData(), &st) == 0 && S_ISREG(st.st_mode);
        if (regular)
            now = FileStamp::of(st);
    }
    if (!regular) {
        // A digest under way is awaited: it may be of the file that was there until now.
        if (it != mEntries.end() && it->running)
            return false;
        if (it != mEntries.end())
            mEntries.erase(it);
        return true;
    }
    if (it == mEntries.end()) {
        it = mEntries.insert(path, Entry());
        it->encodedPath = QFile::encodeName(path);
    }
    if (!current) {
        it->lookedBatch = mInBatch ? mBatch : 0;
        it->lookedGeneration = generation;
        it->lookedAtMs = ClockNowMs();
        it->looked = now;
    }
    if (it->running)
        return false;
    const Result &r = it->result;
    if (r.valid && r.identity == now && (r.settled || acceptRecent)) {
        *digest = r.digest;
        return true;
    }
    start(path, *it);
    return false;
}

void DigestCache::start(const QString &path, Entry &entry)
{
    entry.running = true;
    ++mStarted;
    const QByteArray encoded = entry.encodedPath;
    const Digester digester = mDigester;
    mPool.start([this, path, encoded, digester] {
        const Result result = take(encoded, digester);
        QMetaObject::invokeMethod(this, [this, path, result] { finish(path, result); }, Qt::QueuedConnection);
    });
}

DigestCache::Result DigestCache::take(const QByteArray &path, const Digester &digester)
{
    // What cannot be read counts as missing, for this identity of the file: a file that cannot be opened
    // is not tried again until it changes.
    Result result;
    result.valid = true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int64_t began = FileStamp::coarseNowNs();
        struct stat before, after;
        if (::stat(path.constData(), &before) != 0)
            return result;
        result.identity = FileStamp::of(before);
        result.settled = result.identity.ctimeNs < began;
        // O_NONBLOCK: a FIFO put in place of a database must not hold the worker in open().
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return result;
        if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
            ::close(fd);
            return result;
        }
        const QString digest = digester(fd);
        const bool statted = ::fstat(fd, &after) == 0;
        ::close(fd);
        if (!statted)
            return result;
        const FileStamp id = FileStamp::of(before);
        result.identity = id;
        result.settled = id.ctimeNs < began;
        if (id == FileStamp::of(after)) {
            result.digest = digest;
            return result;
        }
    }
    // Changed while it was read, each time: no digest, and the next lookup tries again.
    result.settled = false;
    return result;
}

void DigestCache::finish(const QString &path, const Result &result)
{
    auto it = mEntries.find(path);
    if (it == mEntries.end())
        return;
    it->running = false;
    it->result = result;
    Q_EMIT digestTaken(path, result.digest);
}
