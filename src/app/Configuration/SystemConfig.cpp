#include "SystemConfig.h"
#include <QCoreApplication>

#include "Alert.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "LanguageMgr.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "PartialFileRep.h"
#include "Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

SystemConfig *systemConfig = nullptr;

// ---------------------------------------------------------------------------------------------------------
// Password digests.

namespace {

constexpr int kSaltBytes = 16;
// One SHA-256 output is 32 bytes, so PBKDF2 needs a single block and runs the iterations once.
// ParseDigest refuses keys of another length.
constexpr int kKeyBytes = 32;
// Digests from a file are not trusted to name an unbounded amount of work.
constexpr long kMaxIterations = 10000000;

// Hashes the password's UTF-8 bytes. A success is exactly kKeyBytes long and a failure is empty,
// which is how the callers tell them apart.
QByteArray Derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return QByteArray();
    return key;
}

struct ParsedDigest
{
    int iterations = 0;
    QByteArray salt, key;
};

// Writes to out only after every check has passed, so a refused text leaves it unchanged.
// Splitting at '$' is unambiguous because the Base64 alphabet does not contain it.
bool ParseDigest(const QString &text, ParsedDigest &out)
{
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const long iterations = parts[1].toLong(&ok);
    // The upper bound also keeps the later conversion from long to int lossless.
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    // With the abort option a stray character makes decoding fail instead of being skipped.
    auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The salt may have any length but zero; the key length must be exact because the comparison
    // reads kKeyBytes from it.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
        return false;
    out.iterations = int(iterations);
    out.salt = salt.decoded;
    out.key = key.decoded;
    return true;
}

} // namespace

QString MakePasswordDigest(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1) {
        Log("SystemConfig error generating a salt");
        return QString();
    }
    const QByteArray key = Derive(password, salt, kPasswordIterations);
    if (key.isEmpty()) {
        Log("SystemConfig error deriving the password digest");
        return QString();
    }
    // The 16 salt bytes become 24 Base64 characters and the 32 key bytes become 44.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kPasswordIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool PasswordMatchesDigest(const QString &password, const QString &digest)
{
    ParsedDigest parsed;
    if (!ParseDigest(digest, parsed))
        return false;
    // The count comes from the digest, not from kPasswordIterations, so stored digests still match
    // after that constant changes.
    const QByteArray key = Derive(password, parsed.salt, parsed.iterations);
    // The size test comes first: after a failed derivation key is empty, and the comparison would
    // read past its end.
    return key.size() == kKeyBytes && CRYPTO_memcmp(key.constData(), parsed.key.constData(), kKeyBytes) == 0;
}

bool IsPasswordDigest(const QString &text)
{
    ParsedDigest parsed;
    return ParseDigest(text, parsed);
}

// ---------------------------------------------------------------------------------------------------------
// Removing the scratch directory.

namespace {
// Each level holds one descriptor; deeper trees are left (the scratch directory only ever holds files).
constexpr int kMaxRemoveDepth = 128;

bool RemoveTreeAtDepth(int parentFd, const char *name, int depth)
{
    // O_DIRECTORY and O_NOFOLLOW make the open fail for files and links, which sends them to the
    // unlink below.
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        // Not a directory, or a symbolic link: remove the entry itself.
        return unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    }
    // The named directory has depth 0, so a directory at depth 128 is left in place. Its parents
    // then cannot be removed either, and the result is false.
    if (depth >= kMaxRemoveDepth) {
        close(fd);
        return false;
    }
    // On success the stream owns fd and closedir releases it; on failure fd must still be closed
    // here.
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // The names are collected first because removing entries during readdir leaves it unspecified
    // which ones are still returned.
    std::vector<std::string> names;
    while (struct dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    bool ok = true;
    // The recursive call stands left of &&, so one failure does not keep the remaining entries
    // from being removed.
    for (const std::string &entry : names)
        ok = RemoveTreeAtDepth(dirfd(dir), entry.c_str(), depth + 1) && ok;
    closedir(dir);
    return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}
} // namespace

bool RemoveTreeAt(int parentFd, const char *name) { return RemoveTreeAtDepth(parentFd, name, 0); }

// ---------------------------------------------------------------------------------------------------------
// SystemConfig.

SystemConfig::SystemConfig()
{
    systemConfig = this;
    const QString supportDir = SupportDirectory();
    setFullPath(QDir(supportDir).filePath(QStringLiteral("SystemConfig.xml")));
    savers().push_back(this);
    loadSettings();
    if (mLanguageAbbrev.isEmpty())
        mLanguageAbbrev = QStringLiteral("ASL");
    if (mBaseDir.isNull())
        mBaseDir = Deployment().defaultBaseDir;
    // A password found in the clear is rewritten as its digest by the next save, which comes soon.
    if (mClearTextPasswordRead)
        touch();
}

SystemConfig::~SystemConfig()
{
    if (systemConfig == this)
        systemConfig = nullptr;
}

void SystemConfig::setPassword(const QString &password)
{
    mClearTextPasswordRead = false;
    // Null and empty differ: null clears the digest, while an empty password gets a digest of its
    // own.
    mPasswordDigest = password.isNull() ? QString() : MakePasswordDigest(password);
}

bool SystemConfig::usesFactoryPassword() const
{
    return mPasswordDigest.isEmpty() || PasswordMatchesDigest(Deployment().factoryPassword, mPasswordDigest);
}

bool SystemConfig::checkPassword(const QString &password) const
{
    if (mPasswordDigest.isEmpty()) {
        // The factory default: compare digests, as for a stored password.
        return PasswordMatchesDigest(password, MakePasswordDigest(Deployment().factoryPassword));
    }
    return PasswordMatchesDigest(password, mPasswordDigest);
}

void SystemConfig::loadXML(pugi::xml_node from)
{
    mSystemType = XMLFile::typeFromXML(from, "systemType");
    if (mSystemType == 0)
        mSystemType = kSystemTypeKH;
    mLanguageAbbrev = XMLFile::stringFromXML(from, "languageAbbrev");
    if (mLanguageAbbrev.isNull())
        mLanguageAbbrev = QStringLiteral("ASL");
    keepLanguageInsideLibrary();
    mBaseDir = XMLFile::stringFromXML(from, "baseDir");

    mPasswordDigest.clear();
    mClearTextPasswordRead = false;
    const QString digest = XMLFile::stringFromXML(from, "passwordDigest");
    const QString clear = XMLFile::stringFromXML(from, "password");
    // A malformed digest leaves mPasswordDigest empty, so a clear text password is used if there
    // is one, and otherwise the factory default applies.
    if (!digest.isNull()) {
        if (IsPasswordDigest(digest))
            mPasswordDigest = digest;
        else
            Log("SystemConfig ignoring a malformed password digest");
    }
    if (!clear.isNull()) {
        // An older file: the text is the password.
        if (mPasswordDigest.isEmpty())
            mPasswordDigest = MakePasswordDigest(clear);
        // Set even when a digest took precedence: saveXML writes no clear text, so the save this
        // flag leads to drops it from the file.
        mClearTextPasswordRead = true;
    }
}

void SystemConfig::saveXML(pugi::xml_node to)
{
    XMLFile::xmlAddType(mSystemType, "systemType", to);
    XMLFile::xmlAddString(mLanguageAbbrev, "languageAbbrev", to);
    XMLFile::xmlAddString(mBaseDir, "baseDir", to);
    if (!mPasswordDigest.isEmpty())
        XMLFile::xmlAddString(mPasswordDigest, "passwordDigest", to);
}

QString SystemConfig::InvalidBaseDirText(const QString &baseDir, const QStringList &volumePrefixes)
{
    if (baseDir.isEmpty() || !QDir::isAbsolutePath(baseDir))
        return tr("The base directory is not configured: choose a full path in Base Settings.");
    // The volume a person plugs in or mounts, by its mount point; a prefix alone names no volume.
    const QString volume = VolumeRootOf(baseDir, volumePrefixes);
    if (volume.isEmpty())
        return tr("The base directory %1 names no volume below %2.").arg(baseDir, VolumePrefixOf(baseDir, volumePrefixes));
    return tr("The volume %1 that holds the base directory %2 is not available: connect or mount it.").arg(volume, baseDir);
}

void SystemConfig::setupSystemDir()
{
    mOk = false;
    mSystemDir = QDir(mBaseDir).filePath(SystemDirNameForType(mSystemType));

    const bool accessible = helperMgr ? helperMgr->permitAccessToPath(mBaseDir) : QFileInfo::exists(mBaseDir);
    const QStringList &prefixes = Deployment().volumePrefixes;
    // A relative or empty base directory would lay the library out below whatever the working directory is.
    const bool configured = !mBaseDir.isEmpty() && QDir::isAbsolutePath(mBaseDir);
    const bool volumeMissing = !VolumePrefixOf(mBaseDir, prefixes).isNull() && VolumeUnavailable(mBaseDir, prefixes);
    // A file, or a place where no directory can be made, is refused before anything is asked or fetched.
    mBaseDirProblem = !configured ? QStringLiteral("it is not an absolute path")
                      : !accessible && volumeMissing ? QStringLiteral("its volume is not available")
                                                     : BaseDirectoryProblem(mBaseDir);
    if (!mBaseDirProblem.isEmpty()) {
        Log("SystemConfig invalid base directory %s: %s", qUtf8Printable(mBaseDir), qUtf8Printable(mBaseDirProblem));
        const QString text = !configured || (!accessible && volumeMissing)
                                 ? InvalidBaseDirText(mBaseDir, prefixes)
                                 : tr("The base directory %1 cannot be used: %2.").arg(mBaseDir, mBaseDirProblem);
        ShowAlert(AlertStyle::Warning, tr("Zelvo - Invalid Base Directory"), text,
                  QCoreApplication::translate("General", "OK"));
        Q_EMIT layoutChanged();
        return;
    }
    if (languageMgr)
        languageMgr->load(mSystemDir, mLanguageAbbrev);
    // The scratch directory of another update of this library is not touched.
    computeDirs();
    claimLibrary();
}

bool SystemConfig::claimLibrary()
{
    const LibraryLock::Result lock = mLock.tryLock(mBaseDir, !ReadOnlyRun());
    // Read before the members change. With -1 for "was not busy", a first holder 4120 is logged, a
    // retry that finds 4120 again is silent, and a later holder 5200 is logged.
    const qint64 before = mLibraryBusy ? mLibraryBusyPid : -1;
    mLibraryBusy = lock == LibraryLock::Result::Busy;
    mLibraryBusyPid = mLibraryBusy ? qint64(mLock.holder()) : 0;
    if (mLibraryBusy) {
        // Asked again while waiting: one line per holder.
        if (before != mLibraryBusyPid)
            Log("SystemConfig another update of this library is running (pid %lld)",
                static_cast<long long>(mLibraryBusyPid));
        mOk = false;
    } else {
        // Without a lock file (a run that only looks, or a file system that refuses) the update goes on.
        renewScratchDir();
        mOk = true;
    }
    // Each call signals, including a retry that finds the library still busy, so listeners have to
    // check ok().
    Q_EMIT layoutChanged();
    return mOk;
}

void SystemConfig::keepLanguageInsideLibrary()
{
    // The abbreviation names one directory of the library; it also comes from downloaded language lists.
    if (mLanguageAbbrev.isEmpty() || IsSinglePathComponent(mLanguageAbbrev))
        return;
    Log("SystemConfig ignoring unusable language abbreviation %s", qUtf8Printable(mLanguageAbbrev));
    // This replaces the setting itself, so the next save writes the fallback as well.
    mLanguageAbbrev = QStringLiteral("ASL");
}

// Recomputes the paths after a change of language. It neither takes the lock nor changes mOk, and
// it emits no signal.
void SystemConfig::setupDirs()
{
    computeDirs();
    renewScratchDir();
}

// With base /lib, type KH and language ASL, the verses are in /lib/KH/ASL/Media/Bible/Verses. The
// scratch directory is /lib/.TempFiles, shared by all types and languages. The language is checked
// again because setLanguageAbbrev stores its argument unchecked.
void SystemConfig::computeDirs()
{
    keepLanguageInsideLibrary();
    const QDir language(QDir(mSystemDir).filePath(mLanguageAbbrev));
    mDatabasesDir = language.filePath(QStringLiteral("Databases"));
    mMarkerFilesDir = language.filePath(QStringLiteral("Databases/MarkerFiles"));
    mMediaDir = language.filePath(QStringLiteral("Media"));
    mTempFilesDir = QDir(mBaseDir).filePath(QStringLiteral(".TempFiles"));
    mBibleChaptersDir = QDir(mMediaDir).filePath(QStringLiteral("Bible/Chapters"));
    mBibleVersesDir = QDir(mMediaDir).filePath(QStringLiteral("Bible/Verses"));
}

void SystemConfig::renewScratchDir()
{
    if (ReadOnlyRun())
        return;
    // Renew the scratch directory without following links out of it; failures are not fatal. Partial
    // downloads that a later download can resume stay.
    // Once it holds only the partial downloads kept, and while this process holds the library (nobody else
    // writes there), they are the records a download looks for.
    const int baseFd = ::open(QFile::encodeName(mBaseDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QStringList kept;
    bool renewed = false;
    if (baseFd >= 0) {
        renewed = RenewScratchDirKeepingPartials(baseFd, ".TempFiles", QDateTime::currentSecsSinceEpoch(), &kept);
        if (!renewed)
            Log("SystemConfig could not empty %s", qUtf8Printable(mTempFilesDir));
        ::close(baseFd);
    }
    // The lock may still belong to an earlier base directory, so holding one is not enough; it
    // must be for this library.
    const bool held = mLock.isHeld() && mLock.baseDir() == mBaseDir;
    // If the renewal failed or the lock is not held, a null directory is passed instead of the
    // scratch directory.
    PartialFileRep::indexRecords(renewed && held ? mTempFilesDir : QString(), kept);
    if (helperMgr)
        helperMgr->createDirectory(mTempFilesDir);
}
