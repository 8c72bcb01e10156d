// HTTP(S) GET requests through libcurl's multi interface on the main thread's event loop: one multi handle
// for the process, its sockets watched by QSocketNotifier and its time-outs on one timer. Connections are
// kept and reused by libcurl, HTTP/2 streams share a connection where the server offers it, proxies come
// from the environment or the settings, and the system's authorities (or SSL_CERT_FILE / SSL_CERT_DIR, or
// a CA file of the settings) vouch for TLS servers.
//
// A reply never signals from inside libcurl: what a callback brings is buffered (bounded: the transfer is
// paused while the reader lags) and told after libcurl has returned to the event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <cstdint>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Tells of transfers whose connection later held bytes nobody asked for: an answer the server sent twice, or
// one it sent late, may have been taken for theirs. Their files are not to be trusted.
class CurlTaint : public QObject
{
    Q_OBJECT
public:
    static CurlTaint &shared();

Q_SIGNALS:
    void tainted(const QList<quint64> &transfers);
};

// What every request of the process uses; set once at start-up, before the first request.
struct NetworkOptions
{
    // Empty: the environment's (http_proxy, https_proxy, all_proxy, no_proxy), as libcurl reads them.
    QString proxy;
    QString noProxy;
    // Empty: $SSL_CERT_FILE / $SSL_CERT_DIR, else the system's authorities.
    QString caFile;
};

class CurlReply : public QObject
{
    Q_OBJECT
public:
    enum class Error {
        None,
        HostNotFound,
        ConnectionRefused,
        Unreachable,     // no route, or the connection attempt timed out
        TimedOut,
        RemoteClosed,    // closed or reset before the answer ended
        BadResponse,     // not HTTP, or framing that cannot be read
        HeadTooLarge,    // a head above kMaxHeadSize
        Tls,
        Proxy,           // the proxy refused, failed or could not be reached
        Other,
    };
    static constexpr qint64 kMaxHeadSize = 64 * 1024;

    // A GET of the URL with the given extra headers; from byte rangeFrom on when it is above 0 (Range);
    // with Basic credentials for this request only when user is not empty. Null when the URL is not http
    // or https with a host, or a header holds a line break. A held reply signals nothing until claim().
    // The request goes out before this returns where a connection is ready; signals come from the event
    // loop. readBufferSize as setReadBufferSize, given here so that libcurl's buffer is sized before it starts.
    static CurlReply *get(const QUrl &url, const HttpHeaders &headers, uint64_t rangeFrom = 0,
                          const QByteArray &user = QByteArray(), const QByteArray &password = QByteArray(),
                          bool held = false, qint64 readBufferSize = 0);
    ~CurlReply() override;

    static void setNetworkOptions(const NetworkOptions &options);
    static const NetworkOptions &networkOptions();
    // Names resolved as given ("host:port:address[,address...]", libcurl's form) for every later request.
    static void setResolveOverrides(const QStringList &entries);

    const QUrl &url() const { return mUrl; }
    // 0 until the head has arrived.
    int status() const { return mStatus; }
    // The status line's reason phrase ("Not Found"); empty over HTTP/2.
    const QByteArray &reason() const { return mReason; }
    const HttpHeaders &headers() const { return mHeaders; }
    // The first header of that name (case-insensitive); null when there is none.
    QByteArray header(const char *name) const;
    bool hasHeader(const char *name) const { return !header(name).isNull(); }
    // The stated Content-Length; -1 when none is stated.
    qint64 contentLength() const { return mContentLength; }
    // 1 or 2 once the head has arrived.
    int httpVersion() const { return mHttpVersion; }
    // "ADDRESS:PORT" of the server (or proxy) the connection went to, once connected; else empty.
    QString peer() const;
    // The origin (scheme, host, port) of url has answered over HTTP/2: transfers share its connection.
    static bool multiplexes(const QUrl &url);

    // Body bytes that can be read now.
    qint64 bytesAvailable() const { return qint64(mIn.size()) - mInPos; }
    // The bytes the buffer holds, those already read included.
    qint64 bufferedBytes() const { return qint64(mIn.size()); }
    qint64 read(char *data, qint64 maxSize);
    qint64 skip(qint64 maxSize);

    // The whole answer has arrived (it may still wait to be read), or the request failed.
    bool isFinished() const { return mFinished; }
    Error error() const { return mError; }
    QString errorString() const { return mErrorString; }
    // Body bytes that came from the network (read or not).
    uint64_t bytesReceived() const { return mReceived; }

    // Ends the request; no signal follows.
    void abort();
    // The most bytes held unread; the transfer pauses while they are.
    void setReadBufferSize(qint64 bytes);

    // Which transfer this is, for the lifetime of the process.
    quint64 transferId() const { return mTransferId; }
    // Its connection held bytes nobody asked for after an earlier answer: the body may be another's.
    bool isTainted() const { return mTainted; }
    // A new run: servers that sent answers nobody asked for get kept connections again.
    static void forgetTaintedOrigins();
    // Looks at every kept HTTP/1.1 connection that no transfer uses now; the transfers of those that hold
    // bytes nobody asked for (CurlTaint tells them too).
    static QList<quint64> checkIdleConnections();

    // The whole body of an HTTP/1.1 answer of stated length has come; whether its connection is to close.
    bool answerWhole() const;
    bool closeExpected() const;

    bool isHeld() const { return mHeld; }
    // What came while held is told from the event loop.
    void claim();

Q_SIGNALS:
    // The head has arrived: status() and headers() are set.
    void metaDataChanged();
    void readyRead();
    // Once, after the whole answer has arrived or the request has failed.
    void finished();

private:
    friend class CurlMulti;
    explicit CurlReply(const QUrl &url);

    bool start(bool fresh);
    static size_t WriteCallback(char *data, size_t size, size_t count, void *self);
    static int PrereqCallback(void *self, char *, char *, int, int localPort);
    int onPrereq(int localPort);
    void releaseHandle();
    static size_t HeaderCallback(char *data, size_t size, size_t count, void *self);
    size_t onHeader(const char *data, size_t size);
    size_t onData(const char *data, size_t size);
    void onDone(int code);
    // Tells what has come; run by the multi after libcurl has returned.
    void dispatch();
    void markPending();
    void resume();
    void release();

    void *mEasy = nullptr;
    void *mHeaderList = nullptr;
    QUrl mUrl;
    char mErrorBuffer[256] = {};   // libcurl's CURL_ERROR_SIZE
    QByteArray mUser;
    QByteArray mPassword;
    HttpHeaders mRequestHeaders;
    uint64_t mRangeFrom = 0;
    // The connection held bytes before the request went out; the request went again on a new one.
    bool mStray = false;
    // The server had closed the kept connection; the request went again on a new one.
    bool mGoodbye = false;
    bool mFresh = false;
    quint64 mTransferId = 0;
    // The connection the request went on (a socket, and its serial: numbers come back).
    int mSocket = -1;
    quint64 mSerial = 0;
    bool mTainted = false;
    bool mForbidReuse = false;
    bool mHttp10 = false;

    QByteArray mIn;
    qint64 mInPos = 0;
    qint64 mReadBufferSize = 1024 * 1024;
    bool mPaused = false;
    uint64_t mReceived = 0;

    int mStatus = 0;
    QByteArray mReason;
    HttpHeaders mHeaders;
    qint64 mHeadBytes = 0;
    qint64 mContentLength = -1;
    int mHttpVersion = 0;
    bool mHeadDone = false;
    bool mHeadTold = false;
    bool mHeadTooLarge = false;
    // A head that cannot be read as one (a folded line with nothing to continue).
    bool mBadHead = false;
    QString mPeer;

    bool mHeld = false;
    bool mPending = false;
    bool mFinished = false;
    bool mFinishTold = false;
    bool mAborted = false;
    Error mError = Error::None;
    QString mErrorString;
};
