// A small HTTP/1.1 server on loopback for tests: scripted answers, dropped connections, missing
// Content-Length, Basic challenges and redirects; hostile ones too: an answer nobody asked for on a kept
// connection, a head and a few bytes and then silence. Runs on the thread that created it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpTestRequest
{
    QByteArray method;
    QByteArray target;   // as sent: path and query, still percent-encoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Which of the server's connections brought it (1 for the first accepted).
    int connection = 0;

    // The value of the first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    // The path part of the target (before "?"), still encoded.
    QByteArray path() const;
    // The decoded Basic credential; false when there is none.
    bool basicCredential(QByteArray *user, QByteArray *password) const;
};

struct HttpTestResponse
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Without a length the body ends when the server closes the connection.
    bool contentLength = true;
    // When >= 0: the full length is announced, this many body bytes are sent, then the connection drops.
    qint64 dropAfter = -1;
    // Close the connection after the answer.
    bool close = false;
    // Pause before the answer; a negative value never answers (the client's time-out must act).
    int delayMs = 0;
    // The body is sent in pieces of this size with chunkDelayMs between them (0: all at once).
    int chunkSize = 0;
    int chunkDelayMs = 0;
    // When >= 0: the Content-Length announced instead of the body's own size; the connection closes after
    // the body, in order, so a shorter body reads as an early end.
    qint64 statedLength = -1;
    // After the head, bytes flow without end (in chunkSize pieces, default 64 KiB, chunkDelayMs apart)
    // until the client goes away.
    bool endless = false;
    // The head goes out in the same pieces as the body, chunkDelayMs apart.
    bool chunkHead = false;
    // When not null: these bytes are the whole answer, as they stand (in chunkSize pieces when set); the
    // connection closes after them when close is set, without saying so.
    QByteArray raw;
    // The request is answered by closing the connection.
    bool closeWithoutAnswer = false;
    // The answer goes only once another whole request has come on the same connection (a client that
    // sends one request at a time never gets it).
    bool afterNextRequest = false;
    // When not null: a whole further answer nobody asked for, on the same connection: right behind this
    // answer's body (in the same write), or extraAnswerDelayMs later while the connection is idle. Only
    // with a plain answer that keeps its connection open.
    QByteArray extraAnswer;
    int extraAnswerDelayMs = 0;
    // The extra answer goes instead once the next request has come on the connection, in one write with
    // that request's answer and before it: the client has sent its request and reads the extra one first.
    bool extraAnswerOnNextRequest = false;
    // When >= 0: the full length is announced, this many body bytes are sent, and then nothing more while
    // the connection stays open, until the client goes away.
    qint64 stallAfter = -1;
    // When not empty: the answer goes only once a request for this path has come, on any connection.
    QByteArray afterRequestFor;

    static HttpTestResponse ok(const QByteArray &body);
    static HttpTestResponse withStatus(int status, const QByteArray &body = QByteArray());
    static HttpTestResponse basicChallenge(const QByteArray &realm = "media");
    static HttpTestResponse redirect(const QByteArray &location, int status = 302);
    // The bytes of a 200 answer with this body and its Content-Length: the form of an extra answer.
    static QByteArray wireOk(const QByteArray &body);
};

class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpTestResponse(const HttpTestRequest &)>;

    // Listens on the address (127.0.0.1 by default; 127.0.0.2 serves as "another host") at a free port.
    explicit HttpTestServer(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")),
                            QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://ADDRESS:PORT/", ending in "/".
    QString baseURL() const;
    QString host() const { return mAddress.toString(); }

    // Answers come first from the queue, in order; when it is empty, from the handler; without one, 404.
    void enqueue(const HttpTestResponse &response);
    void setHandler(Handler handler) { mHandler = std::move(handler); }

    // A handler that asks for Basic credentials and serves body to the right ones.
    static Handler basicAuthHandler(const QByteArray &user, const QByteArray &password, const QByteArray &body);

    const QList<HttpTestRequest> &requests() const { return mRequests; }
    int requestCount() const { return mRequests.size(); }
    void clearRequests() { mRequests.clear(); }
    // Connections accepted so far.
    int connectionCount() const { return mConnections; }
    // Connections open now.
    int openConnectionCount() const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpTestRequest &request);
    void send(QTcpSocket *socket, const HttpTestResponse &response);
    void sendChunks(QTcpSocket *socket, QByteArray rest, int chunkSize, int delayMs, bool closeAfter);
    void sendEndless(QTcpSocket *socket, int chunkSize, int delayMs);
    // Answers a request that came while the last one was answered.
    void serveBuffered(QTcpSocket *socket);

    QHostAddress mAddress;
    QTcpServer *mServer = nullptr;
    QList<HttpTestResponse> mQueue;
    Handler mHandler;
    QList<HttpTestRequest> mRequests;
    int mConnections = 0;
    // Answers waiting for the next request on their connection.
    QHash<QTcpSocket *, HttpTestResponse> mWaiting;
    // Answers waiting for a request of another path.
    QList<QPair<QPointer<QTcpSocket>, HttpTestResponse>> mWaitingFor;
};
