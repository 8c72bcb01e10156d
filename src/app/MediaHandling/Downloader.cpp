/*
 * Fetches one file at a time over HTTP into a temporary file, checks its size and digest, and
 * moves it to its target. download() sets up the state and calls startConnection(); the reply's
 * signals lead through metaDataChanged() and readBody() to finished(), which ends in
 * finishLoading() or downloadFailed(). A failed attempt is repeated by retry() after a pause,
 * asking for the missing rest when the kept bytes allow it. Each dropped connection raises
 * mGeneration, so code that has called the delegate can tell whether its transfer is still the
 * current one. Challenge, credential and send-ahead knowledge is shared by the process under one
 * mutex.
 */
#include "Downloader.h"

#include "Alert.h"
#include "Clock.h"
#include "App.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Hash.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "PartialFileRep.h"
#include "RateBucket.h"
#include "Platform.h"
#include "SystemConfig.h"
#include "XMLFile.h"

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
#include <sys/stat.h>
#include <unistd.h>

// Set by a Downloader constructed with processWide and cleared when that object is destroyed; null
// otherwise.
Downloader *downloader = nullptr;

// A file without a listed size may be as large as the XML loader accepts; if the two bounds
// drifted apart, a download could succeed and then be refused on loading, or the reverse.
static_assert(Downloader::kMaxUnlistedSize == uint64_t(XMLFile::kMaxFileSize), "the loader's bound");

namespace {
// '%' is in the list because the text is unescaped first: a percent sign still there is a literal
// one. '/' and ':' are absent, so the scheme, the port and the path separators survive.
const char kAlsoEscaped[] = " <>#%{}|\\^~[]`;?@&$";

bool NeedsEscape(unsigned char c)
{
    // Controls, space, DEL, non-ASCII and '"' are never allowed in a URL; the rest of the list makes
    // query and fragment characters part of the path.
    if (c <= 0x20 || c >= 0x7F || c == '"')
        return true;
    // strchr() would also match the terminating zero, but a zero byte has already been caught by
    // the test for controls.
    return std::strchr(kAlsoEscaped, c) != nullptr;
}

// The scheme, host and port of a URL: what a credential is bound to.
QString OriginOf(const QUrl &url)
{
    // The scheme and host are lowered and a missing port is filled in, so that an https address
    // without a port and one with port 443 give the same key.
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// Shared by all Downloaders of the process, which may run at once.
QMutex sChallengedMutex;
// Origins that have asked for the Basic credential; requests to them carry it from the start.
QSet<QString> sChallengedOrigins;

// Called before the request is repeated with the credential, so that the downloads after this one
// need no challenge of their own.
void RememberChallenge(const QUrl &url)
{
    QMutexLocker lock(&sChallengedMutex);
    sChallengedOrigins.insert(OriginOf(url));
}

// Servers that left a request sent ahead unanswered (some proxies answer only the first of two): they get
// one request at a time for the rest of the process.
QSet<QString> sNoAheadOrigins;

// Uses the same mutex as the other two containers; none of these helpers calls another while
// holding it, since it is not recursive.
void RememberNoAhead(const QUrl &url)
{
    QMutexLocker lock(&sChallengedMutex);
    sNoAheadOrigins.insert(OriginOf(url));
}

// Credentials of origins other than the media server's, by origin; values are "Basic ..." header values.
QHash<QString, QByteArray> sOriginCredentials;

// Returns a copy made under the lock, empty when the origin has no credential of its own.
QByteArray OriginCredential(const QUrl &url)
{
    QMutexLocker lock(&sChallengedMutex);
    return sOriginCredentials.value(OriginOf(url));
}

// Asked before a request is sent ahead, and again on a time-out so that the origin is logged and
// stored once.
bool RefusesAhead(const QUrl &url)
{
    QMutexLocker lock(&sChallengedMutex);
    return sNoAheadOrigins.contains(OriginOf(url));
}

// For log lines: tells a null string from an empty one, which stays empty.
QString OrNull(const QString &text) { return text.isNull() ? QStringLiteral("(null)") : text; }

// Other 3xx answers, such as 304, are not followed and end up as an HTTP status failure.
bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A 401 that asks for another scheme only, such as Digest, is no challenge here and counts as a
// refused request.
bool IsBasicChallenge(HttpReply *reply)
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
    // At least one character is required before the dash, between dash and slash, and after the
    // slash; a missing separator has index -1 and fails too.
    if (dash <= 0 || slash <= dash + 1 || slash + 1 >= range.size())
        return false;
    auto number = [](const QByteArray &digits, uint64_t *out) {
        // The largest number of 19 digits is below 2^64, so the conversion cannot overflow.
        if (digits.isEmpty() || digits.size() > 19)
            return false;
        for (char c : digits)
            if (c < '0' || c > '9')
                return false;
        *out = digits.toULongLong();
        return true;
    };
    // The last byte's position is inclusive, hence it must be below the total, not equal to it.
    return number(range.left(dash), first) && number(range.mid(dash + 1, slash - dash - 1), last)
           && number(range.mid(slash + 1), total) && *first <= *last && *last < *total;
}

// A header value that may go back in If-Range: printable, bounded.
bool UsableValidator(const QByteArray &v)
{
    // A missing header arrives here as an empty value and is refused, which leaves the file
    // without a validator.
    if (v.isEmpty() || v.size() > 512)
        return false;
    // A line break in the value would end the header line of the request it is put into.
    for (char ch : v)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            return false;
    return true;
}

// Decodes every valid "%XX"; a "%" that starts no valid escape stays as it is.
QByteArray WithoutEscapes(const QByteArray &text)
{
    // One pass only, so that the result of an escape is not decoded again: "%2520" becomes "%20",
    // not a space.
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
        // Both digits must lie inside the text; a "%4" at the very end is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own step then passes the percent sign.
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
    // There is no default label, so that compilers which check enumerations can warn when a new
    // cause has no text. Only HttpStatus uses the second argument.
    switch (cause) {
    case DownloadFailure::None: return QString();
    case DownloadFailure::BadFileName: return QStringLiteral("bad file name");
    case DownloadFailure::FileError: return QStringLiteral("file error");
    case DownloadFailure::BadURL: return QStringLiteral("unusable address");
    case DownloadFailure::HostNotFound: return QStringLiteral("host not found");
    case DownloadFailure::ConnectionRefused: return QStringLiteral("connection refused");
    case DownloadFailure::TimedOut: return QStringLiteral("time-out");
    case DownloadFailure::TooSlow: return QStringLiteral("too slow");
    case DownloadFailure::ConnectionLost: return QStringLiteral("connection lost");
    case DownloadFailure::HttpStatus: return QStringLiteral("HTTP status %1").arg(httpStatus);
    case DownloadFailure::Denied: return QStringLiteral("denied");
    case DownloadFailure::DiskFull: return QStringLiteral("disk full");
    case DownloadFailure::SizeMismatch: return QStringLiteral("size mismatch");
    case DownloadFailure::DigestMismatch: return QStringLiteral("digest mismatch");
    case DownloadFailure::BadResponse: return QStringLiteral("bad response");
    case DownloadFailure::NetworkError: return QStringLiteral("network error");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

// A lost connection or a slow transfer does not count, because the server had been reached.
// TimedOut does, although headTimedOut() also reports it for silence in the middle of a body.
bool IsUnreachableFailure(DownloadFailure cause)
{
    return cause == DownloadFailure::HostNotFound || cause == DownloadFailure::ConnectionRefused ||
           cause == DownloadFailure::TimedOut;
}

// Translates the HTTP client's errors into the causes kept in mLastFailure. finished() overrides
// the result with SizeMismatch when the body stopped short of its stated length.
DownloadFailure DownloadFailureForHttpError(HttpReply::Error error)
{
    switch (error) {
    case HttpReply::Error::None: return DownloadFailure::None;
    case HttpReply::Error::HostNotFound: return DownloadFailure::HostNotFound;
    case HttpReply::Error::ConnectionRefused: return DownloadFailure::ConnectionRefused;
    case HttpReply::Error::TimedOut: return DownloadFailure::TimedOut;
    case HttpReply::Error::RemoteClosed: return DownloadFailure::ConnectionLost;
    case HttpReply::Error::BadResponse:
    case HttpReply::Error::HeadTooLarge: return DownloadFailure::BadResponse;
    case HttpReply::Error::Tls:
    case HttpReply::Error::Other: return DownloadFailure::NetworkError;
    }
    return DownloadFailure::NetworkError;
}

// An exhausted quota counts as a full disk. An error number of 0, when the failed call left none,
// gives the general FileError.
DownloadFailure DownloadFailureForWriteError(int error)
{
    return error == ENOSPC || error == EDQUOT ? DownloadFailure::DiskFull : DownloadFailure::FileError;
}

// Unescaping first makes raw and already escaped input end up alike: "a b" and "a%20b" both give
// "a%20b", while a lone "%" becomes "%25". The result also identifies the file in a partial-file
// record, so a change of the escaping makes existing records fail to match.
QByteArray EscapedURLString(const QString &urlString)
{
    const QByteArray plain = WithoutEscapes(urlString.toUtf8());
    QByteArray out;
    // A quarter more is only a guess at the escapes; the array grows if it is too small.
    out.reserve(plain.size() + plain.size() / 4);
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : plain) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            // Works on UTF-8 bytes, so a non-ASCII letter takes several escapes: the bytes C3 A9
            // become "%C3%A9".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// The timers and the HTTP client are children of this object and are deleted with it. No request
// is made before download().
Downloader::Downloader(bool processWide)
    : mRetryTimer(new Timer(this)), mClient(new HttpClient(this)), mHeadTimer(new Timer(this)),
      mSpeedTimer(new Timer(this))
{
    // Other instances leave the global pointer alone, so several can exist beside the process-wide
    // one.
    if (processWide)
        downloader = this;
    const DeploymentSettings &d = Deployment();
    // The header value is built once here; credentialFor() hands it out for the media server's
    // origin only.
    mCredential = "Basic " + (d.mediaServerUser + QLatin1Char(':') + d.mediaServerPassword).toUtf8().toBase64();
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &Timer::timeout, this, &Downloader::retry);
    mHeadTimer->setSingleShot(true);
    connect(mHeadTimer, &Timer::timeout, this, &Downloader::headTimedOut);
    connect(mSpeedTimer, &Timer::timeout, this, &Downloader::checkSpeed);
    // Allocated once and reused by readBody(), whose single reads are therefore at most this long.
    mBlock.resize(kReadBlockSize);
    // Challenges are answered here, by repeating the request with the credential (see receiveChallenge).
}

// Ends both requests first. The rate bucket must then forget this object, because a callback
// waiting there holds a pointer to it.
Downloader::~Downloader()
{
    dropAhead();
    dropConnection();
    RateBucket::shared().forget(this);
    mCredential.fill('\0');
    if (downloader == this)
        downloader = nullptr;
}

// True once the origin has answered with a Basic challenge that this process had a credential for.
bool Downloader::hasChallenged(const QUrl &url)
{
    QMutexLocker lock(&sChallengedMutex);
    return sChallengedOrigins.contains(OriginOf(url));
}

// Afterwards the first request to an origin goes out without the credential until the server asks
// again.
void Downloader::forgetChallengedOrigins()
{
    QMutexLocker lock(&sChallengedMutex);
    sChallengedOrigins.clear();
}

// Replaces the origin's credential; an empty user name, or an address without a host, only removes
// what was there. The path of the address plays no part.
void Downloader::setOriginCredential(const QUrl &origin, const QString &user, const QString &password)
{
    QMutexLocker lock(&sChallengedMutex);
    const QString key = OriginOf(origin);
    auto it = sOriginCredentials.find(key);
    if (it != sOriginCredentials.end()) {
        // Overwrites the stored header value before its entry goes away.
        it->fill('\0');
        sOriginCredentials.erase(it);
    }
    if (!user.isEmpty() && !origin.host().isEmpty())
        sOriginCredentials.insert(key, "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
}

// An origin's own credential wins over the media server's. An empty result means that no
// Authorization header is sent and that a challenge is treated as an ordinary HTTP failure.
QByteArray Downloader::credentialFor(const QUrl &url) const
{
    QByteArray own = OriginCredential(url);
    if (!own.isEmpty())
        return own;
    return isMediaServerHost(url) ? mCredential : QByteArray();
}

// True during the pause between two attempts, when there is no connection but the download is not
// over.
bool Downloader::isWaiting() const { return mRetryTimer->isActive(); }

// Starts a download and returns; the outcome comes through the delegate with ref. A bad name, a
// missing temporary directory, an unusable address or a file that cannot be created is reported
// through downloadFailed() before this call returns. A request sent ahead is not dropped here,
// because startConnection() may use it.
void Downloader::download(const QString &urlString, const QString &fileName, const QString &path,
                          DownloaderDelegate *delegate, uint64_t ref, int64_t listedSize,
                          const DownloadOptions &options)
{
    // A download still running belongs to an owner that did not wait for its end: drop it quietly.
    dropConnection();
    mRetryTimer->stop();
    mFileHandle.reset();

    // Everything that belongs to one file is reset here. retry() resets less: the counts of tries
    // and refused credentials run on through all attempts at the file.
    mTries = 0;
    mLastFailure = DownloadFailureInfo();
    mValidator.clear();
    mValidatorIsETag = false;
    mEntityLength = -1;
    mResumeFrom = 0;
    mRecordKept = false;
    mRefusals = 0;
    mRedirects = 0;
    mRef = ref;
    // Any negative size means that the list names none, and then unlistedLimit() bounds the body.
    mListedSize = listedSize < 0 ? kUnlisted : listedSize;
    mOptions = options;
    mDelegate = delegate;
    mURLString = urlString;
    mFileName = fileName;
    mTempPath.clear();
    mTargetPath.clear();
    // The name is appended to two directories below, so it is checked before either path is built.
    if (!IsSinglePathComponent(fileName)) {
        Log("Downloader refusing file name %s", qUtf8Printable(OrNull(fileName)));
        noteFailure(DownloadFailure::BadFileName);
        failToDelegate();
        return;
    }

    const QString tempDir = systemConfig ? systemConfig->tempFilesDir() : QString();
    mTempPath = tempDir.isEmpty() ? QString() : tempDir + QLatin1Char('/') + fileName;
    // A null target leaves the finished file in the temporary directory; finishLoading() tests for
    // it.
    mTargetPath = path.isEmpty() ? QString() : path + QLatin1Char('/') + fileName;
    mCurrentLength = 0;
    // Stands until a partial file or the server's answer gives the real length.
    mExpectedLength = 1;
    Log("download %s file %s path %s", qUtf8Printable(urlString), qUtf8Printable(fileName),
        qUtf8Printable(OrNull(path.isEmpty() ? QString() : path)));

    if (mTempPath.isEmpty()) {
        // Without a library there is no temporary directory to write into.
        Log("Error creating file %s", qUtf8Printable(OrNull(mTempPath)));
        noteFailure(DownloadFailure::FileError, QStringLiteral("no library"));
        failToDelegate();
        return;
    }
    // Needed before openPartialFile(), which compares it with the address in the record.
    mEscapedURL = EscapedURLString(urlString);
    // A record's own name never gets a record.
    mMayKeepRecord = !fileName.endsWith(QLatin1String(PartialFileRep::kSuffix));
    // A partial file decides the request (it asks for the rest); a new temporary file is made while the
    // request is on its way, so that the server's answer and the file's creation overlap.
    const bool resuming = openPartialFile();
    // Kept for the retries, which start from this address again even if an attempt was redirected.
    mRequestURL = QUrl::fromEncoded(mEscapedURL, QUrl::StrictMode);
    // Comes after openPartialFile(), because the request headers depend on mResumeFrom and
    // mValidator set there.
    if (!startConnection(mRequestURL, false)) {
        Log("Error creating NSURLConnection for %s", qUtf8Printable(urlString));
        noteFailure(DownloadFailure::BadURL);
        mFileHandle.reset();
        failToDelegate();
        return;
    }
    if (!resuming) {
        // The old file and its record go together; a record left behind would describe bytes that
        // the new file does not have.
        QFile::remove(mTempPath);
        if (mMayKeepRecord)
            PartialFileRep::remove(mTempPath);
        // Without a helper the open below creates the file.
        if (helperMgr)
            helperMgr->createFile(mTempPath);
        mFileHandle = std::make_unique<QFile>(mTempPath);
        // Not truncated on opening: the helper has just made it empty, and ext4 writes back a file that was
        // truncated when it is closed, a disk write started for every file.
        if (!mFileHandle->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
            || (mFileHandle->size() > 0 && !mFileHandle->resize(0))) {
            Log("Error creating file %s", qUtf8Printable(mTempPath));
            noteFailure(DownloadFailure::FileError, mFileHandle->errorString());
            mFileHandle.reset();
            dropConnection();
            failToDelegate();
            return;
        }
    }
    // Also called by retry(), so a delegate can be told more than once that the same file has
    // started.
    if (mDelegate)
        mDelegate->downloadStarted(mRef);
}

// withCredential goes in as a wish and comes out as what was done: cleared when there is no
// credential for the address, set when the origin is known to ask for one. Both startConnection()
// and sendAhead() build their headers here, which is what makes them comparable.
HttpHeaders Downloader::requestHeaders(const QUrl &url, bool *withCredential, uint64_t resumeFrom) const
{
    // The body is the file's bytes as stored, so that its size can be held against the stated and listed ones.
    HttpHeaders headers{{"Accept-Encoding", "identity"}};
    // A media server that has asked once gets the credential from the start: one request per file.
    const QByteArray credential = credentialFor(url);
    if (credential.isEmpty())
        *withCredential = false;
    else if (!*withCredential && hasChallenged(url))
        *withCredential = true;
    if (*withCredential)
        headers.append({"Authorization", credential});
    // Range asks for all bytes from resumeFrom on, "bytes=1000-" for 1000. If-Range makes a server
    // whose file has changed send the whole of it with status 200, so old and new bytes are not
    // mixed.
    if (resumeFrom > 0) {
        headers.append({"Range", "bytes=" + QByteArray::number(qulonglong(resumeFrom)) + '-'});
        headers.append({"If-Range", mValidator});
    }
    return headers;
}

// Makes the request and installs it as the current one. The caller has dropped the previous
// connection before. Returns false for an address that is not http or https or has no host, or
// when the client gives no reply; reporting that is left to the caller.
bool Downloader::startConnection(const QUrl &url, bool withCredential)
{
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    const HttpHeaders headers = requestHeaders(url, &withCredential, mResumeFrom);
    // requestHeaders() may have changed the flag; receiveChallenge() needs to know what was really
    // sent.
    mCredentialSent = withCredential;
    mReplyState = ReplyState::Waiting;
    mStatedLength = -1;
    HttpReply *reply = nullptr;
    // The request sent ahead serves only if address and headers are both equal. One for a whole
    // file therefore never stands in for a resumed one, which has a Range header, nor one without
    // the credential for one with it.
    if (mAhead && mAheadURL == url && mAheadHeaders == headers) {
        std::swap(reply, mAhead);
        mAheadHeaders.clear();
    }
    // Remembered so that headTimedOut() can blame the sending ahead when no answer comes.
    mFromAhead = reply != nullptr;
    // Does nothing if the request was just taken over; one that did not match is of no more use.
    dropAhead();
    if (!reply)
        reply = mClient->get(url, headers);
    if (!reply)
        return false;
    // The bounded buffer is what makes the rate limit work: when readBody() stops reading, the
    // buffer fills and the sender has to wait.
    reply->setReadBufferSize(ReadBufferSizeFor(Deployment().maxRate));
    mConnection = reply;
    startWatching();
    // Each handler gets its own reply and compares it with mConnection, so a late signal from an
    // earlier one is ignored.
    connect(reply, &HttpReply::metaDataChanged, this, [this, reply] { metaDataChanged(reply); });
    connect(reply, &HttpReply::readyRead, this, [this, reply] { readBody(reply); });
    connect(reply, &HttpReply::finished, this, [this, reply] { finished(reply); });
    // A request sent ahead tells what has come for it from now on.
    reply->claim();
    return true;
}

// Sends the request for the next file behind the running one on its connection, to save a round
// trip. It is a hint only: when nothing can be sent it returns silently, and the later download
// makes its own request. At most one such request exists at a time.
void Downloader::sendAhead(const QString &urlString)
{
    dropAhead();
    // There is no running request to queue behind.
    if (!mConnection)
        return;
    const QUrl url = QUrl::fromEncoded(EscapedURLString(urlString), QUrl::StrictMode);
    if (RefusesAhead(url))
        return;
    // The request the download will make for the whole file.
    bool withCredential = false;
    HttpHeaders headers = requestHeaders(url, &withCredential, 0);
    HttpReply *reply = mClient->getBehind(mConnection, url, headers);
    if (!reply)
        return;
    reply->setReadBufferSize(ReadBufferSizeFor(Deployment().maxRate));
    mAhead = reply;
    mAheadURL = url;
    mAheadHeaders = std::move(headers);
}

// Ends a request that no download has taken over. Does nothing when there is none.
void Downloader::dropAhead()
{
    if (!mAhead)
        return;
    Log("Downloader drops the request sent ahead for %s", mAheadURL.toEncoded().constData());
    HttpReply *reply = mAhead;
    mAhead = nullptr;
    mAheadHeaders.clear();
    reply->abort();
    reply->deleteLater();
}

// One burst of the rate limit, kept between 16 KiB and the read block: a burst of 4 KiB still
// gives 16384 bytes. A rate of 0 means no limit and gives the whole block.
qint64 Downloader::ReadBufferSizeFor(uint64_t rate)
{
    if (rate == 0)
        return kReadBlockSize;
    // The minimum is taken unsigned, before the conversion, so a huge burst cannot turn negative.
    // std::clamp needs kReadBlockSize to be at least 16 KiB.
    return std::clamp<qint64>(qint64(std::min<uint64_t>(RateBucket::BurstFor(rate), uint64_t(kReadBlockSize))), 16 * 1024,
                              kReadBlockSize);
}

// Ends the current request without telling the delegate. May be called with no connection, and
// twice in a row.
void Downloader::dropConnection()
{
    // Raised even without a connection, so that a loop or rate callback started earlier stops in
    // every case.
    ++mGeneration;
    stopWatching();
    // Zero or more means that a callback waits in the rate bucket; it is withdrawn together with
    // the connection it would read from.
    if (mThrottledSince >= 0) {
        RateBucket::shared().forget(this);
        mThrottledSince = -1;
    }
    if (!mConnection)
        return;
    HttpReply *reply = mConnection;
    mConnection = nullptr;
    // Disconnected before the abort, so that signals caused by the abort do not come back into
    // this object.
    reply->disconnect(this);
    // A reply read to its end has left its connection open for the next request; any other closes it.
    reply->abort();
    // Not deleted at once, because this often runs inside one of the reply's own signals.
    reply->deleteLater();
}

// Sorts the answer by its head. A 2xx goes on to receiveResponse() at once; challenges, redirects
// and refusals wait for finished().
void Downloader::metaDataChanged(HttpReply *reply)
{
    // Lets one head per reply through; after that the state is no longer Waiting.
    if (reply != mConnection || mReplyState != ReplyState::Waiting)
        return;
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
    // A redirect without a Location gives nowhere to go and falls through to the refusals.
    if (IsRedirect(status) && reply->hasHeader("Location")) {
        mReplyState = ReplyState::Redirect;
        return;
    }
    if (status / 100 != 2) {
        mReplyState = ReplyState::Refused;
        return;
    }
    mReplyState = ReplyState::Body;
    receiveResponse(reply);
}

// Repeats the request with the credential. For an origin not yet known to ask, the first 401
// answers a request without the credential and is not counted; the third 401 to a request that had
// it gives up as Denied, with no further retries.
void Downloader::receiveChallenge(HttpReply *reply)
{
    if (mCredentialSent)
        ++mRefusals;
    if (mRefusals >= 3) {
        Log("didReceiveAuthenticationChallenge previousFailureCount %ld", static_cast<long>(mRefusals));
        noteFailure(DownloadFailure::Denied);
        dropConnection();
        mRetryTimer->stop();
        // Also drops the request sent ahead and closes the file, before the delegate hears of the
        // failure.
        cancel();
        failToDelegate();
        if (!mOptions.singleAttempt)
            alert(QStringLiteral("Connection to media server was denied"));
        return;
    }
    if (credentialFor(reply->url()).isEmpty()) {
        // Another host gets no credential; its answer counts like any other.
        receiveResponse(reply);
        return;
    }
    Log("didReceiveAuthenticationChallenge");
    // Copied before the reply is dropped.
    const QUrl url = reply->url();
    RememberChallenge(url);
    dropConnection();
    // mResumeFrom is unchanged, so a resumed download asks for the same rest again. The repetition
    // is not counted as a try.
    if (!startConnection(url, true))
        connectionFailed(QStringLiteral("cannot repeat the request"), url.toString(), DownloadFailure::BadURL);
}

// Follows a redirect within the same attempt; it uses up no try.
void Downloader::redirect(HttpReply *reply, const QUrl &target)
{
    const QString from = reply->url().toString();
    // Twenty redirects are followed and the twenty-first ends the attempt, which stops a loop
    // between two addresses. retry() starts the count again.
    if (++mRedirects > 20) {
        restartFile();
        connectionFailed(QStringLiteral("too many redirects"), from, DownloadFailure::BadResponse);
        return;
    }
    dropConnection();
    // A new location never inherits the credential: it is offered again only when the media server asks.
    if (!startConnection(target, false)) {
        restartFile();
        connectionFailed(QStringLiteral("unsupported redirect"), target.toString(), DownloadFailure::BadURL);
    }
}

// Puts the file back to zero bytes. canResume() is false afterwards even if the validator is still
// set, because mCurrentLength is 0.
void Downloader::restartFile()
{
    mCurrentLength = 0;
    // The record goes before the bytes do, so that it does not describe a file that has been
    // emptied.
    if (mRecordKept) {
        PartialFileRep::remove(mTempPath);
        mRecordKept = false;
    }
    // An empty file stays untouched: truncating it would have ext4 write it back when it is closed.
    if (!mFileHandle || mFileHandle->size() == 0)
        return;
    mFileHandle->resize(0);
    mFileHandle->seek(0);
}

// Needs an open file, a validator to prove that the server's file is unchanged, and a known whole
// length. A file that already has all its bytes is excluded, since a range from its end would ask
// for nothing.
bool Downloader::canResume() const
{
    return mFileHandle && !mValidator.isEmpty() && mEntityLength > 0 && mCurrentLength > 0
           && mCurrentLength < uint64_t(mEntityLength);
}

// Called when an attempt ends early, before downloadFailed(): the bytes stay only if retry() can
// ask for the rest.
void Downloader::keepOrRestartFile()
{
    if (!canResume())
        restartFile();
}

// Takes up a temporary file left by an earlier run. All checks come before the first member is
// changed, so after false the caller can start afresh with the state it had.
bool Downloader::openPartialFile()
{
    PartialFileRep record;
    if (!mMayKeepRecord || !PartialFileRep::load(mTempPath, &record) || record.url != mEscapedURL)
        return false;
    // The bounds hold for the whole file.
    if ((mListedSize >= 0 && record.length != uint64_t(mListedSize)) || (mListedSize < 0 && record.length > unlistedLimit()))
        return false;
    // Opened without following a symbolic link, and examined through the descriptor, so that the
    // file checked is the file written to.
    const int fd = ::open(QFile::encodeName(mTempPath).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The kept part must be worth a resume and shorter than the whole: for a record of 5000 bytes
    // a file of 5000 or more is not taken up.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < PartialFileRep::kMinKeptSize
        || uint64_t(st.st_size) >= record.length) {
        ::close(fd);
        return false;
    }
    auto file = std::make_unique<QFile>(mTempPath);
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // readBody() takes the length from the file's position, which must therefore be the end of the
    // kept bytes.
    if (!file->seek(st.st_size))
        return false;
    mFileHandle = std::move(file);
    mValidator = record.validator;
    mValidatorIsETag = record.validatorIsETag;
    mEntityLength = int64_t(record.length);
    mCurrentLength = uint64_t(st.st_size);
    mExpectedLength = record.length;
    // A value above 0 is what makes the next request ask for a range.
    mResumeFrom = mCurrentLength;
    // The record is already on disk, so keepRecord() need not write it again.
    mRecordKept = true;
    Log("Downloader resuming %s at byte %llu of %llu", qUtf8Printable(mFileName),
        static_cast<unsigned long long>(mResumeFrom), static_cast<unsigned long long>(record.length));
    return true;
}

// Returns why a 206 cannot be appended, or an empty string if it can. With 1000 of 5000 bytes kept
// it must say "bytes 1000-4999/5000", and a Content-Length, if there is one, must be 4000.
QString Downloader::resumeRefusal(HttpReply *reply) const
{
    uint64_t first = 0, last = 0, total = 0;
    if (!ParseContentRange(reply->header("Content-Range"), &first, &last, &total))
        return QStringLiteral("no usable Content-Range");
    if (first != mResumeFrom)
        return QStringLiteral("the part starts at byte %1, not %2").arg(first).arg(mResumeFrom);
    // The part must run to the end; a shorter one would leave the file incomplete.
    if (total != uint64_t(mEntityLength) || last + 1 != total)
        return QStringLiteral("the part covers bytes %1-%2 of %3, not the rest of %4").arg(first).arg(last).arg(total).arg(mEntityLength);
    const qint64 length = reply->contentLength();
    if (length >= 0 && length != qint64(total - first))
        return QStringLiteral("its Content-Length %1 is not the rest's %2").arg(length).arg(total - first);
    // Compares the header that If-Range was built from. An answer that leaves it out is accepted.
    const QByteArray now = reply->header(mValidatorIsETag ? "ETag" : "Last-Modified").trimmed();
    if (!now.isEmpty() && now != mValidator)
        return QStringLiteral("the validator changed");
    return QString();
}

// Gives up the kept bytes and asks for the whole file in the same attempt, without using up a try.
// It cannot repeat itself: with mResumeFrom at 0, receiveResponse() skips the checks that lead
// here.
void Downloader::refetchWhole(const QString &why)
{
    Log("Downloader resume of %s refused: %s; fetching it from the start", qUtf8Printable(mFileName), qUtf8Printable(why));
    restartFile();
    mValidator.clear();
    mEntityLength = -1;
    mResumeFrom = 0;
    dropConnection();
    if (!startConnection(mRequestURL, false))
        connectionFailed(QStringLiteral("cannot repeat the request"), mURLString, DownloadFailure::BadURL);
}

// Stores what a later resume needs. Only a 200 with a stated length qualifies, because otherwise
// the length of the whole file is unknown. mStatedLength must be set before the call.
void Downloader::noteValidator(HttpReply *reply, int status)
{
    mValidator.clear();
    mValidatorIsETag = false;
    mEntityLength = status == 200 ? mStatedLength : -1;
    if (mEntityLength < 0)
        return;
    // If-Range takes a strong entity tag only; a weak one leaves the date.
    const QByteArray etag = reply->header("ETag").trimmed();
    // A weak tag begins with W/ and fails the first test. The size test refuses a single quotation
    // mark, which both begins and ends with one.
    if (etag.startsWith('"') && etag.endsWith('"') && etag.size() >= 2 && UsableValidator(etag)) {
        mValidator = etag;
        mValidatorIsETag = true;
        return;
    }
    const QByteArray date = reply->header("Last-Modified").trimmed();
    if (UsableValidator(date))
        mValidator = date;
}

// Writes down what identifies the file on the server, so that a later run can resume it. The
// number of bytes received is left out: openPartialFile() takes it from the file's size.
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

// Decides what the answer means for the file: append, start again, ask for the whole, or fail.
// Called on the head for a 2xx, and from finished() for refusals, whose bodies have been read by
// then.
void Downloader::receiveResponse(HttpReply *reply)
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
            // The whole file's length, not the part's: sizeLimit() and finished() compare it with
            // mCurrentLength, which includes the kept bytes.
            mStatedLength = mEntityLength;
            mExpectedLength = uint64_t(mEntityLength);
            mCurrentLength = mResumeFrom;
            if (mFileHandle) {
                // Cuts the file to exactly the length that the request named, so that the part
                // joins on without gap or overlap.
                mFileHandle->resize(qint64(mResumeFrom));
                mFileHandle->seek(qint64(mResumeFrom));
            }
            Log("didReceiveResponse expectedLength %ld", static_cast<long>(mExpectedLength));
            readBody(reply);
            return;
        }
        // 416 means that the range lies outside the server's file. The whole is asked for instead
        // of counting this as a failure.
        if (status == 416 || (status / 100 == 2 && status != 200)) {
            refetchWhole(QStringLiteral("HTTP status %1").arg(status));
            return;
        }
        if (status == 200)
            Log("Downloader resume of %s refused: the server sends the whole file", qUtf8Printable(mFileName));
        // From here on the answer is handled like one to an ordinary request.
        mResumeFrom = 0;
    }
    // Comes before the status test, so an HTTP error also discards the bytes kept so far and the
    // next attempt starts at 0.
    restartFile();
    if (status / 100 != 2) {
        Log("Download failed, httpResponse.statusCode %ld", static_cast<long>(status));
        noteFailure(DownloadFailure::HttpStatus, QString(), status);
        downloadFailed();
        return;
    }
    mStatedLength = reply->contentLength();
    if (mStatedLength >= 0) {
        const uint64_t stated = static_cast<uint64_t>(mStatedLength);
        // Refused on the head alone, before any of the body is written.
        if (mListedSize >= 0 && stated != static_cast<uint64_t>(mListedSize)) {
            sizeMismatch("Content-Length differs from the listed size", static_cast<uint64_t>(mListedSize), stated);
            return;
        }
        if (mListedSize < 0 && stated > unlistedLimit()) {
            sizeMismatch("Content-Length above the bound", unlistedLimit(), stated);
            return;
        }
        mExpectedLength = stated;
        Log("didReceiveResponse expectedLength %ld", static_cast<long>(mExpectedLength));
        noteValidator(reply, status);
    } else {
        noteValidator(reply, status);
        // Zero tells the delegate that the length is unknown; the body is then bounded by the
        // listed size or by unlistedLimit().
        mExpectedLength = 0;
        const uint64_t generation = mGeneration;
        if (mDelegate)
            mDelegate->dataReceived(mRef);
        // The delegate may have cancelled or started another download, and then this reply is no
        // longer the current one.
        if (generation != mGeneration)
            return;
    }
    // Part of the body may have come along with the head.
    readBody(reply);
}

// Moves what has arrived from the reply into the file, as fast as the rate limit allows. With
// drain set it does not wait for the limit, for a reply that has ended. The delegate is told after
// each block.
void Downloader::readBody(HttpReply *reply, bool drain)
{
    if (reply != mConnection)
        return;
    if (mReplyState != ReplyState::Body || !mFileHandle) {
        // The body of an answer that is not the file is read and dropped, so that the reply can finish.
        if (mReplyState != ReplyState::Waiting) {
            // Dropped bytes still count as activity, so the silence and speed checks do not end an
            // attempt that is making progress.
            mAttemptBytes += uint64_t(std::max<qint64>(0, reply->skip(reply->bytesAvailable())));
            mLastDataMs = attemptMs();
        }
        return;
    }
    const uint64_t generation = mGeneration;
    RateBucket &bucket = RateBucket::shared();
    while (reply->bytesAvailable() > 0) {
        qint64 want = mBlock.size();
        // Asks for no more than has arrived, so that no allowance is taken for bytes that are not
        // there. When nothing is granted, the bucket calls back later and reading goes on from the
        // callback.
        if (bucket.rate() > 0 && !drain) {
            want = qint64(bucket.take(this, uint64_t(std::min(want, reply->bytesAvailable())), [this, generation] {
                if (generation != mGeneration || !mConnection)
                    return;
                // Adds the finished wait to the time that attemptMs() leaves out.
                mThrottledMs += ClockNowMs() - mThrottledSince;
                mThrottledSince = -1;
                readBody(mConnection);
            }));
            if (want == 0) {
                // The reply's bounded buffer fills, and the sender waits for the reader.
                if (mThrottledSince < 0)
                    mThrottledSince = ClockNowMs();
                return;
            }
        }
        qint64 n = reply->read(mBlock.data(), want);
        if (n <= 0)
            break;
        // Charged afterwards, so that drained bytes still count against the shared rate.
        if (drain)
            bucket.charge(uint64_t(n));
        mAttemptBytes += uint64_t(n);
        mLastDataMs = attemptMs();
        const uint64_t limit = sizeLimit();
        // Tested before the write, so the file never grows past its limit: with 900 of 1000 bytes
        // stored, a block of 200 ends the attempt and nothing of it is written.
        if (mCurrentLength + static_cast<uint64_t>(n) > limit) {
            sizeMismatch("body exceeds its size", limit, mCurrentLength + static_cast<uint64_t>(n));
            return;
        }
        // Cleared so that an error number left by an earlier call is not taken for the cause of
        // this failure.
        errno = 0;
        if (mFileHandle->write(mBlock.constData(), n) != n) {
            const int writeError = errno;
            Log("Error writing file %s", qUtf8Printable(mTempPath));
            const QString why = mFileHandle->errorString();
            restartFile();
            connectionFailed(why, mURLString, DownloadFailureForWriteError(writeError));
            return;
        }
        mCurrentLength = static_cast<uint64_t>(mFileHandle->pos());
        // A record is written once the file is worth keeping and while bytes are still missing. An
        // unknown length is -1; the maximum turns it into 0, where a plain conversion would give a
        // huge number and pass the test.
        if (!mRecordKept && mMayKeepRecord && !mValidator.isEmpty() && mCurrentLength >= PartialFileRep::kMinKeptSize
            && mCurrentLength < uint64_t(std::max<int64_t>(mEntityLength, 0)))
            keepRecord();
        if (mDelegate)
            mDelegate->dataReceived(mRef);
        // The delegate may end this download from inside dataReceived(); neither the reply nor the
        // file may be touched then.
        if (generation != mGeneration)
            return;
    }
}

// Acts on the answers that were read to their end, or checks a complete body. The order matters:
// stated length, then listed size, then digest, and only a file that passes all three is moved
// into place.
void Downloader::finished(HttpReply *reply)
{
    if (reply != mConnection)
        return;
    switch (mReplyState) {
    case ReplyState::Challenge:
        receiveChallenge(reply);
        return;
    case ReplyState::Redirect:
        // Resolved against the address of this reply, because Location may be relative.
        redirect(reply, reply->url().resolved(QUrl::fromEncoded(reply->header("Location"))));
        return;
    case ReplyState::Refused:
        receiveResponse(reply);
        return;
    case ReplyState::Waiting:
    case ReplyState::Body:
        break;
    }
    if (reply->error() != HttpReply::Error::None) {
        const QString description = reply->errorString();
        if (mReplyState == ReplyState::Body && mStatedLength >= 0 && mCurrentLength < uint64_t(mStatedLength))
            Log("Downloader size mismatch for %s: body ends short of its Content-Length, expected %llu bytes, "
                "received %llu", qUtf8Printable(mFileName), static_cast<unsigned long long>(mStatedLength),
                static_cast<unsigned long long>(mCurrentLength));
        // A body that broke off is reported as SizeMismatch instead of by the connection's error;
        // its bytes stay for a resume if they can be used.
        const bool shortBody =
            mReplyState == ReplyState::Body && mStatedLength >= 0 && mCurrentLength < uint64_t(mStatedLength);
        keepOrRestartFile();
        connectionFailed(description, reply->url().toString(),
                         shortBody ? DownloadFailure::SizeMismatch : DownloadFailureForHttpError(reply->error()));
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
    // Reading the rest may have failed the attempt or let the delegate end it.
    if (generation != mGeneration)
        return;
    // A body that ended early (or a server that closed in the middle) never replaces the file.
    if (mStatedLength >= 0 && mCurrentLength != static_cast<uint64_t>(mStatedLength)) {
        // Only a body that is too short keeps its bytes: what has arrived is then a true beginning
        // of the file.
        sizeMismatch("body ends short of its Content-Length", static_cast<uint64_t>(mStatedLength), mCurrentLength,
                     mCurrentLength < static_cast<uint64_t>(mStatedLength));
        return;
    }
    if (mListedSize >= 0 && mCurrentLength != static_cast<uint64_t>(mListedSize)) {
        sizeMismatch("body differs from the listed size", static_cast<uint64_t>(mListedSize), mCurrentLength);
        return;
    }
    if (!digestMatches())
        return;
    finishLoading();
}

// The largest size the body may reach: the stated length first, then the listed size, then the
// general bound. For a resumed part the stated length is that of the whole file.
uint64_t Downloader::sizeLimit() const
{
    if (mStatedLength >= 0)
        return static_cast<uint64_t>(mStatedLength);
    if (mListedSize >= 0)
        return static_cast<uint64_t>(mListedSize);
    return unlistedLimit();
}

// The option can lower the general bound but not raise it; 0 means that the option is not used.
uint64_t Downloader::unlistedLimit() const
{
    return mOptions.maxSize > 0 ? std::min(mOptions.maxSize, mMaxUnlistedSize) : mMaxUnlistedSize;
}

// Hashes the temporary file while it is still open, which works because it is written unbuffered.
// Without an expected digest there is nothing to check. A mismatch starts the file afresh and
// counts as a failed attempt, so the caller must do nothing more after false.
bool Downloader::digestMatches()
{
    if (mOptions.sha256.isEmpty())
        return true;
    // Hexadecimal text, hence the comparison without regard to case. An empty result counts as a
    // mismatch.
    const QByteArray got = Hash::hashSHA256ForFile(mTempPath).toLatin1();
    if (got.compare(mOptions.sha256, Qt::CaseInsensitive) == 0)
        return true;
    Log("Downloader digest mismatch for %s: expected %s, received %s", qUtf8Printable(mFileName),
        mOptions.sha256.constData(), got.isEmpty() ? "(none)" : got.constData());
    noteFailure(DownloadFailure::DigestMismatch, QStringLiteral("expected %1, received %2")
                                                     .arg(QString::fromLatin1(mOptions.sha256),
                                                          got.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(got)));
    restartFile();
    downloadFailed();
    return false;
}

// Ends the attempt over a wrong length. Without keepPrefix the bytes are discarded, because they
// may not belong to the file that was asked for.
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

// Starts the clocks of one attempt; every request has its own, including the ones after a
// challenge or a redirect.
void Downloader::startWatching()
{
    mHeadTimer->start(mTimeoutMs);
    mAttemptStartMs = ClockNowMs();
    mAttemptBytes = 0;
    mThrottledMs = 0;
    mThrottledSince = -1;
    mSpeedSamples.clear();
    // A first sample at zero lets the first window begin with the request itself.
    mSpeedSamples.push_back({0, 0});
    const DeploymentSettings &d = Deployment();
    // Setting either value to 0 turns the speed floor off.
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

// Fires when no head came in time, or later as a watch for silence. Data does not restart the
// timer; instead the quiet time is worked out here and the timer set for what is left of it.
void Downloader::headTimedOut()
{
    if (!mConnection)
        return;
    // No answer at all to a request sent ahead: the origin gets single requests from now on, and
    // the retry is one of them.
    if (mFromAhead && mReplyState == ReplyState::Waiting && !RefusesAhead(mConnection->url())) {
        Log("Downloader asks %s for one file at a time from now on: a request sent ahead got no answer",
            qUtf8Printable(OriginOf(mConnection->url())));
        RememberNoAhead(mConnection->url());
    }
    if (mReplyState != ReplyState::Waiting) {
        // After the head: silence for the time-out ends the attempt; time spent waiting for the rate
        // limit is not silence, and a transfer the speed floor ends at the same instant is too slow.
        const qint64 quiet = attemptMs() - mLastDataMs;
        if (quiet < mTimeoutMs) {
            // With a time-out of 60000 ms and the last data 45000 ms ago, it looks again in 15000
            // ms.
            mHeadTimer->start(int(mTimeoutMs - quiet));
            return;
        }
        if (mSpeedTimer->isActive()) {
            const uint64_t generation = mGeneration;
            checkSpeed();
            // checkSpeed() has ended the attempt itself, and a second failure would use up another
            // try.
            if (generation != mGeneration)
                return;
        }
    }
    // Copied first, because connectionFailed() drops the reply.
    const QString url = mConnection->url().toString();
    keepOrRestartFile();
    connectionFailed(QStringLiteral("The request timed out."), url, DownloadFailure::TimedOut);
}

// The age of the attempt without the waits for the rate limit, finished or still running. Started
// at 1000 and now 9000, with 2000 ms waited earlier and a wait running since 8500, it gives 5500.
qint64 Downloader::attemptMs() const
{
    const qint64 now = ClockNowMs();
    return now - mAttemptStartMs - mThrottledMs - (mThrottledSince >= 0 ? now - mThrottledSince : 0);
}

// Ends an attempt whose average rate over the last window is below the floor. Answers that are not
// the file count too, since their bytes are added to mAttemptBytes.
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
    // No verdict before a whole window has passed, so a slow start alone does not end the attempt.
    if (span < windowMs || span <= 0)
        return;
    // 5000 bytes in a span of 10000 ms make 500 bytes/s.
    const double rate = double(mAttemptBytes - first.bytes) * 1000.0 / double(span);
    if (rate >= double(d.lowSpeedLimit))
        return;
    const QString url = mConnection->url().toString();
    keepOrRestartFile();
    connectionFailed(QStringLiteral("slower than %1 bytes/s for %2 s").arg(d.lowSpeedLimit).arg(d.lowSpeedTime), url,
                     DownloadFailure::TooSlow);
}

// The common end of an attempt that broke on the connection or on a write. Callers decide
// beforehand whether the bytes received are kept.
void Downloader::connectionFailed(const QString &description, const QString &failingURL, DownloadFailure cause)
{
    dropConnection();
    noteFailure(cause, description);
    Log("Connection failed! Error - %s %s (cause: %s)", qUtf8Printable(description), qUtf8Printable(failingURL),
        qUtf8Printable(DownloadFailureText(cause)));
    downloadFailed();
}

// Must come before downloadFailed(), which logs the cause and may hand control to the delegate.
// Each attempt overwrites the cause of the one before.
void Downloader::noteFailure(DownloadFailure cause, const QString &detail, int httpStatus)
{
    mLastFailure.cause = cause;
    mLastFailure.httpStatus = httpStatus;
    mLastFailure.detail = detail;
}

// Counts the failed attempt and either starts the pause before the next or gives up. The file
// stays open during the pause, so that retry() can go on with it.
void Downloader::downloadFailed()
{
    ++mTries;
    dropConnection();
    mRetryTimer->stop();
    if (mOptions.singleAttempt) {
        Log("Downloader %s failed in its one attempt: %s", qUtf8Printable(mFileName),
            qUtf8Printable(DownloadFailureText(mLastFailure.cause, mLastFailure.httpStatus)));
        cancel();
        failToDelegate();
        return;
    }
    // Five retries follow the first attempt; the sixth failure is the last.
    if (mTries <= 5) {
        mRetryTimer->start(DeploymentSettings::toMillis(Deployment().retryPause));
        return;
    }
    Log("Downloader %s failed after %u attempts: %s", qUtf8Printable(mFileName), unsigned(mTries),
        qUtf8Printable(DownloadFailureText(mLastFailure.cause, mLastFailure.httpStatus)));
    // Everything is closed before the delegate is told, so that it can start another download from
    // there.
    cancel();
    failToDelegate();
    alert(QStringLiteral("Download failed even after retries, try again later"));
}

// Begins the next attempt at the first address. It asks for the rest if the bytes kept allow it,
// otherwise for the whole file.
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

// Puts a checked file into place and reports it. Every failure from here on goes straight to the
// delegate without a retry, since fetching the file again would not cure a problem with the
// target.
void Downloader::finishLoading()
{
    Log("connectionDidFinishLoading");
    mCurrentLength = mExpectedLength;
    const uint64_t generation = mGeneration;
    if (mDelegate)
        mDelegate->dataReceived(mRef);
    if (generation != mGeneration)
        return;
    // A request sent ahead stays for the download that follows.
    endCurrent();
    // A finished file needs no record, and the temporary file it describes is about to move away.
    if (mRecordKept) {
        PartialFileRep::remove(mTempPath);
        mRecordKept = false;
    }
    if (!mTargetPath.isNull()) {
        const QString targetDir = QFileInfo(mTargetPath).path();
        helperMgr ? helperMgr->createDirectory(targetDir) : QDir().mkpath(targetDir);
        Log("copy temp %s to target %s", qUtf8Printable(mTempPath), qUtf8Printable(mTargetPath));
        // Renaming replaces the target in one step and keeps the group and mode the helper gave the
        // temporary file; across file systems the file is copied and the temporary one removed.
        if (std::rename(QFile::encodeName(mTempPath).constData(), QFile::encodeName(mTargetPath).constData()) != 0) {
            // Saved at once, because logging may change errno.
            const int renameError = errno;
            if (renameError != EXDEV) {
                Log("Error copying temp file to target file %s", std::strerror(renameError));
                noteFailure(DownloadFailureForWriteError(renameError), QString::fromLocal8Bit(std::strerror(renameError)));
                failToDelegate();
                return;
            }
            // QFile::copy() does not overwrite, so an existing target has to go first.
            QFile::remove(mTargetPath);
            QFile temp(mTempPath);
            errno = 0;
            if (!temp.copy(mTargetPath)) {
                const int copyError = errno;
                Log("Error copying temp file to target file %s", qUtf8Printable(temp.errorString()));
                noteFailure(DownloadFailureForWriteError(copyError), temp.errorString());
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
    // Comes last, because the delegate may start the next download on this object, which
    // overwrites the members used above.
    if (mDelegate)
        mDelegate->downloadComplete(mRef);
}

// Ends everything without telling the delegate. The temporary file and its record stay on disk,
// where a later download of the same address can take them up.
void Downloader::cancel()
{
    dropAhead();
    endCurrent();
}

// Ends the current download but leaves a request sent ahead alone, which is how it differs from
// cancel(). The file is closed here, before finishLoading() renames it.
void Downloader::endCurrent()
{
    Log("Downloader cancel");
    dropConnection();
    mRetryTimer->stop();
    if (mFileHandle) {
        mFileHandle->flush();
        mFileHandle->close();
        mFileHandle.reset();
    }
}

// Callers do nothing with the transfer after this, since the delegate may have started a new one.
void Downloader::failToDelegate()
{
    if (mDelegate)
        mDelegate->downloadFailed(mRef);
}

void Downloader::alert(const QString &info)
{
    if (app) {
        app->runCriticalAlertWithMsgKey(QStringLiteral("downloadFailed"), info, QStringLiteral("ok"));
        return;
    }
    // Tools and tests may run the downloader without the application object.
    auto general = [](const char *key) {
        // A missing translation gives a null string, replaced so that the alert is not blank.
        QString text = LocalizedString(QStringLiteral("General"), QString::fromLatin1(key));
        return text.isNull() ? QStringLiteral("Unknown general string") : text;
    };
    ShowAlert(AlertStyle::Critical, general("downloadFailed"), info, general("ok"));
}

// Decides whether an address may get the media server's credential. False while no distributor
// exists or the media server is unknown.
bool Downloader::isMediaServerHost(const QUrl &url) const
{
    if (!distributor)
        return false;
    // The whole origin counts: another port of the host may be another program, and a plain-text scheme
    // would carry the credential in the clear. Parsed again only when the address changes.
    if (distributor->mediaServerURL() != mMediaServerText) {
        mMediaServerText = distributor->mediaServerURL();
        mMediaServer = QUrl(mMediaServerText);
    }
    const QUrl &media = mMediaServer;
    const QString mediaHost = media.host();
    // An address that is empty or cannot be parsed has no host and matches nothing.
    if (mediaHost.isEmpty() || url.host().compare(mediaHost, Qt::CaseInsensitive) != 0)
        return false;
    if (url.scheme().compare(media.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    auto defaultPort = [](const QUrl &u) { return u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80; };
    // A port left out counts as the scheme's default, so an https address with port 443 matches
    // one without a port.
    return url.port(defaultPort(url)) == media.port(defaultPort(media));
}

#include "moc_Downloader.cpp"
