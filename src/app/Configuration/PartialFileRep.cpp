/*
 * Keeps a small text record beside each partial download and decides which partial files survive a
 * renewal of the scratch directory. save writes what text builds, and load accepts only what parse
 * approves. A process-wide index, guarded by a mutex, lets load answer for absent records without
 * touching the disk; save and remove keep it current once indexRecords has filled it.
 * RenewScratchDirKeepingPartials supplies the names for that index and deletes whatever has no
 * usable record.
 */
#include "PartialFileRep.h"

#include "Log.h"
#include "NuvekHelperMgr.h"
#include "SystemConfig.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char kHeader[] = "zelvo-partial 1";
constexpr qsizetype kMaxRecordSize = 16 * 1024;
constexpr qsizetype kMaxValidatorSize = 512;

// Accepts bytes 0x21 to 0x7E, and the space when allowed; empty text fails. Line breaks and other
// control characters are thus kept out of the URL and the validator.
bool Printable(const QByteArray &text, bool spaceAllowed)
{
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || (c == ' ' && !spaceAllowed))
            return false;
    }
    return !text.isEmpty();
}

bool EndsWith(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    // Strictly longer: a file named just ".resume" belongs to no partial file and does not count
    // as a record.
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// The bytes of a regular file below dirFd, at most limit; false for a link, a non-file or a larger file.
bool ReadSmallFileAt(int dirFd, const char *name, qsizetype limit, QByteArray *into)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO. The type and size are then checked on the
    // open descriptor, so they describe the very file that is read.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
    if (ok) {
        into->resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < into->size()) {
            const ssize_t n = ::read(fd, into->data() + got, size_t(into->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        // The file may have shrunk since fstat; only the bytes really read are kept.
        into->resize(got);
    }
    ::close(fd);
    return ok;
}
}

QByteArray PartialFileRep::text() const
{
    return QByteArray(kHeader) + "\nurl " + url + '\n' + (validatorIsETag ? "etag " : "last-modified ") + validator
        + "\nlength " + QByteArray::number(qulonglong(length)) + '\n';
}

bool PartialFileRep::parse(const QByteArray &text, PartialFileRep *into)
{
    if (text.size() > kMaxRecordSize)
        return false;
    const QList<QByteArray> lines = text.split('\n');
    // The newline that ends the length line yields a fifth, empty part, so a record cut short
    // before it is refused, as is one with extra lines.
    if (lines.size() != 5 || lines[0] != kHeader || !lines[4].isEmpty())
        return false;
    PartialFileRep r;
    if (!lines[1].startsWith("url "))
        return false;
    r.url = lines[1].mid(4);
    if (!Printable(r.url, false) || !(r.url.startsWith("http://") || r.url.startsWith("https://")))
        return false;
    if (lines[2].startsWith("etag ")) {
        r.validatorIsETag = true;
        r.validator = lines[2].mid(5);
        // The size check stops a lone quote from serving as both ends. A weak tag such as W/"abc"
        // fails because it does not begin with a quote.
        if (r.validator.size() < 2 || !r.validator.startsWith('"') || !r.validator.endsWith('"'))
            return false;
    } else if (lines[2].startsWith("last-modified ")) {
        r.validatorIsETag = false;
        r.validator = lines[2].mid(14);
    } else {
        return false;
    }
    if (r.validator.size() > kMaxValidatorSize || !Printable(r.validator, true))
        return false;
    if (!lines[3].startsWith("length "))
        return false;
    bool ok = false;
    r.length = lines[3].mid(7).toULongLong(&ok);
    // A length of exactly kMinKeptSize is refused too: a partial file must have at least that size
    // and still be shorter than the whole. The number parser would accept a leading plus, which
    // text never writes.
    if (!ok || r.length <= kMinKeptSize || lines[3].mid(7).startsWith('+'))
        return false;
    *into = r;
    return true;
}

namespace {
// The records of the scratch directory as its renewal left them and this process has saved and removed them
// since: while the library is this update's, nobody else writes there, so a name not listed has no record.
struct RecordIndex
{
    std::mutex mutex;
    QString dir;
    QSet<QString> names;
};
RecordIndex &Index()
{
    static RecordIndex index;
    return index;
}
// Splits tempPath into its directory and the record's name.
void RecordNameOf(const QString &tempPath, QString *dir, QString *name)
{
    // For example, "/lib/.TempFiles/a.mp4" gives the directory "/lib/.TempFiles" and the name
    // "a.mp4.resume".
    const qsizetype slash = tempPath.lastIndexOf(QLatin1Char('/'));
    *dir = tempPath.left(slash);
    *name = tempPath.mid(slash + 1) + QLatin1String(PartialFileRep::kSuffix);
}
// Notes a record saved (present) or removed under the index.
void NoteRecord(const QString &tempPath, bool present)
{
    RecordIndex &index = Index();
    std::lock_guard<std::mutex> lock(index.mutex);
    QString dir, name;
    RecordNameOf(tempPath, &dir, &name);
    // An empty index.dir means that no index is in force. Directories are compared as text, so
    // paths must be spelled as they were given to indexRecords.
    if (index.dir.isEmpty() || dir != index.dir)
        return;
    if (present)
        index.names.insert(name);
    else
        index.names.remove(name);
}
}

// Replaces the whole index. An empty tempDir turns it off, and load then looks on the disk each
// time; SystemConfig does this when the renewal failed or the lock is not held.
void PartialFileRep::indexRecords(const QString &tempDir, const QStringList &recordNames)
{
    RecordIndex &index = Index();
    std::lock_guard<std::mutex> lock(index.mutex);
    index.dir = tempDir;
    index.names = QSet<QString>(recordNames.begin(), recordNames.end());
}

bool PartialFileRep::load(const QString &tempPath, PartialFileRep *into, bool *missing)
{
    {
        RecordIndex &index = Index();
        std::lock_guard<std::mutex> lock(index.mutex);
        QString dir, name;
        RecordNameOf(tempPath, &dir, &name);
        // Only absence is answered from the index. A listed name is still read and parsed below,
        // since its content may be unusable.
        if (!index.dir.isEmpty() && dir == index.dir && !index.names.contains(name)) {
            if (missing)
                *missing = true;
            return false;
        }
    }
    QByteArray bytes;
    const QByteArray path = QFile::encodeName(pathFor(tempPath));
    // A link, an oversized file or a non-file can be refused without a fresh ENOENT, so a stale
    // one must not make the record look missing.
    errno = 0;
    const bool read = ReadSmallFileAt(AT_FDCWD, path.constData(), kMaxRecordSize, &bytes);
    if (missing)
        *missing = !read && errno == ENOENT;
    return read && parse(bytes, into);
}

bool PartialFileRep::save(const QString &tempPath) const
{
    const QString path = pathFor(tempPath);
    // The old record goes first, so a failure further on cannot leave it describing a different
    // download.
    QFile::remove(path);
    if (helperMgr)
        helperMgr->createFile(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0) {
        Log("Downloader could not keep the record of %s: %s", qUtf8Printable(tempPath), std::strerror(errno));
        return false;
    }
    const QByteArray bytes = text();
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    ::close(fd);
    if (!ok) {
        Log("Downloader could not keep the record of %s", qUtf8Printable(tempPath));
        QFile::remove(path);
    }
    // After a failed write the file has been removed, so the name leaves the index as well.
    NoteRecord(tempPath, ok);
    return ok;
}

void PartialFileRep::remove(const QString &tempPath)
{
    ::unlink(QFile::encodeName(pathFor(tempPath)).constData());
    NoteRecord(tempPath, false);
}

bool RenewScratchDirKeepingPartials(int baseFd, const char *name, qint64 nowSeconds, QStringList *keptRecords)
{
    if (keptRecords)
        keptRecords->clear();
    const int fd = ::openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing directory is already empty. Anything else that cannot be opened as a directory,
    // such as a file or a link, is removed by RemoveTreeAt.
    if (fd < 0)
        return errno == ENOENT ? true : RemoveTreeAt(baseFd, name);
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // The names are collected before anything is deleted, so removals do not disturb the directory
    // scan.
    std::vector<std::string> names;
    while (struct dirent *e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    // This descriptor belongs to dir: closedir ends it, and it must not be closed separately.
    const int dirFd = ::dirfd(dir);
    std::set<std::string> kept;
    for (const std::string &entry : names) {
        // Records are judged only through their partial file. One whose file is gone never enters
        // kept and is deleted below.
        if (EndsWith(entry, PartialFileRep::kSuffix))
            continue;
        const std::string recordName = entry + PartialFileRep::kSuffix;
        struct stat file, record;
        QByteArray bytes;
        PartialFileRep rep;
        // With a recorded length of 5000000, a file of 1048576 bytes stays, while one of 1048575
        // or of 5000000 bytes goes, together with its record.
        if (::fstatat(dirFd, entry.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode)
            && ::fstatat(dirFd, recordName.c_str(), &record, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(record.st_mode)
            && nowSeconds - qint64(record.st_mtime) < PartialFileRep::kMaxAgeSeconds
            && ReadSmallFileAt(dirFd, recordName.c_str(), kMaxRecordSize, &bytes) && PartialFileRep::parse(bytes, &rep)
            && uint64_t(file.st_size) >= PartialFileRep::kMinKeptSize && uint64_t(file.st_size) < rep.length) {
            kept.insert(entry);
            kept.insert(recordName);
            if (keptRecords)
                keptRecords->append(QFile::decodeName(QByteArray::fromStdString(recordName)));
        }
    }
    bool ok = true;
    for (const std::string &entry : names) {
        // The removal stands before "&& ok" so that one failure does not stop the remaining
        // entries from being tried.
        if (!kept.count(entry))
            ok = RemoveTreeAt(dirFd, entry.c_str()) && ok;
    }
    if (!kept.empty())
        Log("SystemConfig keeps %d partial downloads for resuming", int(kept.size() / 2));
    ::closedir(dir);
    return ok;
}
