#include "Downloader.h"

#include <syslog.h>

#include "Alert.h"
#include "Clock.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "Origin.h"
#include "PartialFileRep.h"
#include "RateBucket.h"
#include "Platform.h"
#include "SystemConfig.h"
#include "XMLFile.h"
#include "Hash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

Downloader *downloader = nullptr;

static_assert(Downloader::kMaxUnlistedSize == uint64_t(XMLFile::kMaxFileSize), "the loader's bound");

namespace {
// The shared group's id, looked up once it exists (main thread only); -1 while there is none.
gid_t SharedGroupId(const QString &name)
{
    static QString known;
    static gid_t id = gid_t(-1);
    if (name != known || id == gid_t(-1)) {
        const struct group *g = ::getgrnam(name.toUtf8().constData());
        known = name;
        id = g ? g->gr_gid : gid_t(-1);
    }
    return id;
}
}

namespace {
const char kAlsoEscaped[] = " <>#%{}|\\^~[]`;?@&$";

bool NeedsEscape(unsigned char c)
{
    // Controls, space, DEL, non-ASCII and '"' are never allowed in a URL; the rest of the list makes
    // query and fragment characters part of the path.
    if (c <= 0x20 || c >= 0x7F || c == '"')
        return true;
    return std::strchr(kAlsoEscaped, c) != nullptr;
}

// Shared by all Downloaders of the process, which may run at once.
QMutex sChallengedMutex;
QSet<QString> sChallengedOrigins;
// Origins whose every address refused the connection until a download gave up.
QSet<QString> sRefusingOrigins;

void RememberChallenge(const QUrl &url)
{
    QMutexLocker lock(&sChallengedMutex);
    sChallengedOrigins.insert(OriginOf(url));
}

// Credentials of origins beyond the media server's (a mirror's), by origin.
struct OriginCredential
{
    QByteArray user;
    QByteArray password;
    QString key;
};
QHash<QString, OriginCredential> sOriginCredentials;

qint64 sRunDeadlineMs = -1;
// A timer may fire a little early: once one has ended an attempt at the deadline, the time is up.
bool sRunTimeUp = false;
bool sRefusalAlerted = false;

// "host:port" of a URL, the port written out.
QString HostPortOf(const QUrl &url)
{
    const int port = PortOf(url);
    const QString host = url.host();
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':')
           + QString::number(port);
}

QString OrNull(const QString &text) { return text.isNull() ? QStringLiteral("(null)") : text; }

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool IsBasicChallenge(CurlReply *reply)
{
    // A reply may carry several challenges, each header a scheme.
    for (const auto &h : reply->headers())
        if (h.first.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0 && h.second.toLower().startsWith("basic"))
            return true;
    return false;
}

// "bytes FIRST-LAST/TOTAL" with plain decimal numbers.
bool ParseContentRange(const QByteArray &value, uint64_t *first, uint64_t *last, uint64_t *total)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    const QByteArray range = v.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (dash <= 0 || slash <= dash + 1 || slash + 1 >= range.size())
        return false;
    auto number = [](const QByteArray &digits, uint64_t *out) {
        if (digits.isEmpty() || digits.size() > 19)
            return false;
        for (char c : digits)
            if (c < '0' || c > '9')
                return false;
        *out = digits.toULongLong();
        return true;
    };
    return number(range.left(dash), first) && number(range.mid(dash + 1, slash - dash - 1), last)
           && number(range.mid(slash + 1), total) && *first <= *last && *last < *total;
}

// A header value that may go back in If-Range: printable, bounded.
bool UsableValidator(const QByteArray &v)
{
    if (v.isEmpty() || v.size() > 512)
        return false;
    for (char ch : v)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            return false;
    return true;
}

// Decodes every valid "%XX"; a "%" that starts no valid escape stays as it is.
QByteArray WithoutEscapes(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
}

QString DownloadFailureText(DownloadFailure cause, int httpStatus)
{
    switch (cause) {
    case DownloadFailure::None: return QString();
    case DownloadFailure::BadFileName: return QStringLiteral("bad file name");
    case DownloadFailure::FileError: return QStringLiteral("file error");
    case DownloadFailure::BadURL: return QStringLiteral("unusable address");
    case DownloadFailure::HostNotFound: return QStringLiteral("host not found");
    case DownloadFailure::ConnectionRefused: return QStringLiteral("connection refused");
    case DownloadFailure::Unreachable: return QStringLiteral("unreachable");
    case DownloadFailure::TimedOut: return QStringLiteral("time-out");
    case DownloadFailure::Stalled: return QStringLiteral("stalled");
    case DownloadFailure::TooSlow: return QStringLiteral("too slow");
    case DownloadFailure::ConnectionLost: return QStringLiteral("connection lost");
    case DownloadFailure::HttpStatus: return QStringLiteral("HTTP status %1").arg(httpStatus);
    case DownloadFailure::Denied: return QStringLiteral("denied");
    case DownloadFailure::DiskFull: return QStringLiteral("disk full");
    case DownloadFailure::SizeMismatch: return QStringLiteral("size mismatch");
    case DownloadFailure::DigestMismatch: return QStringLiteral("digest mismatch");
    case DownloadFailure::BadResponse: return QStringLiteral("bad response");
    case DownloadFailure::Tls: return QStringLiteral("TLS failure");
    case DownloadFailure::Proxy: return QStringLiteral("proxy failure");
    case DownloadFailure::TimeLimit: return QStringLiteral("time limit");
    case DownloadFailure::NetworkError: return QStringLiteral("network error");
    }
    return QString();
}

QString DownloadFailureSentence(const DownloadFailureInfo &info)
{
    const QString peer = info.peer.isEmpty() ? QStringLiteral("the server") : info.peer;
    const QString detail = info.detail.isEmpty() ? QString() : QStringLiteral(" (") + info.detail + QLatin1Char(')');
    switch (info.cause) {
    case DownloadFailure::None: return QString();
    case DownloadFailure::ConnectionRefused: return QStringLiteral("connection refused by ") + peer;
    case DownloadFailure::HostNotFound: return QStringLiteral("host not found: ") + peer + detail;
    case DownloadFailure::Unreachable: return peer + QStringLiteral(" is unreachable") + detail;
    case DownloadFailure::TimedOut: return QStringLiteral("no answer from ") + peer + detail;
    case DownloadFailure::Stalled: return peer + QStringLiteral(" stopped sending") + detail;
    case DownloadFailure::TooSlow: return peer + QStringLiteral(" is too slow") + detail;
    case DownloadFailure::ConnectionLost: return QStringLiteral("connection to ") + peer + QStringLiteral(" lost") + detail;
    case DownloadFailure::HttpStatus: {
        QString status = QStringLiteral("HTTP %1").arg(info.httpStatus);
        if (!info.reason.isEmpty())
            status += QLatin1Char(' ') + QString::fromLatin1(info.reason);
        return info.target.isEmpty() ? status : status + QStringLiteral(" for ") + info.target;
    }
    case DownloadFailure::Denied:
        // The media server's own credential, or one of another origin's (a hall mirror's); the setting's
        // name is for the log, not for the person who reads this.
        if (info.credentialKey.isEmpty() || info.credentialKey == QLatin1String("mediaServer/user"))
            return QStringLiteral("the media server refused this installation's password");
        return QStringLiteral("the hall mirror %1 refused this installation's password").arg(peer);
    case DownloadFailure::Tls: return QStringLiteral("TLS with ") + peer + QStringLiteral(" failed") + detail;
    case DownloadFailure::TimeLimit: return QStringLiteral("the run's time ran out during the answer of ") + peer + detail;
    case DownloadFailure::Proxy: return QStringLiteral("the proxy failed") + detail;
    case DownloadFailure::BadResponse: return QStringLiteral("bad response from ") + peer + detail;
    case DownloadFailure::NetworkError: return QStringLiteral("network error with ") + peer + detail;
    case DownloadFailure::BadFileName:
    case DownloadFailure::FileError:
    case DownloadFailure::BadURL:
    case DownloadFailure::DiskFull:
    case DownloadFailure::SizeMismatch:
    case DownloadFailure::DigestMismatch:
        break;
    }
    const QString cause = DownloadFailureText(info.cause, info.httpStatus);
    return info.detail.isEmpty() ? cause : cause + QStringLiteral(": ") + info.detail;
}

namespace {
QString SettingsFileInUse()
{
    const QString file = Deployment().sourceFile;
    return file.isEmpty() ? QString::fromLatin1(kDefaultDeploymentFile) : file;
}

bool IsMediaServerKey(const QString &key) { return key.isEmpty() || key == QLatin1String("mediaServer/user"); }
}

QString CredentialRefusedText(const QString &credentialKey)
{
    return IsMediaServerKey(credentialKey)
               ? Downloader::tr("The media server refused this installation's password. Ask the administrator to "
                                "check %1.").arg(SettingsFileInUse())
               : Downloader::tr("The hall mirror refused this installation's password. Ask the administrator to "
                                "check %1.").arg(SettingsFileInUse());
}


bool IsUnreachableFailure(DownloadFailure cause)
{
    return cause == DownloadFailure::HostNotFound || cause == DownloadFailure::ConnectionRefused ||
           cause == DownloadFailure::Unreachable || cause == DownloadFailure::TimedOut;
}

DownloadFailure DownloadFailureForHttpError(CurlReply::Error error)
{
    switch (error) {
    case CurlReply::Error::None: return DownloadFailure::None;
    case CurlReply::Error::HostNotFound: return DownloadFailure::HostNotFound;
    case CurlReply::Error::ConnectionRefused: return DownloadFailure::ConnectionRefused;
    case CurlReply::Error::Unreachable: return DownloadFailure::Unreachable;
    case CurlReply::Error::TimedOut: return DownloadFailure::TimedOut;
    case CurlReply::Error::RemoteClosed: return DownloadFailure::ConnectionLost;
    case CurlReply::Error::BadResponse:
    case CurlReply::Error::HeadTooLarge: return DownloadFailure::BadResponse;
    case CurlReply::Error::Tls: return DownloadFailure::Tls;
    case CurlReply::Error::Proxy: return DownloadFailure::Proxy;
    case CurlReply::Error::Other: return DownloadFailure::NetworkError;
    }
    return DownloadFailure::NetworkError;
}

DownloadFailure DownloadFailureForWriteError(int error)
{
    return error == ENOSPC || error == EDQUOT ? DownloadFailure::DiskFull : DownloadFailure::FileError;
}

QByteArray EscapedURLString(const QString &urlString)
{
    // Scheme, host and port stay as written: the brackets of an IPv6 literal are the host's, not the
    // path's. Only what follows the authority is unescaped and escaped.
    const QByteArray text = urlString.toUtf8();
    qsizetype pathStart = 0;
    const qsizetype scheme = text.indexOf("://");
    if (scheme > 0 && text.left(scheme).indexOf('/') < 0) {
        pathStart = scheme + 3;
        while (pathStart < text.size() && !std::strchr("/?#", text[pathStart]))
            ++pathStart;
    }
    const QByteArray plain = WithoutEscapes(text.mid(pathStart));
    QByteArray out = text.left(pathStart);
    out.reserve(out.size() + plain.size() + plain.size() / 4);
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : plain) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

Downloader::Downloader(bool processWide)
    : mRetryTimer(new Timer(this)), mDeadlineTimer(new Timer(this)), mHeadTimer(new Timer(this)),
      mSpeedTimer(new Timer(this))
{
    if (processWide) {
        downloader = this;
        sRefusalAlerted = false;
    }
    const DeploymentSettings &d = Deployment();
    CurlReply::setNetworkOptions({d.proxy, d.noProxy, d.caFile});
    mCredential.user = d.mediaServerUser.toUtf8();
    mCredential.password = d.mediaServerPassword.toUtf8();
    mCredential.key = QStringLiteral("mediaServer/user");
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &Timer::timeout, this, &Downloader::retry);
    mDeadlineTimer->setSingleShot(true);
    connect(mDeadlineTimer, &Timer::timeout, this, &Downloader::runOutOfTime);
    mHeadTimer->setSingleShot(true);
    connect(mHeadTimer, &Timer::timeout, this, &Downloader::headTimedOut);
    connect(mSpeedTimer, &Timer::timeout, this, &Downloader::checkSpeed);
    connect(&CurlTaint::shared(), &CurlTaint::tainted, this, &Downloader::transfersTainted);
    mBlock.resize(kReadBlockSize);
    // Challenges are answered here, by repeating the request with the credential (see receiveChallenge).
}

Downloader::~Downloader()
{
    dropAhead();
    dropConnection();
    RateBucket::shared().forget(this);
    mCredential.password.fill('\0');
    if (downloader == this)
        downloader = nullptr;
}

bool Downloader::hasChallenged(const QString &origin)
{
    QMutexLocker lock(&sChallengedMutex);
    return sChallengedOrigins.contains(origin);
}

void Downloader::forgetChallengedOrigins()
{
    QMutexLocker lock(&sChallengedMutex);
    sChallengedOrigins.clear();
    sRefusingOrigins.clear();
}

void Downloader::setOriginCredential(const QUrl &origin, const QString &user, const QString &password,
                                     const QString &settingKey)
{
    QMutexLocker lock(&sChallengedMutex);
    const QString key = OriginOf(origin);
    auto it = sOriginCredentials.find(key);
    if (it != sOriginCredentials.end()) {
        it->password.fill('\0');
        sOriginCredentials.erase(it);
    }
    if (!user.isEmpty() && !origin.host().isEmpty())
        sOriginCredentials.insert(key, {user.toUtf8(), password.toUtf8(), settingKey});
}

void Downloader::setRunDeadline(qint64 ms)
{
    sRunDeadlineMs = ms;
    sRunTimeUp = false;
}

bool Downloader::runTimeIsUp() { return sRunDeadlineMs >= 0 && (sRunTimeUp || ClockNowMs() >= sRunDeadlineMs); }

void Downloader::allowRefusalAlert() { sRefusalAlerted = false; }

qint64 Downloader::runDeadline() { return sRunDeadlineMs; }

bool Downloader::isWaiting() const { return mRetryTimer->isActive(); }

int Downloader::retryPauseMs() const { return mRetryTimer->isActive() ? mRetryTimer->interval() : 0; }

void Downloader::download(const QString &urlString, const QString &fileName, const QString &path,
                          DownloaderDelegate *delegate, uint64_t ref, int64_t listedSize, const DownloadOptions &options)
{
    // A download still running belongs to an owner that did not wait for its end: drop it quietly.
    dropConnection();
    mRetryTimer->stop();
    mDeadlineTimer->stop();
    mFileHandle.reset();
    mBodyDigest.restart();
    mBodyKept.clear();
    mReported = {0, UINT64_MAX};
    mPartialRecordMissing = false;

    mTries = 0;
    mRefusedInARow = 0;
    mRefetches = 0;
    mCarriers.clear();
    mLastFailure = DownloadFailureInfo();
    mValidator.clear();
    mValidatorIsETag = false;
    mEntityLength = -1;
    mResumeFrom = 0;
    mRecordKept = false;
    mResumed = false;
    mRefusals = 0;
    mRedirects = 0;
    mRef = ref;
    mListedSize = listedSize < 0 ? kUnlisted : listedSize;
    mOptions = options;
    mDelegate = delegate;
    mURLString = urlString;
    mFileName = fileName;
    mTempPath.clear();
    mTargetPath.clear();
    if (!IsSinglePathComponent(fileName)) {
        Log("Downloader refusing file name %s", qUtf8Printable(OrNull(fileName)));
        noteFailure(DownloadFailure::BadFileName);
        dropAhead();
        failToDelegate();
        return;
    }

    const QString tempDir = systemConfig ? systemConfig->tempFilesDir() : QString();
    mTempPath = tempDir.isEmpty() ? QString() : tempDir + QLatin1Char('/') + fileName;
    mTargetPath = path.isEmpty() ? QString() : path + QLatin1Char('/') + fileName;
    mCurrentLength = 0;
    mExpectedLength = 1;
    if (LogWanted(LOG_DEBUG))
        LogAt(LOG_DEBUG, "download %s file %s path %s", qUtf8Printable(urlString), qUtf8Printable(fileName),
              qUtf8Printable(OrNull(path.isEmpty() ? QString() : path)));

    if (mTempPath.isEmpty()) {
        // Without a library there is no temporary directory to write into.
        Log("Error creating file %s", qUtf8Printable(OrNull(mTempPath)));
        noteFailure(DownloadFailure::FileError, QStringLiteral("no library"));
        dropAhead();
        failToDelegate();
        return;
    }
    // The request sent ahead for this address has its form made already.
    const bool aheadForThis = mAhead && urlString == mAheadURLString;
    mEscapedURL = aheadForThis ? mAheadEscapedURL : EscapedURLString(urlString);
    // A record's own name never gets a record.
    mMayKeepRecord = !fileName.endsWith(QLatin1String(PartialFileRep::kSuffix));
    // A partial file decides the request (it asks for the rest); a new temporary file is made while the
    // request is on its way, so that the server's answer and the file's creation overlap.
    const bool resuming = openPartialFile();
    mRequestURL = aheadForThis ? mAheadRequest.url : QUrl::fromEncoded(mEscapedURL, QUrl::StrictMode);
    if (runTimeIsUp()) {
        Log("Downloader %s: the run's time is up", qUtf8Printable(fileName));
        noteFailure(DownloadFailure::TimeLimit, QStringLiteral("no time left for the request"));
        dropAhead();
        mFileHandle.reset();
        failToDelegate();
        return;
    }
    if (!startConnection(mRequestURL, false)) {
        Log("Error creating NSURLConnection for %s", qUtf8Printable(urlString));
        noteFailure(DownloadFailure::BadURL);
        mFileHandle.reset();
        failToDelegate();
        return;
    }
    if (!resuming) {
        if (mMayKeepRecord && !mPartialRecordMissing)
            PartialFileRep::remove(mTempPath);
        // A helper in this process hands over the file it has just made; otherwise it is opened by its name.
        // Not truncated on opening: the helper has just made it empty, and ext4 writes back a file that was
        // truncated when it is closed, a disk write started for every file. A link put in its place is not
        // followed. A file handed over is new: only where one was there already is it removed first.
        int fd = -1;
        if (helperMgr && helperMgr->handsOverFiles())
            helperMgr->createFile(mTempPath, &fd);
        // Made just now with O_EXCL, by the helper or here: a new empty file, nothing to look at or cut.
        bool fresh = fd >= 0;
        if (fd < 0) {
            QFile::remove(mTempPath);
            // A member of the shared group makes the file itself in the group's scratch directory, so that
            // it is its own and can take the database's date (utimensat needs the owner); the helper makes
            // it where this process can't (no scratch directory yet, or no right to it).
            // Only where the directory gives it the group (set-group-ID), so that it is the group's all the same.
            const QByteArray temp = QFile::encodeName(mTempPath);
            fd = helperMgr ? ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
            struct stat own;
            const gid_t shared = fd >= 0 ? SharedGroupId(helperMgr->groupName()) : gid_t(-1);
            if (fd >= 0 && (shared == gid_t(-1) || ::fstat(fd, &own) != 0 || own.st_gid != shared || ::fchmod(fd, 0660) != 0)) {
                ::close(fd);
                ::unlink(temp.constData());
                fd = -1;
            }
            if (fd < 0 && helperMgr)
                helperMgr->createFile(mTempPath, &fd);
            fresh = fd >= 0;
        }
        errno = 0;
        if (fd < 0)
            fd = ::open(QFile::encodeName(mTempPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                        0666);
        struct stat st;
        if (fd < 0 || (!fresh && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_size > 0 && ::ftruncate(fd, 0) != 0)))) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EINVAL));
            if (fd >= 0)
                ::close(fd);
            Log("Error creating file %s", qUtf8Printable(mTempPath));
            noteFailure(DownloadFailure::FileError, why);
            dropConnection();
            failToDelegate();
            return;
        }
        mFileHandle = std::make_unique<DownloadFile>(fd, 0);
    }
    startDeadline();
    if (mDelegate)
        mDelegate->downloadStarted(mRef);
}

std::optional<Downloader::Credential> Downloader::credentialForOrigin(const QString &origin) const
{
    if (isMediaServerOrigin(origin))
        return mCredential;
    QMutexLocker lock(&sChallengedMutex);
    auto it = sOriginCredentials.constFind(origin);
    if (it == sOriginCredentials.constEnd())
        return std::nullopt;
    return Credential{it->user, it->password, it->key};
}

Downloader::Request Downloader::requestFor(const QUrl &url, bool withCredential, uint64_t resumeFrom) const
{
    Request request;
    request.url = url;
    request.origin = OriginOf(url);
    // A media server that has asked once gets the credential from the start: one request per file.
    request.withCredential = withCredential || (credentialForOrigin(request.origin) && hasChallenged(request.origin));
    request.rangeFrom = resumeFrom;
    if (resumeFrom > 0)
        request.headers.append({"If-Range", mValidator});
    return request;
}

CurlReply *Downloader::send(const Request &request, bool held) const
{
    const std::optional<Credential> credential = request.withCredential ? credentialForOrigin(request.origin) : std::nullopt;
    CurlReply *reply = CurlReply::get(request.url, request.headers, request.rangeFrom,
                                      credential ? credential->user : QByteArray(),
                                      credential ? credential->password : QByteArray(), held,
                                      ReadBufferSizeFor(Deployment().maxRate));
    return reply;
}

bool Downloader::startConnection(const QUrl &url, bool withCredential)
{
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    const Request request = requestFor(url, withCredential, mResumeFrom);
    mCredentialSent = request.withCredential && credentialForOrigin(request.origin).has_value();
    mReplyState = ReplyState::Waiting;
    mStatedLength = -1;
    mAnswered = false;
    CurlReply *reply = nullptr;
    if (mAhead && mAheadRequest == request)
        std::swap(reply, mAhead);
    mFromAhead = reply != nullptr;
    dropAhead();
    if (!reply)
        reply = send(request, false);
    if (!reply)
        return false;
    mConnection = reply;
    // The failure's sentence names the server as the address names it (through a proxy, too).
    mLastFailure.peer = HostPortOf(url);
    mLastFailure.target = url.path(QUrl::FullyEncoded);
    startWatching();
    connect(reply, &CurlReply::metaDataChanged, this, [this, reply] { metaDataChanged(reply); });
    connect(reply, &CurlReply::readyRead, this, [this, reply] { readBody(reply); });
    connect(reply, &CurlReply::finished, this, [this, reply] { finished(reply); });
    // A request sent ahead tells what has come for it from now on.
    reply->claim();
    return true;
}

void Downloader::sendAhead(const QString &urlString)
{
    dropAhead();
    if (!mConnection)
        return;
    QByteArray escaped = EscapedURLString(urlString);
    const QUrl url = QUrl::fromEncoded(escaped, QUrl::StrictMode);
    // The request the download will make for the whole file.
    Request request = requestFor(url, false, 0);
    CurlReply *reply = send(request, true);
    if (!reply)
        return;
    mAhead = reply;
    mAheadRequest = std::move(request);
    mAheadURLString = urlString;
    mAheadEscapedURL = std::move(escaped);
}

void Downloader::dropAhead()
{
    if (!mAhead)
        return;
    Log("Downloader drops the request sent ahead for %s (%llu bytes came)", mAheadRequest.url.toEncoded().constData(),
        static_cast<unsigned long long>(mAhead->bytesReceived()));
    CurlReply *reply = mAhead;
    mAhead = nullptr;
    mAheadRequest = Request();
    mAheadURLString.clear();
    mAheadEscapedURL.clear();
    reply->abort();
    reply->deleteLater();
}

qint64 Downloader::ReadBufferSizeFor(uint64_t rate)
{
    if (rate == 0)
        return kReadBlockSize;
    return std::clamp<qint64>(qint64(std::min<uint64_t>(RateBucket::BurstFor(rate), uint64_t(kReadBlockSize))), 16 * 1024,
                              kReadBlockSize);
}

void Downloader::dropConnection()
{
    ++mGeneration;
    stopWatching();
    if (mThrottledSince >= 0) {
        RateBucket::shared().forget(this);
        mThrottledSince = -1;
    }
    if (!mConnection)
        return;
    CurlReply *reply = mConnection;
    mConnection = nullptr;
    reply->disconnect(this);
    // A reply read to its end has left its connection with libcurl for the next request; any other closes it.
    reply->abort();
    reply->deleteLater();
}

void Downloader::metaDataChanged(CurlReply *reply)
{
    if (reply != mConnection || mReplyState != ReplyState::Waiting)
        return;
    mAnswered = true;
    {
        QMutexLocker lock(&sChallengedMutex);
        if (!sRefusingOrigins.isEmpty())
            sRefusingOrigins.remove(OriginOf(reply->url()));
    }
    // From now on the same timer watches for silence in mid-transfer.
    mLastDataMs = attemptMs();
    mHeadTimer->start(mTimeoutMs);
    // Answers other than a body are read to their end and acted on then, so that the connection stays
    // open for the next request.
    const int status = reply->status();
    if (status == 401 && IsBasicChallenge(reply)) {
        mReplyState = ReplyState::Challenge;
        return;
    }
    if (IsRedirect(status) && reply->hasHeader("Location")) {
        mReplyState = ReplyState::Redirect;
        return;
    }
    if (status / 100 != 2) {
        mReplyState = ReplyState::Refused;
        return;
    }
    mReplyState = ReplyState::Body;
    // The file holds what this transfer brings, until it starts afresh.
    if (!mCarriers.contains(reply->transferId()))
        mCarriers.append(reply->transferId());
    receiveResponse(reply);
}

void Downloader::receiveChallenge(CurlReply *reply)
{
    if (mCredentialSent)
        ++mRefusals;
    if (mRefusals >= kMaxRefusals) {
        Log("didReceiveAuthenticationChallenge previousFailureCount %ld", static_cast<long>(mRefusals));
        const std::optional<Credential> credential = credentialFor(reply->url());
        noteFailure(DownloadFailure::Denied);
        mLastFailure.credentialKey = credential ? credential->key : QString();
        Log("Downloader %s refused the credential of %s", qUtf8Printable(mLastFailure.peer),
            qUtf8Printable(mLastFailure.credentialKey.isEmpty() ? QStringLiteral("mediaServer/user")
                                                                : mLastFailure.credentialKey));
        dropConnection();
        mRetryTimer->stop();
        cancel();
        failToDelegate();
        // Said once, for every file it stops: the cause under it would only say it again.
        if (!mOptions.singleAttempt && !sRefusalAlerted) {
            sRefusalAlerted = true;
            Q_EMIT credentialRefused(mLastFailure.credentialKey);
            alert(CredentialRefusedText(mLastFailure.credentialKey), false);
        }
        return;
    }
    if (!credentialFor(reply->url())) {
        // Another host gets no credential; its answer counts like any other.
        receiveResponse(reply);
        return;
    }
    LogAt(LOG_DEBUG, "didReceiveAuthenticationChallenge");
    const QUrl url = reply->url();
    RememberChallenge(url);
    dropConnection();
    if (!startConnection(url, true))
        connectionFailed(QStringLiteral("cannot repeat the request"), url.toString(), DownloadFailure::BadURL);
}

void Downloader::redirect(CurlReply *reply, const QUrl &target)
{
    const QString from = reply->url().toString();
    if (++mRedirects > kMaxRedirects) {
        restartFile();
        connectionFailed(QStringLiteral("too many redirects"), from, DownloadFailure::BadResponse);
        return;
    }
    // Leaving TLS for plain text would hand the path, and what follows, to anyone on the way.
    if (reply->url().scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https")) {
        restartFile();
        connectionFailed(QStringLiteral("refusing a redirect from https to ") + target.scheme(), from,
                         DownloadFailure::BadResponse);
        return;
    }
    dropConnection();
    // A new location never inherits the credential: it is offered again only when its origin asks.
    if (!startConnection(target, false)) {
        restartFile();
        connectionFailed(QStringLiteral("unsupported redirect"), target.toString(), DownloadFailure::BadURL);
    }
}

void Downloader::restartFile()
{
    mCarriers.clear();
    mCurrentLength = 0;
    mResumed = false;
    if (mRecordKept) {
        PartialFileRep::remove(mTempPath);
        mRecordKept = false;
    }
    // An empty file stays untouched: truncating it would have ext4 write it back when it is closed.
    if (!mFileHandle || mFileHandle->size() == 0)
        return;
    mFileHandle->resize(0);
}

bool Downloader::canResume() const
{
    return mFileHandle && mValidatorIsETag && !mValidator.isEmpty() && mEntityLength > 0 && mCurrentLength > 0
           && mCurrentLength < uint64_t(mEntityLength);
}

void Downloader::keepOrRestartFile()
{
    if (!canResume())
        restartFile();
}

bool Downloader::isOwnPartial(const struct stat &st) const
{
    // One this program made: a plain file of one name, its own account's, with the group and the mode the
    // helper gives the library's files (the scratch directory's group, nothing for others).
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IRWXO)) != 0 || (st.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
        return false;
    struct stat dir;
    const QByteArray tempDir = QFile::encodeName(QFileInfo(mTempPath).path());
    return ::lstat(tempDir.constData(), &dir) == 0 && S_ISDIR(dir.st_mode) && st.st_gid == dir.st_gid;
}

bool Downloader::openPartialFile()
{
    PartialFileRep record;
    if (!mMayKeepRecord || !PartialFileRep::load(mTempPath, &record, &mPartialRecordMissing) || record.url != mEscapedURL)
        return false;
    // The bounds hold for the whole file, and only a strong entity tag proves the rest is of the same file.
    const uint64_t unlistedBound = mOptions.maxSize > 0 ? std::min(mOptions.maxSize, mMaxUnlistedSize) : mMaxUnlistedSize;
    if ((mListedSize >= 0 && record.length != uint64_t(mListedSize)) || (mListedSize < 0 && record.length > unlistedBound)
        || !record.validatorIsETag) {
        Log("Downloader drops the partial %s: its record does not fit the file", qUtf8Printable(mFileName));
        return false;
    }
    const int fd = ::open(QFile::encodeName(mTempPath).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !isOwnPartial(st) || uint64_t(st.st_size) < PartialFileRep::kMinKeptSize
        || uint64_t(st.st_size) >= record.length) {
        Log("Downloader drops the partial %s: not a file this program left", qUtf8Printable(mFileName));
        ::close(fd);
        return false;
    }
    mFileHandle = std::make_unique<DownloadFile>(fd, uint64_t(st.st_size));
    mValidator = record.validator;
    mValidatorIsETag = record.validatorIsETag;
    mEntityLength = int64_t(record.length);
    mCurrentLength = uint64_t(st.st_size);
    mExpectedLength = record.length;
    mResumeFrom = mCurrentLength;
    mRecordKept = true;
    mResumed = true;
    Log("Downloader resuming %s at byte %llu of %llu", qUtf8Printable(mFileName),
        static_cast<unsigned long long>(mResumeFrom), static_cast<unsigned long long>(record.length));
    return true;
}

QString Downloader::resumeRefusal(CurlReply *reply) const
{
    uint64_t first = 0, last = 0, total = 0;
    if (!ParseContentRange(reply->header("Content-Range"), &first, &last, &total))
        return QStringLiteral("no usable Content-Range");
    if (first != mResumeFrom)
        return QStringLiteral("the part starts at byte %1, not %2").arg(first).arg(mResumeFrom);
    if (total != uint64_t(mEntityLength) || last + 1 != total)
        return QStringLiteral("the part covers bytes %1-%2 of %3, not the rest of %4").arg(first).arg(last).arg(total).arg(mEntityLength);
    const qint64 length = reply->contentLength();
    if (length >= 0 && length != qint64(total - first))
        return QStringLiteral("its Content-Length %1 is not the rest's %2").arg(length).arg(total - first);
    // The part must name the same strong entity tag as the beginning: without one nothing shows that both
    // halves are of one file.
    const QByteArray now = reply->header("ETag").trimmed();
    if (!mValidatorIsETag || now.isEmpty() || now != mValidator)
        return now.isEmpty() ? QStringLiteral("the part names no entity tag") : QStringLiteral("the entity tag changed");
    return QString();
}

void Downloader::startOverOnNewConnection()
{
    restartFile();
    mValidator.clear();
    mValidatorIsETag = false;
    mEntityLength = -1;
    mResumeFrom = 0;
    dropConnection();
}

void Downloader::refetchWhole(const QString &why)
{
    Log("Downloader resume of %s refused: %s; fetching it from the start", qUtf8Printable(mFileName), qUtf8Printable(why));
    startOverOnNewConnection();
    if (!startConnection(mRequestURL, false))
        connectionFailed(QStringLiteral("cannot repeat the request"), mURLString, DownloadFailure::BadURL);
}

void Downloader::transfersTainted(const QList<quint64> &transfers)
{
    // A request sent ahead on such a connection is asked again when its download comes.
    if (mAhead && transfers.contains(mAhead->transferId()))
        dropAhead();
    if (!mConnection && !mRetryTimer->isActive())
        return;
    for (quint64 id : transfers) {
        if (mCarriers.contains(id)) {
            fetchAgainOnNewConnection();
            return;
        }
    }
}

void Downloader::fetchAgainOnNewConnection()
{
    Log("Downloader %s came on a connection that carried an answer nobody asked for; fetching it again on a new one",
        qUtf8Printable(mFileName));
    startOverOnNewConnection();
    mRetryTimer->stop();
    // A server that sends such answers on every new connection too is a failed attempt each time.
    if (++mRefetches > int(kMaxRetries)) {
        noteFailure(DownloadFailure::BadResponse, QStringLiteral("answers nobody asked for on every connection"));
        downloadFailed();
        return;
    }
    if (!startConnection(mRequestURL, false))
        connectionFailed(QStringLiteral("cannot repeat the request"), mURLString, DownloadFailure::BadURL);
}

void Downloader::noteValidator(CurlReply *reply, int status)
{
    mValidator.clear();
    mValidatorIsETag = false;
    mEntityLength = status == 200 ? mStatedLength : -1;
    if (mEntityLength < 0)
        return;
    // Only a strong entity tag lets a later part be appended (If-Range with it); a weak one or a date
    // leaves the file to be fetched whole.
    const QByteArray etag = reply->header("ETag").trimmed();
    if (etag.startsWith('"') && etag.endsWith('"') && etag.size() >= 2 && UsableValidator(etag)) {
        mValidator = etag;
        mValidatorIsETag = true;
    }
}

void Downloader::keepRecord()
{
    PartialFileRep record;
    record.url = mEscapedURL;
    record.validator = mValidator;
    record.validatorIsETag = mValidatorIsETag;
    record.length = uint64_t(mEntityLength);
    // Tried once per file: a record that cannot be written leaves the file to this run alone.
    mRecordKept = true;
    record.save(mTempPath);
}

void Downloader::receiveResponse(CurlReply *reply)
{
    const int status = reply->status();
    if (mResumeFrom > 0) {
        // A request for the rest: a 206 that continues the file appends; a whole file (200) starts it
        // afresh; any other part or answer of the range kind is dropped for a request of the whole.
        if (status == 206) {
            const QString refusal = resumeRefusal(reply);
            if (!refusal.isEmpty()) {
                refetchWhole(refusal);
                return;
            }
            mStatedLength = mEntityLength;
            mExpectedLength = uint64_t(mEntityLength);
            mCurrentLength = mResumeFrom;
            if (mFileHandle)
                mFileHandle->resize(mResumeFrom);
            LogAt(LOG_DEBUG, "didReceiveResponse expectedLength %ld", static_cast<long>(mExpectedLength));
            readBody(reply);
            return;
        }
        if (status == 416 || (status / 100 == 2 && status != 200)) {
            refetchWhole(QStringLiteral("HTTP status %1").arg(status));
            return;
        }
        if (status == 200)
            Log("Downloader resume of %s refused: the server sends the whole file", qUtf8Printable(mFileName));
        mResumeFrom = 0;
    }
    restartFile();
    if (status / 100 != 2) {
        Log("Download failed, httpResponse.statusCode %ld", static_cast<long>(status));
        noteFailure(DownloadFailure::HttpStatus, QString(), status);
        mLastFailure.reason = reply->reason();
        mLastFailure.target = reply->url().path(QUrl::FullyEncoded);
        downloadFailed();
        return;
    }
    mStatedLength = reply->contentLength();
    if (mStatedLength >= 0) {
        const uint64_t stated = static_cast<uint64_t>(mStatedLength);
        const uint64_t unlistedBound = mOptions.maxSize > 0 ? std::min(mOptions.maxSize, mMaxUnlistedSize) : mMaxUnlistedSize;
        if (mListedSize >= 0 && stated != static_cast<uint64_t>(mListedSize)) {
            sizeMismatch("Content-Length differs from the listed size", static_cast<uint64_t>(mListedSize), stated);
            return;
        }
        if (mListedSize < 0 && stated > unlistedBound) {
            sizeMismatch("Content-Length above the bound", unlistedBound, stated);
            return;
        }
        mExpectedLength = stated;
        LogAt(LOG_DEBUG, "didReceiveResponse expectedLength %ld", static_cast<long>(mExpectedLength));
        noteValidator(reply, status);
    } else {
        noteValidator(reply, status);
        mExpectedLength = 0;
        const uint64_t generation = mGeneration;
        reportData();
        if (generation != mGeneration)
            return;
    }
    readBody(reply);
}

void Downloader::readBody(CurlReply *reply, bool drain)
{
    if (reply != mConnection)
        return;
    if (mReplyState != ReplyState::Body || !mFileHandle) {
        // The body of an answer that is not the file is read and dropped, so that the reply can finish.
        if (mReplyState != ReplyState::Waiting) {
            mAttemptBytes += uint64_t(std::max<qint64>(0, reply->skip(reply->bytesAvailable())));
            mLastDataMs = attemptMs();
        }
        return;
    }
    const uint64_t generation = mGeneration;
    RateBucket &bucket = RateBucket::shared();
    while (reply->bytesAvailable() > 0) {
        qint64 want = mBlock.size();
        if (bucket.rate() > 0 && !drain) {
            want = qint64(bucket.take(this, uint64_t(std::min(want, reply->bytesAvailable())), [this, generation] {
                if (generation != mGeneration || !mConnection)
                    return;
                mThrottledMs += ClockNowMs() - mThrottledSince;
                mThrottledSince = -1;
                readBody(mConnection);
            }));
            if (want == 0) {
                // The reply's bounded buffer fills, and the transfer pauses until the reader catches up.
                if (mThrottledSince < 0)
                    mThrottledSince = ClockNowMs();
                return;
            }
        }
        qint64 n = reply->read(mBlock.data(), want);
        if (n <= 0)
            break;
        if (drain)
            bucket.charge(uint64_t(n));
        mAttemptBytes += uint64_t(n);
        mLastDataMs = attemptMs();
        const uint64_t limit = sizeLimit();
        if (mCurrentLength + static_cast<uint64_t>(n) > limit) {
            sizeMismatch("body exceeds its size", limit, mCurrentLength + static_cast<uint64_t>(n));
            return;
        }
        const qint64 at = qint64(mFileHandle->size());
        errno = 0;
        if (!mFileHandle->write(mBlock.constData(), size_t(n))) {
            const int writeError = errno;
            Log("Error writing file %s", qUtf8Printable(mTempPath));
            const QString why = mFileHandle->errorString();
            restartFile();
            connectionFailed(why, mURLString, DownloadFailureForWriteError(writeError));
            return;
        }
        mCurrentLength = mFileHandle->size();
        if (mOptions.nextURLFor || mOptions.keepBody) {
            constexpr qint64 kLargestKept = 64 * 1024;
            if (at == 0)
                mBodyKept.clear();
            if (mBodyKept.size() == at && at + n <= kLargestKept)
                mBodyKept.append(mBlock.constData(), n);
            else
                mBodyKept.clear();
        }
        if (!mOptions.sha256.isEmpty()) {
            if (at == 0)
                mBodyDigest.restart();
            if (mBodyDigest.length() == uint64_t(at))
                mBodyDigest.add(mBlock.constData(), size_t(n));
        }
        if (!mRecordKept && mMayKeepRecord && mValidatorIsETag && mCurrentLength >= PartialFileRep::kMinKeptSize
            && mCurrentLength < uint64_t(std::max<int64_t>(mEntityLength, 0)))
            keepRecord();
        reportData();
        if (generation != mGeneration)
            return;
    }
}

void Downloader::reportData()
{
    mReported = {mExpectedLength, mCurrentLength};
    if (mDelegate)
        mDelegate->dataReceived(mRef);
}

void Downloader::finished(CurlReply *reply)
{
    if (reply != mConnection)
        return;
    switch (mReplyState) {
    case ReplyState::Challenge:
        receiveChallenge(reply);
        return;
    case ReplyState::Redirect:
        redirect(reply, reply->url().resolved(QUrl::fromEncoded(reply->header("Location"))));
        return;
    case ReplyState::Refused:
        receiveResponse(reply);
        return;
    case ReplyState::Waiting:
    case ReplyState::Body:
        break;
    }
    if (reply->error() != CurlReply::Error::None) {
        const QString description = reply->errorString();
        const bool shortBody =
            mReplyState == ReplyState::Body && mStatedLength >= 0 && mCurrentLength < uint64_t(mStatedLength);
        if (shortBody)
            Log("Downloader size mismatch for %s: body ends short of its Content-Length, expected %llu bytes, "
                "received %llu", qUtf8Printable(mFileName), static_cast<unsigned long long>(mStatedLength),
                static_cast<unsigned long long>(mCurrentLength));
        keepOrRestartFile();
        connectionFailed(description, reply->url().toString(),
                         shortBody ? DownloadFailure::SizeMismatch : DownloadFailureForHttpError(reply->error()));
        return;
    }
    if (mReplyState == ReplyState::Body && reply->isTainted()) {
        fetchAgainOnNewConnection();
        return;
    }
    if (mReplyState == ReplyState::Waiting) {
        // A reply without HTTP status information is not an answer the media server gives.
        restartFile();
        connectionFailed(QStringLiteral("no HTTP response"), reply->url().toString(), DownloadFailure::BadResponse);
        return;
    }
    const uint64_t generation = mGeneration;
    // What the rate limit held back is in the reply's bounded buffer: read it now, the limit charged.
    readBody(reply, true);
    if (generation != mGeneration)
        return;
    // A body that ended early (or a server that closed in the middle) never replaces the file.
    if (mStatedLength >= 0 && mCurrentLength != static_cast<uint64_t>(mStatedLength)) {
        sizeMismatch("body ends short of its Content-Length", static_cast<uint64_t>(mStatedLength), mCurrentLength,
                     mCurrentLength < static_cast<uint64_t>(mStatedLength));
        return;
    }
    if (mListedSize >= 0 && mCurrentLength != static_cast<uint64_t>(mListedSize)) {
        sizeMismatch("body differs from the listed size", static_cast<uint64_t>(mListedSize), mCurrentLength);
        return;
    }
    if (!mOptions.sha256.isEmpty() && !digestMatches()) {
        dropConnection();
        downloadFailed();
        return;
    }
    // Only a body kept whole is the file's.
    if (mBodyKept.size() != qsizetype(mCurrentLength))
        mBodyKept.clear();
    QString next = mOptions.nextURL;
    if (next.isEmpty() && mOptions.nextURLFor)
        next = mOptions.nextURLFor(mBodyKept);
    if (!next.isEmpty())
        sendAhead(next);
    finishLoading();
}

bool Downloader::digestMatches()
{
    // The digest taken as the body came covers the whole file unless the file began with an earlier part.
    Hash::Digest streamed;
    const bool whole = mBodyDigest.length() == mCurrentLength && mBodyDigest.finish(streamed);
    const QString digest = whole ? Hash::textOf(streamed) : Hash::hashSHA256ForFile(mTempPath);
    if (digest.toLatin1().compare(mOptions.sha256, Qt::CaseInsensitive) == 0)
        return true;
    Log("Downloader digest mismatch for %s: expected %s, received %s", qUtf8Printable(mFileName),
        mOptions.sha256.constData(), qUtf8Printable(OrNull(digest)));
    noteFailure(DownloadFailure::DigestMismatch,
                QStringLiteral("expected %1, received %2").arg(QString::fromLatin1(mOptions.sha256), OrNull(digest)));
    restartFile();
    return false;
}

uint64_t Downloader::sizeLimit() const
{
    if (mStatedLength >= 0)
        return static_cast<uint64_t>(mStatedLength);
    if (mListedSize >= 0)
        return static_cast<uint64_t>(mListedSize);
    return mOptions.maxSize > 0 ? std::min(mOptions.maxSize, mMaxUnlistedSize) : mMaxUnlistedSize;
}

void Downloader::sizeMismatch(const char *what, uint64_t expected, uint64_t received, bool keepPrefix)
{
    Log("Downloader size mismatch for %s: %s, expected %llu bytes, received %llu", qUtf8Printable(mFileName), what,
        static_cast<unsigned long long>(expected), static_cast<unsigned long long>(received));
    noteFailure(DownloadFailure::SizeMismatch,
                QStringLiteral("%1: expected %2 bytes, received %3").arg(QLatin1String(what)).arg(expected).arg(received));
    if (keepPrefix)
        keepOrRestartFile();
    else
        restartFile();
    dropConnection();
    downloadFailed();
}

void Downloader::startWatching()
{
    mHeadTimer->start(mTimeoutMs);
    mAttemptStartMs = ClockNowMs();
    mAttemptBytes = 0;
    mThrottledMs = 0;
    mThrottledSince = -1;
    mSpeedSamples.clear();
    mSpeedSamples.push_back({0, 0});
    const DeploymentSettings &d = Deployment();
    if (d.lowSpeedLimit > 0 && d.lowSpeedTime > 0)
        mSpeedTimer->start(std::max(10, DeploymentSettings::toMillis(d.lowSpeedTime) / 5));
    else
        mSpeedTimer->stop();
}

void Downloader::stopWatching()
{
    mHeadTimer->stop();
    mSpeedTimer->stop();
}

void Downloader::startDeadline()
{
    if (sRunDeadlineMs < 0)
        return;
    mDeadlineTimer->start(int(std::clamp<qint64>(sRunDeadlineMs - ClockNowMs(), 0, INT32_MAX)));
}

void Downloader::runOutOfTime()
{
    sRunTimeUp = true;
    if (!mConnection && !mRetryTimer->isActive())
        return;
    Log("Downloader %s: the run's time is up", qUtf8Printable(mFileName));
    if (mConnection) {
        // An attempt still running is cut; an answer that began, be it only its status line, is not a server
        // that cannot be reached.
        if (mAnswered)
            noteFailure(DownloadFailure::TimeLimit);
        else if (mConnection->status() != 0)
            noteFailure(DownloadFailure::TimeLimit, QStringLiteral("its head never ended"));
        else
            noteFailure(DownloadFailure::TimedOut, QStringLiteral("no answer before the run's time ran out"));
        mLastFailure.peer = HostPortOf(mConnection->url());
    }
    // A pause cut short keeps the cause of the attempt before it.
    keepOrRestartFile();
    dropConnection();
    endCurrent();
    failToDelegate();
}

void Downloader::headTimedOut()
{
    if (!mConnection)
        return;
    if (mReplyState != ReplyState::Waiting) {
        // After the head: silence for the time-out ends the attempt; time spent waiting for the rate
        // limit is not silence, and a transfer the speed floor ends at the same instant is too slow.
        const qint64 quiet = attemptMs() - mLastDataMs;
        if (quiet < mTimeoutMs) {
            mHeadTimer->start(int(mTimeoutMs - quiet));
            return;
        }
        if (mSpeedTimer->isActive()) {
            const uint64_t generation = mGeneration;
            checkSpeed();
            if (generation != mGeneration)
                return;
        }
    }
    const QString url = mConnection->url().toString();
    const bool stalled = mReplyState != ReplyState::Waiting;
    keepOrRestartFile();
    connectionFailed(stalled ? QStringLiteral("nothing came for %1 s").arg(mTimeoutMs / 1000.0)
                             : QStringLiteral("The request timed out."),
                     url, stalled ? DownloadFailure::Stalled : DownloadFailure::TimedOut);
}

qint64 Downloader::attemptMs() const
{
    const qint64 now = ClockNowMs();
    return now - mAttemptStartMs - mThrottledMs - (mThrottledSince >= 0 ? now - mThrottledSince : 0);
}

void Downloader::checkSpeed()
{
    if (!mConnection)
        return;
    const DeploymentSettings &d = Deployment();
    const qint64 windowMs = DeploymentSettings::toMillis(d.lowSpeedTime);
    // Time spent waiting for the rate limit is not slowness.
    const qint64 now = attemptMs();
    mSpeedSamples.push_back({now, mAttemptBytes});
    // The oldest sample kept is the newest one at least a window old: the rate spans a whole window.
    while (mSpeedSamples.size() > 2 && now - mSpeedSamples[1].ms >= windowMs)
        mSpeedSamples.pop_front();
    const SpeedSample &first = mSpeedSamples.front();
    const qint64 span = now - first.ms;
    if (span < windowMs || span <= 0)
        return;
    const double rate = double(mAttemptBytes - first.bytes) * 1000.0 / double(span);
    if (rate >= double(d.lowSpeedLimit))
        return;
    const QString url = mConnection->url().toString();
    keepOrRestartFile();
    connectionFailed(QStringLiteral("slower than %1 bytes/s for %2 s").arg(d.lowSpeedLimit).arg(d.lowSpeedTime), url,
                     DownloadFailure::TooSlow);
}

void Downloader::connectionFailed(const QString &description, const QString &failingURL, DownloadFailure cause)
{
    dropConnection();
    noteFailure(cause, description);
    Log("Connection failed! Error - %s %s (cause: %s)", qUtf8Printable(description), qUtf8Printable(failingURL),
        qUtf8Printable(DownloadFailureText(cause)));
    downloadFailed();
}

void Downloader::noteFailure(DownloadFailure cause, const QString &detail, int httpStatus)
{
    // Where the attempt went stays: the sentence names it.
    mLastFailure.cause = cause;
    mLastFailure.httpStatus = httpStatus;
    mLastFailure.detail = detail;
    mLastFailure.reason.clear();
    mLastFailure.credentialKey.clear();
}

void Downloader::downloadFailed()
{
    ++mTries;
    dropConnection();
    mRetryTimer->stop();
    if (mOptions.singleAttempt) {
        // The caller has another source: no pause and no alert.
        Log("Downloader %s failed: %s", qUtf8Printable(mFileName), qUtf8Printable(failureReason()));
        endCurrent();
        failToDelegate();
        return;
    }
    qint64 pause = DeploymentSettings::toMillis(Deployment().retryPause);
    bool again = mTries <= kMaxRetries;
    if (mLastFailure.cause == DownloadFailure::ConnectionRefused) {
        // Every address refused at once: nothing listens there. A server being restarted is back within
        // seconds, one that is down stays down far longer than six pauses; the next run asks again.
        const QString origin = OriginOf(mRequestURL);
        QMutexLocker lock(&sChallengedMutex);
        pause /= kRefusedPauseDivisor;
        again = again && ++mRefusedInARow < kMaxRefusedAttempts && !sRefusingOrigins.contains(origin);
        if (!again)
            sRefusingOrigins.insert(origin);
    } else {
        mRefusedInARow = 0;
    }
    if (again && (sRunDeadlineMs < 0 || ClockNowMs() + pause < sRunDeadlineMs)) {
        Log("Downloader %s attempt %u failed: %s; next attempt in %s s", qUtf8Printable(mFileName), unsigned(mTries),
            qUtf8Printable(failureReason()), qUtf8Printable(QString::number(double(pause) / 1000.0)));
        mRetryTimer->start(int(pause));
        return;
    }
    if (again) {
        Log("Downloader %s: no time left for another attempt after %s", qUtf8Printable(mFileName),
            qUtf8Printable(failureReason()));
        endCurrent();
        failToDelegate();
        return;
    }
    Log("Downloader %s failed after %u attempts: %s", qUtf8Printable(mFileName), unsigned(mTries),
        qUtf8Printable(failureReason()));
    cancel();
    failToDelegate();
    alert(tr("Download failed even after retries, try again later"));
}

void Downloader::retry()
{
    mRedirects = 0;
    mResumeFrom = canResume() ? mCurrentLength : 0;
    if (mResumeFrom > 0)
        Log("Downloader resuming %s at byte %llu of %llu", qUtf8Printable(mFileName),
            static_cast<unsigned long long>(mResumeFrom), static_cast<unsigned long long>(mEntityLength));
    if (!startConnection(mRequestURL, false)) {
        Log("Error creating NSURLConnection for %s", qUtf8Printable(mURLString));
        noteFailure(DownloadFailure::BadURL);
        failToDelegate();
        return;
    }
    if (mDelegate)
        mDelegate->downloadStarted(mRef);
}

void Downloader::finishLoading()
{
    LogAt(LOG_DEBUG, "connectionDidFinishLoading");
    mCurrentLength = mExpectedLength;
    const uint64_t generation = mGeneration;
    // The lengths the last block told are not told again.
    if (mReported != std::pair(mExpectedLength, mCurrentLength))
        reportData();
    if (generation != mGeneration)
        return;
    // A request sent ahead stays for the download that follows.
    endCurrent();
    if (mRecordKept) {
        PartialFileRep::remove(mTempPath);
        mRecordKept = false;
    }
    // A file continued from an earlier run's part is handed to the shared group as a new one would be.
    if (mResumed && helperMgr && !helperMgr->permitAccessToPath(mTempPath)) {
        Log("Error copying temp file to target file %s: its access cannot be set", qUtf8Printable(mTempPath));
        noteFailure(DownloadFailure::FileError, QStringLiteral("the access of %1 cannot be set").arg(mTempPath));
        failToDelegate();
        return;
    }
    if (!mTargetPath.isNull()) {
        const QString targetDir = mTargetPath.left(mTargetPath.lastIndexOf(QLatin1Char('/')));
        // A directory this process has made is not looked at first: a rename that finds it gone makes it again.
        const bool known = helperMgr && helperMgr->knowsDirectory(targetDir);
        if (!known)
            helperMgr ? helperMgr->createDirectory(targetDir) : QDir().mkpath(targetDir);
        LogAt(LOG_INFO, "copy temp %s to target %s", qUtf8Printable(mTempPath), qUtf8Printable(mTargetPath));
        // Renaming replaces the target in one step and keeps the group and mode the helper gave the
        // temporary file; across file systems the file is copied and the temporary one removed.
        const QByteArray tempName = QFile::encodeName(mTempPath), targetName = QFile::encodeName(mTargetPath);
        int renamed = std::rename(tempName.constData(), targetName.constData());
        if (renamed != 0 && errno == ENOENT && known) {
            helperMgr->forgetDirectory(targetDir);
            helperMgr->createDirectory(targetDir);
            renamed = std::rename(tempName.constData(), targetName.constData());
        }
        if (renamed != 0) {
            const int renameError = errno;
            if (renameError != EXDEV) {
                Log("Error copying temp file to target file %s", std::strerror(renameError));
                noteFailure(DownloadFailureForWriteError(renameError),
                            QStringLiteral("cannot put it at %1: %2").arg(mTargetPath, QString::fromLocal8Bit(std::strerror(renameError))));
                failToDelegate();
                return;
            }
            QFile::remove(mTargetPath);
            QFile temp(mTempPath);
            errno = 0;
            if (!temp.copy(mTargetPath)) {
                const int copyError = errno;
                Log("Error copying temp file to target file %s", qUtf8Printable(temp.errorString()));
                noteFailure(DownloadFailureForWriteError(copyError),
                            QStringLiteral("cannot copy it to %1: %2").arg(mTargetPath, temp.errorString()));
                failToDelegate();
                return;
            }
            if (!QFile::remove(mTempPath)) {
                Log("Error removing file %s error %s userInfo %s", qUtf8Printable(mTempPath),
                    qUtf8Printable(temp.errorString()), qUtf8Printable(mTempPath));
                noteFailure(DownloadFailure::FileError, temp.errorString());
                failToDelegate();
                return;
            }
        }
    }
    if (mDelegate)
        mDelegate->downloadComplete(mRef);
}

void Downloader::cancel()
{
    dropAhead();
    endCurrent();
}

void Downloader::endCurrent()
{
    LogAt(LOG_DEBUG, "Downloader cancel");
    dropConnection();
    mRetryTimer->stop();
    mDeadlineTimer->stop();
    if (mFileHandle) {
        mFileHandle->close();
        mFileHandle.reset();
    }
}

void Downloader::failToDelegate()
{
    if (mDelegate)
        mDelegate->downloadFailed(mRef);
}

DownloadFile::~DownloadFile() { close(); }

bool DownloadFile::write(const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(mFd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            mError = n < 0 ? errno : ENOSPC;
            errno = mError;
            return false;
        }
        data += n;
        length -= size_t(n);
        mSize += uint64_t(n);
    }
    return true;
}

bool DownloadFile::resize(uint64_t length)
{
    if (length == mSize)
        return true;
    if (::ftruncate(mFd, off_t(length)) != 0 || ::lseek(mFd, off_t(length), SEEK_SET) < 0) {
        mError = errno;
        return false;
    }
    mSize = length;
    return true;
}

void DownloadFile::close()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

QString DownloadFile::errorString() const { return QString::fromLocal8Bit(std::strerror(mError)); }

void ShowDownloadFailedAlert(const QString &info)
{
    ShowAlert(AlertStyle::Critical, QCoreApplication::translate("General", "Download failed"), info,
              QCoreApplication::translate("General", "OK"));
}

void Downloader::alert(const QString &info, bool withReason)
{
    // The alert's text first, then the cause of the last attempt under it.
    const QString reason = withReason ? failureReason() : QString();
    const QString text = reason.isEmpty() ? info : info + QLatin1Char('\n') + reason;
    ShowDownloadFailedAlert(text);
}

bool Downloader::isMediaServerOrigin(const QString &origin) const
{
    if (!distributor)
        return false;
    // The whole origin counts: another port of the host may be another program, and a plain-text scheme
    // would carry the credential in the clear. Parsed again only when the address changes.
    if (distributor->mediaServerURL() != mMediaServerText) {
        mMediaServerText = distributor->mediaServerURL();
        const QUrl media(mMediaServerText);
        mMediaServerOrigin = media.host().isEmpty() ? QString() : OriginOf(media);
    }
    return !mMediaServerOrigin.isEmpty() && origin == mMediaServerOrigin;
}

#include "moc_Downloader.cpp"
