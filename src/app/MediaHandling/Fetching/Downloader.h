// Fetches one file at a time over HTTP(S) into the library: the body streams into a temporary file,
// the media server's Basic challenges are answered with the media-server credential, failed attempts are
// repeated after a pause, and the finished file is moved to its place.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "DownloaderDelegate.h"
#include "CurlReply.h"
#include "Hash.h"
#include "Origin.h"

class Timer;

// Why an attempt, or a whole download, failed.
enum class DownloadFailure {
    None,
    BadFileName,        // the file name is not a single path component
    FileError,          // the temporary file or the target cannot be written
    BadURL,             // no request can be made for the address
    HostNotFound,
    ConnectionRefused,
    Unreachable,        // no route to the server, or its address does not answer
    TimedOut,           // no answer: a head that did not arrive in time
    Stalled,            // an answer that began and then stayed silent
    TooSlow,            // below the speed floor
    ConnectionLost,     // closed or reset in mid-transfer
    HttpStatus,         // a status outside 200 to 299
    Denied,             // the credential refused three times
    DiskFull,
    SizeMismatch,       // a body of another size than stated or listed
    DigestMismatch,     // a marker file whose digest is not its record's
    BadResponse,        // not an answer to use: a head too large, too many redirects, not HTTP
    Tls,                // the TLS handshake failed or the server's certificate is not vouched for
    Proxy,              // the proxy refused, failed or could not be reached
    TimeLimit,          // the run's time limit ran out
    NetworkError,       // any other failure of the network
};

struct DownloadFailureInfo
{
    DownloadFailure cause = DownloadFailure::None;
    int httpStatus = 0;   // with HttpStatus
    QByteArray reason;    // with HttpStatus: the status line's reason phrase
    QString detail;       // what the network stack or the file system said, for people
    QString peer;         // "HOST:PORT" the attempt went to
    QString target;       // the path asked for
    QString credentialKey; // with Denied: the setting that holds the credential
};

// "host not found", "connection refused", "time-out", "HTTP status 404", "denied", "disk full", ...
QString DownloadFailureText(DownloadFailure cause, int httpStatus = 0);
// The whole cause for people: "connection refused by 127.0.0.1:22080", "HTTP 404 Not Found for /KH/...".
QString DownloadFailureSentence(const DownloadFailureInfo &info);
// A credential refused, in words a hall user acts on, said once: which server refused this
// installation's password, and who mends it where (the settings file in use). An empty key or
// "mediaServer/user" is the media server's credential, another key a hall mirror's.
QString CredentialRefusedText(const QString &credentialKey = QString());
// The cause of a failed request.
DownloadFailure DownloadFailureForHttpError(CurlReply::Error error);
// The cause of a failed write (errno).
DownloadFailure DownloadFailureForWriteError(int error);
// The server gave no answer at all: its name did not resolve, it refused the connection or it stayed silent.
bool IsUnreachableFailure(DownloadFailure cause);

// The URL form the Downloader requests: every percent escape removed, then every character a URL may not
// hold and each of " <>#%{}|\^~[]`;?@&$" percent-escaped (UTF-8).
QByteArray EscapedURLString(const QString &urlString);

// What a download must satisfy beyond its listed size.
struct DownloadOptions
{
    uint64_t maxSize = 0;        // with no listed size: the most the body may hold (0: kMaxUnlistedSize)
    QByteArray sha256;           // upper-case hex digest the file must have before it replaces anything
    bool singleAttempt = false;  // one attempt, no retry pause, no alert: the caller has another source
    // What the next download asks for, requested (as sendAhead) once this file's body has come whole and
    // before it is filed, so that the server works on it meanwhile.
    QString nextURL;
    // The same decided from the file as it came (its bytes, empty when it was larger than 64 KiB or did not
    // come whole in this attempt): empty for none.
    std::function<QString(const QByteArray &body)> nextURLFor;
    // Keeps the file's bytes as they came, up to 64 KiB, for wholeBody.
    bool keepBody = false;
};

// The critical alert "Download failed" with info under it.
void ShowDownloadFailedAlert(const QString &info);

// The temporary file a download writes, through its own descriptor, always at its end. Its length is
// kept here: writing a file costs its writes alone, with no look at its size or position per block.
class DownloadFile
{
public:
    // Takes fd, a file of size bytes (its descriptor's offset at its end, or opened for appending).
    DownloadFile(int fd, uint64_t size) : mFd(fd), mSize(size) {}
    ~DownloadFile();
    DownloadFile(const DownloadFile &) = delete;
    DownloadFile &operator=(const DownloadFile &) = delete;

    uint64_t size() const { return mSize; }
    // All of the bytes at the end; false (errno set) when they could not all be written.
    bool write(const char *data, size_t length);
    // Cuts or extends the file to length; the next write goes there.
    bool resize(uint64_t length);
    void close();
    // What the system said of the last failure.
    QString errorString() const;

private:
    int mFd;
    uint64_t mSize;
    int mError = 0;
};

class Downloader : public QObject
{
    Q_OBJECT
public:
    // Sets downloader (unless processWide is false: another of the transfers run at once); takes the
    // media-server credential from the deployment settings (memory only).
    explicit Downloader(bool processWide = true);
    ~Downloader() override;

    // No size listed for the file (databases, marker files): the body may reach kMaxUnlistedSize.
    static constexpr int64_t kUnlisted = -1;
    // The most an unlisted file may hold: what the XML loader reads at most.
    static constexpr uint64_t kMaxUnlistedSize = uint64_t(1) << 30;
    // A marker file is a few hundred bytes; this bounds one that is not.
    static constexpr uint64_t kMaxMarkerSize = uint64_t(1) << 20;
    // Refusals of the credential that end a download; attempts after the first; redirects followed.
    static constexpr int kMaxRefusals = 3;
    static constexpr uint32_t kMaxRetries = 5;
    static constexpr int kMaxRedirects = 20;
    // A refused connection (every address of the host refused it: nothing listens on that port) is tried
    // again after a tenth of the retry pause, at most this many attempts in a row; after a download gave up
    // so, later downloads from that origin make one attempt each until the origin answers again.
    static constexpr uint32_t kMaxRefusedAttempts = 3;
    static constexpr int kRefusedPauseDivisor = 10;

    // Starts a download of urlString into path/fileName (path empty: the file stays at tempPath). The
    // outcome comes through the delegate, possibly before this returns. With a listed size (the record's),
    // a body of any other size fails the attempt.
    void download(const QString &urlString, const QString &fileName, const QString &path,
                  DownloaderDelegate *delegate, uint64_t ref, int64_t listedSize = kUnlisted,
                  const DownloadOptions &options = {});
    // Stops the current download without any further callback; the temporary file stays.
    void cancel();
    // Sends the request of the download that is to follow now, beside the current one (another connection,
    // or another stream of an HTTP/2 connection); its answer waits, bounded by the read buffer. The next
    // download of this address whose request is the same takes it; any other download drops it.
    void sendAhead(const QString &urlString);
    bool hasRequestAhead() const { return mAhead != nullptr; }

    QString fileName() const { return mFileName; }
    QString urlString() const { return mURLString; }
    QString tempPath() const { return mTempPath; }
    // Null when the owner gave no directory.
    QString targetPath() const { return mTargetPath; }
    const DownloadFile *fileHandle() const { return mFileHandle.get(); }
    CurlReply *connection() const { return mConnection; }
    uint64_t expectedLength() const { return mExpectedLength; }
    uint64_t currentLength() const { return mCurrentLength; }
    // With keepBody, the bytes of the file just downloaded when it came whole in one attempt and is at most
    // 64 KiB; otherwise empty.
    QByteArray wholeBody() const { return mBodyKept; }
    uint64_t ref() const { return mRef; }
    // The transfers whose bytes the current file holds (after downloadComplete: the file just put in place).
    const QList<quint64> &carriers() const { return mCarriers; }
    int64_t listedSize() const { return mListedSize; }
    uint32_t tries() const { return mTries; }
    // The cause of the latest failed attempt of the current download (None while none has failed); after
    // downloadFailed to the delegate, why the download ended. A new download starts at None.
    const DownloadFailureInfo &lastFailure() const { return mLastFailure; }
    // A pause before the next attempt is pending.
    bool isWaiting() const;
    // The length of the pending pause in ms (0 when none is pending).
    int retryPauseMs() const;
    // Why the last attempt of the current download failed ("HTTP status 404", a network error, ...).
    QString failureReason() const { return DownloadFailureSentence(mLastFailure); }

    // 30 s: an attempt with no data for this long fails as a time-out, and so does one whose response
    // head has not arrived in this time. On the core's clock.
    int timeoutMs() const { return mTimeoutMs; }
    void setTimeoutMs(int ms) { mTimeoutMs = ms; }

    // The bound of a file with no listed size (kMaxUnlistedSize unless changed).
    uint64_t maxUnlistedSize() const { return mMaxUnlistedSize; }
    void setMaxUnlistedSize(uint64_t bytes) { mMaxUnlistedSize = bytes; }

    // Origins that asked for the credential: every Downloader of the process sends it to them up front.
    static bool hasChallenged(const QString &origin);
    static void forgetChallengedOrigins();
    // A refused credential is alerted once for all the files it stops; the next update (or a new
    // process-wide downloader) may say it again.
    static void allowRefusalAlert();
    // A credential for one more origin (scheme, host, port) than the media server's: sent only to it,
    // answered on its challenges like the media server's. Process-wide; an empty user removes it.
    // settingKey names where it comes from ("mediaServer/mirrorUser"), for the denial's text.
    static void setOriginCredential(const QUrl &origin, const QString &user, const QString &password,
                                    const QString &settingKey = QString());
    // No attempt of any Downloader outlives this instant of the core's clock (-1: no limit).
    static void setRunDeadline(qint64 ms);
    static qint64 runDeadline();
    // The deadline has come (also when a timer set for it fired a moment early).
    static bool runTimeIsUp();

    // Bytes read from the network at a time; also the most a reply buffers in memory.
    static constexpr qint64 kReadBlockSize = 1024 * 1024;
    // What a reply buffers under a rate limit: one grant of the rate bucket (within 16 KiB and
    // kReadBlockSize), so that the sender slows down with the reader and the kernel keeps the
    // connection's receive window small.
    static qint64 ReadBufferSizeFor(uint64_t rate);

Q_SIGNALS:
    // A server refused the credential of credentialKey for good; told with the alert, once a process.
    void credentialRefused(const QString &credentialKey);

private:
    struct Credential
    {
        QByteArray user;
        QByteArray password;
        QString key;
    };
    // The request for url from byte resumeFrom on, and whether it carries the credential (given when
    // withCredential, or when its origin has asked before).
    struct Request
    {
        QUrl url;
        QString origin;   // url's, made once for the request's credential look-ups
        HttpHeaders headers;
        uint64_t rangeFrom = 0;
        bool withCredential = false;
        bool operator==(const Request &o) const
        {
            return url == o.url && headers == o.headers && rangeFrom == o.rangeFrom && withCredential == o.withCredential;
        }
    };
    Request requestFor(const QUrl &url, bool withCredential, uint64_t resumeFrom) const;
    CurlReply *send(const Request &request, bool held) const;
    // The credential for url's origin (or for origin, OriginOf of a url); none when it has none.
    std::optional<Credential> credentialFor(const QUrl &url) const { return credentialForOrigin(OriginOf(url)); }
    std::optional<Credential> credentialForOrigin(const QString &origin) const;
    bool startConnection(const QUrl &url, bool withCredential);
    void dropConnection();
    void dropAhead();
    // Ends the current download as cancel does, keeping a request sent ahead.
    void endCurrent();
    // The head deadline and the speed floor of the request just started; stopped with its reply.
    void startWatching();
    void stopWatching();
    void headTimedOut();
    void checkSpeed();
    void metaDataChanged(CurlReply *reply);
    // Reads what the reply holds, as far as the rate limit allows; drain: all of it, the limit charged.
    void readBody(CurlReply *reply, bool drain = false);
    // Milliseconds of the current attempt, less the time spent waiting for the rate limit.
    qint64 attemptMs() const;
    void finished(CurlReply *reply);
    void receiveResponse(CurlReply *reply);
    void receiveChallenge(CurlReply *reply);
    void redirect(CurlReply *reply, const QUrl &target);
    void runOutOfTime();
    void startDeadline();
    void connectionFailed(const QString &description, const QString &failingURL, DownloadFailure cause);
    void noteFailure(DownloadFailure cause, const QString &detail = QString(), int httpStatus = 0);
    void finishLoading();
    // Tells the delegate of the lengths now.
    void reportData();
    void restartFile();
    // The file from its first byte, nothing known of the earlier answer, on a connection of its own.
    void startOverOnNewConnection();
    // After a failure that says nothing against the bytes already written: they stay for the next
    // attempt to ask for the rest; otherwise the file starts afresh.
    void keepOrRestartFile();
    bool canResume() const;
    // Opens the partial file a record of an earlier download of the same URL describes; false when none.
    bool openPartialFile();
    // Why a 206 answer to a request for the rest cannot be appended; empty when it can.
    QString resumeRefusal(CurlReply *reply) const;
    // A partial file someone else may have planted: not ours to continue.
    bool isOwnPartial(const struct stat &st) const;
    // The finished temporary file holds the digest the download asked for.
    bool digestMatches();
    // Drops the answer to a request for the rest and asks for the whole file at once.
    void refetchWhole(const QString &why);
    // Transfers whose connection held bytes nobody asked for: the current file starts again if it holds theirs.
    void transfersTainted(const QList<quint64> &transfers);
    void fetchAgainOnNewConnection();
    void noteValidator(CurlReply *reply, int status);
    void keepRecord();
    // The most bytes the body may bring: the stated length, else the listed size, else the unlisted bound.
    uint64_t sizeLimit() const;
    void sizeMismatch(const char *what, uint64_t expected, uint64_t received, bool keepPrefix = false);
    // The retry rule (not the delegate operation of the same name).
    void downloadFailed();
    void retry();
    void failToDelegate();
    // The failure alert; withReason adds the cause of the last attempt under the text.
    void alert(const QString &info, bool withReason = true);
    bool isMediaServerOrigin(const QString &origin) const;

    QString mFileName;
    QString mURLString;
    QByteArray mEscapedURL;   // as requested
    QString mTempPath;
    QString mTargetPath;
    DownloaderDelegate *mDelegate = nullptr;
    std::unique_ptr<DownloadFile> mFileHandle;
    Credential mCredential;   // the media server's; never logged or stored
    // The address of the download as requested (a redirect's target is requested without replacing it).
    QUrl mRequestURL;
    CurlReply *mConnection = nullptr;
    // The request sent ahead for the next download, held until that download takes it.
    CurlReply *mAhead = nullptr;
    Request mAheadRequest;
    // The address it was sent for, as given and as requested.
    QString mAheadURLString;
    QByteArray mAheadEscapedURL;
    DownloadOptions mOptions;
    // The file began with a partial one of an earlier attempt or run.
    bool mResumed = false;
    // The current reply is one that was sent ahead.
    bool mFromAhead = false;
    uint64_t mExpectedLength = 0;
    uint64_t mCurrentLength = 0;
    uint64_t mRef = 0;
    int64_t mListedSize = kUnlisted;
    // The whole file's length the current reply states (its Content-Length, or a 206's total); -1 when
    // it states none.
    int64_t mStatedLength = -1;
    // The validator of the answer that began the file (a strong ETag, else Last-Modified) and the whole
    // file's length it stated: what a later attempt needs to ask for the rest.
    QByteArray mValidator;
    bool mValidatorIsETag = false;
    int64_t mEntityLength = -1;
    // Where the current request asks the body to start (0: the whole file).
    uint64_t mResumeFrom = 0;
    // Whether the file may have a record for a later run, and whether it has one on disk.
    bool mMayKeepRecord = false;
    bool mRecordKept = false;
    Timer *mRetryTimer;
    uint32_t mTries = 0;
    uint32_t mRefusedInARow = 0;
    // Fetches of the current file begun again because its connection carried an answer nobody asked for.
    int mRefetches = 0;
    QList<quint64> mCarriers;

    Timer *mDeadlineTimer;
    // On the core's clock (Clock.h), as the retry pause is, so that tests move time by hand.
    Timer *mHeadTimer;
    Timer *mSpeedTimer;
    // Since the current request started: the time, and the bytes that came (kept or skipped); the time
    // spent waiting for the rate limit, and since when it waits now (-1: it does not).
    qint64 mAttemptStartMs = 0;
    // When the latest body bytes came, in attemptMs() time.
    qint64 mLastDataMs = 0;
    uint64_t mAttemptBytes = 0;
    qint64 mThrottledMs = 0;
    qint64 mThrottledSince = -1;
    struct SpeedSample
    {
        qint64 ms;
        uint64_t bytes;
    };
    std::deque<SpeedSample> mSpeedSamples;
    QByteArray mBlock;
    // The digest of the body as it is written, for a download with a digest to meet: of use while it covers
    // the file from its first byte (a file continued from a part is read back instead).
    Sha256Stream mBodyDigest;
    // The body of a small file whose next request is decided from it, from its first byte.
    QByteArray mBodyKept;
    // The expected and current lengths last told to the delegate (none yet: a current length no file has).
    std::pair<uint64_t, uint64_t> mReported{0, UINT64_MAX};
    // No record of a partial file was there when the download began.
    bool mPartialRecordMissing = false;
    int mTimeoutMs = 30000;
    uint64_t mMaxUnlistedSize = kMaxUnlistedSize;
    // Changes whenever the current reply is dropped, so that code running after a delegate call can
    // tell that the delegate cancelled or started another download.
    uint64_t mGeneration = 0;
    DownloadFailureInfo mLastFailure;
    // The media server's address, parsed once per text.
    mutable QString mMediaServerText;
    mutable QString mMediaServerOrigin;
    // Whether any byte of an answer came in this attempt.
    bool mAnswered = false;
    // Whether the current reply's request carried the credential; refusals of it in this download.
    bool mCredentialSent = false;
    int mRefusals = 0;
    int mRedirects = 0;
    // What the current reply turned out to be.
    enum class ReplyState { Waiting, Body, Challenge, Redirect, Refused };
    ReplyState mReplyState = ReplyState::Waiting;
};

extern Downloader *downloader;
