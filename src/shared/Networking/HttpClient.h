// HTTP/1.1 GET requests on the thread that makes them, over connections kept open between requests.
// A request costs one write and the reads of its answer: nothing is handed to another thread, so a
// library of small files is fetched at the pace of the server. A request may also go out behind another
// on its connection (pipelining), so that a distant server's round trip is paid once for the two.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <vector>

class QAbstractSocket;
class HttpClient;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request and its answer. The owner deletes it (deleteLater from inside its signals).
class HttpReply : public QObject
{
    Q_OBJECT
public:
    enum class Error {
        None,
        HostNotFound,
        ConnectionRefused,
        TimedOut,
        RemoteClosed,   // closed or reset before the answer ended
        BadResponse,    // not HTTP/1.x, or framing that cannot be read
        HeadTooLarge,   // a head, or a chunk's trailer, above kMaxHeadSize
        Tls,
        Other,
    };
    static constexpr qint64 kMaxHeadSize = 64 * 1024;

    ~HttpReply() override;

    const QUrl &url() const { return mUrl; }
    // 0 until the head has arrived.
    int status() const { return mStatus; }
    const HttpHeaders &headers() const { return mHeaders; }
    // The first header of that name (case-insensitive); null when there is none.
    QByteArray header(const char *name) const;
    bool hasHeader(const char *name) const { return !header(name).isNull(); }
    // The stated Content-Length; -1 when the body is chunked or ends with the connection.
    qint64 contentLength() const { return mContentLength; }

    // Body bytes that can be read now.
    qint64 bytesAvailable();
    qint64 read(char *data, qint64 maxSize);
    qint64 skip(qint64 maxSize);

    // The whole answer has arrived (it may still wait to be read), or the request failed.
    bool isFinished() const { return mFinished; }
    Error error() const { return mError; }
    QString errorString() const { return mErrorString; }

    // Ends the request and closes its connection; no signal follows.
    void abort();
    // The most bytes held unread; the server waits while they are (0: no bound).
    void setReadBufferSize(qint64 bytes);

    // A reply made by HttpClient::getBehind signals nothing until its owner claims it (and has connected
    // its signals): what arrived meanwhile is then told from the event loop.
    bool isHeld() const { return mHeld; }
    void claim();

Q_SIGNALS:
    // The head has arrived: status() and headers() are set.
    void metaDataChanged();
    void readyRead();
    // Once, after the whole answer has arrived or the request has failed.
    void finished();

private:
    friend class HttpClient;
    HttpReply(HttpClient *client, const QUrl &url, QString origin, QByteArray request);

    void start();
    void openConnection();
    void attach(QAbstractSocket *socket);
    QAbstractSocket *detach();
    // A kept connection that the server had closed: the request goes again on a new one (once).
    bool retryFresh();
    // The request behind this one goes again on a new connection: this one's will not serve it.
    void releaseNext();
    // Takes over the connection of the reply ahead, with what it read beyond its own answer.
    void takeOver(QAbstractSocket *socket, QByteArray leftover);
    void resendFresh();
    void leaveQueue();
    // The verdict on a connection that closed: the answer ended, or it was cut short.
    void closedVerdict();
    // Every byte of the body has come (it may wait to be read).
    bool arrived();
    void sendRequest();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    // Parses what has come and signals; also run from the event loop after a read that may end the body.
    void process();
    bool parseHead();
    // The body's framing and whether the connection may serve another request; false when it cannot be read.
    bool chooseFraming();
    // Moves past chunk framing until body bytes or the end are next; false when it must wait or failed.
    bool advanceChunks();
    // Reads one line of at most maxSize bytes (without its line end) from what has come.
    enum class Line { Ready, Wait, TooLong };
    Line takeLine(QByteArray *line, qint64 maxSize);
    qint64 inAvailable() const;
    qint64 take(char *data, qint64 maxSize);
    void fillIn(qint64 maxSize);
    void afterConsume();
    void fail(Error error, const QString &text);
    void finish();
    bool alive(quint64 generation) const { return generation == mGeneration; }
    void scheduleProcess();

    QPointer<HttpClient> mClient;
    QUrl mUrl;
    QString mOrigin;
    QByteArray mRequest;
    QAbstractSocket *mSocket = nullptr;
    bool mReused = false;
    bool mRequestSent = false;
    bool mAnyByte = false;
    bool mTriedFresh = false;
    // A request sent behind this one on its connection: it takes the connection over at this one's end.
    QPointer<HttpReply> mNext;
    // The reply this one waits behind while queued.
    QPointer<HttpReply> mAhead;
    // A request went out behind this one; without mNext, the one who made it gave it up.
    bool mPipelined = false;
    // Waiting for the reply ahead on the connection to end (no socket of its own yet).
    bool mQueued = false;
    bool mHeld = false;
    qint64 mReadBufferSize = 1024 * 1024;

    // What has come from the socket and not yet been used, from mInPos on.
    QByteArray mIn;
    qint64 mInPos = 0;
    // Bytes from mInPos on that the search for the head's end has passed.
    qint64 mHeadScanned = 0;

    enum class Stage { Head, Body, Done };
    Stage mStage = Stage::Head;
    enum class Framing { Length, Chunked, UntilClose, None };
    Framing mFraming = Framing::None;
    enum class ChunkStage { Size, Data, DataEnd, Trailer };
    ChunkStage mChunkStage = ChunkStage::Size;
    qint64 mTrailerBytes = 0;
    // Bytes left of the body (Length) or of the current chunk (Chunked).
    qint64 mLeft = 0;
    bool mBodyEnded = false;
    bool mKeepAlive = false;
    bool mHttp11 = true;
    bool mClosedByPeer = false;
    bool mInProcess = false;

    int mStatus = 0;
    HttpHeaders mHeaders;
    qint64 mContentLength = -1;
    bool mFinished = false;
    bool mProcessQueued = false;
    Error mError = Error::None;
    QString mErrorString;
    // Changes when the reply is aborted or fails, so that code after a signal can tell.
    quint64 mGeneration = 0;
};

class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // A GET of the URL with the given headers (Host and the connection's own are added). Null when the URL
    // is not http or https with a host, or a header holds a line break.
    HttpReply *get(const QUrl &url, const HttpHeaders &headers);
    // The same GET sent at once behind ahead on its connection, when that connection has served an answer
    // before (so it is known to be kept) and ahead is still on it; null otherwise. The reply is held (see
    // HttpReply::claim). When ahead's answer does not leave the connection open, the request goes again
    // on a new connection.
    HttpReply *getBehind(HttpReply *ahead, const QUrl &url, const HttpHeaders &headers);

    // Connections open and waiting for the next request.
    int idleConnections() const { return int(mIdle.size()); }
    // At most this many wait at once; the oldest closes first.
    static constexpr int kMaxIdle = 8;

private:
    friend class HttpReply;
    // The request's bytes; null when no request can be made for the URL and headers.
    static QByteArray RequestFor(const QUrl &url, const HttpHeaders &headers);
    QAbstractSocket *takeIdle(const QString &origin);
    void keepIdle(const QString &origin, QAbstractSocket *socket);
    void dropIdle(QAbstractSocket *socket);

    struct Idle
    {
        QString origin;
        QAbstractSocket *socket;
    };
    std::vector<Idle> mIdle;
};
