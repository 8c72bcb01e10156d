/*
 * Plays an HTTP/1.1 server whose answers can be late, slow, cut off or malformed on demand.
 * onReadyRead() gathers bytes until a request is complete, records it and hands it to answer(),
 * which picks a response and either holds it back or passes it to send(). The state of a
 * connection lives in dynamic properties of its socket; the busy flag there keeps a later request
 * waiting in the buffer while an answer is pending. After an answer on a connection that stays
 * open, serveBuffered() looks for such a request.
 */
#include "HttpTestServer.h"

#include <algorithm>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Bytes received on the connection that no request has consumed yet.
const char *kBufferProperty = "httpTestBuffer";
// True while an answer is held back or still being written.
const char *kBusyProperty = "httpTestBusy";
// The connection's number, counted from 1, copied into each of its requests.
const char *kConnectionProperty = "httpTestConnection";
// Bytes to write when the next request arrives, ahead of its answer.
const char *kStrayProperty = "httpTestStray";

QByteArray ReasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
}

QByteArray HttpTestRequest::header(const QByteArray &name) const
{
    // The first header of that name wins when it occurs more than once; names are compared without
    // regard to case.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

QByteArray HttpTestRequest::path() const
{
    int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

bool HttpTestRequest::basicCredential(QByteArray *user, QByteArray *password) const
{
    QByteArray value = header("Authorization").trimmed();
    if (!value.startsWith("Basic "))
        return false;
    QByteArray decoded = QByteArray::fromBase64(value.mid(6).trimmed());
    // Split at the first colon, as a password may contain more of them: "u:a:b" is user "u" with
    // password "a:b".
    int colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    // Either pointer may be null when the caller needs only the other part.
    if (user)
        *user = decoded.left(colon);
    if (password)
        *password = decoded.mid(colon + 1);
    return true;
}

HttpTestResponse HttpTestResponse::ok(const QByteArray &body)
{
    HttpTestResponse r;
    r.body = body;
    return r;
}

HttpTestResponse HttpTestResponse::withStatus(int status, const QByteArray &body)
{
    HttpTestResponse r;
    r.status = status;
    r.body = body;
    return r;
}

HttpTestResponse HttpTestResponse::basicChallenge(const QByteArray &realm)
{
    HttpTestResponse r;
    r.status = 401;
    r.body = "unauthorized";
    r.headers.append({"WWW-Authenticate", "Basic realm=\"" + realm + "\""});
    return r;
}

HttpTestResponse HttpTestResponse::redirect(const QByteArray &location, int status)
{
    HttpTestResponse r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

QByteArray HttpTestResponse::wireOk(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

HttpTestServer::HttpTestServer(const QHostAddress &address, QObject *parent)
    : QObject(parent), mAddress(address), mServer(new QTcpServer(this))
{
    connect(mServer, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
    // Port 0 lets the system choose a free port, which port() reports; a failed listen shows only
    // in isListening().
    mServer->listen(address, 0);
}

HttpTestServer::~HttpTestServer() = default;

bool HttpTestServer::isListening() const { return mServer->isListening(); }
quint16 HttpTestServer::port() const { return mServer->serverPort(); }

QString HttpTestServer::baseURL() const
{
    return QStringLiteral("http://%1:%2/").arg(mAddress.toString()).arg(port());
}

int HttpTestServer::openConnectionCount() const
{
    int open = 0;
    // Finds the sockets that onNewConnection() made children of this object. Those already
    // disconnected but awaiting deletion are left out by the state check.
    for (const QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

void HttpTestServer::enqueue(const HttpTestResponse &response) { mQueue.append(response); }

HttpTestServer::Handler HttpTestServer::basicAuthHandler(const QByteArray &user, const QByteArray &password,
                                                         const QByteArray &body)
{
    // Captures copies, because the handler runs long after the arguments of this call are gone.
    return [user, password, body](const HttpTestRequest &request) {
        QByteArray u, p;
        if (request.basicCredential(&u, &p) && u == user && p == password)
            return HttpTestResponse::ok(body);
        return HttpTestResponse::basicChallenge();
    };
}

void HttpTestServer::onNewConnection()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        ++mConnections;
        socket->setProperty(kConnectionProperty, mConnections);
        // The socket starts as a child of the QTcpServer; openConnectionCount() searches only this
        // object's direct children.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpTestServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    // Stored before any check, so an incomplete request is kept until more bytes arrive.
    socket->setProperty(kBufferProperty, buffer);
    if (socket->property(kBusyProperty).toBool()) {
        // An answer that waits for the next request goes once it is here.
        if (mWaiting.contains(socket) && buffer.contains("\r\n\r\n")) {
            // Only the end of the next request's head is needed here; that request stays in the
            // buffer. Busy is cleared before sending, or onReadyRead() would stop at the flag when
            // serveBuffered() calls it for that request.
            HttpTestResponse response = mWaiting.take(socket);
            socket->setProperty(kBusyProperty, false);
            send(socket, response);
        }
        return;
    }
    int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    HttpTestRequest request;
    QList<QByteArray> lines = buffer.left(end).split('\n');
    // "GET /a?b=1 HTTP/1.1" gives method "GET" and target "/a?b=1"; value() yields empty text
    // where a part is absent.
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qint64 length = 0;
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i].trimmed();
        int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray name = line.left(colon).trimmed();
        QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": with the head ending at 50 and a Content-Length of 10,
    // the request is complete at 64 bytes.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    request.connection = socket->property(kConnectionProperty).toInt();
    // Bytes past the body belong to the next request and stay buffered.
    socket->setProperty(kBufferProperty, buffer.mid(end + 4 + length));
    // Recorded before anything is answered, since answer() searches this list for the path that a
    // response waits for.
    mRequests.append(request);
    const QByteArray stray = socket->property(kStrayProperty).toByteArray();
    if (!stray.isEmpty()) {
        socket->setProperty(kStrayProperty, QVariant());
        socket->write(stray);
    }
    // Releases the responses held for this path. The index does not advance after takeAt(),
    // because the next entry moves into the same place.
    for (qsizetype i = 0; i < mWaitingFor.size();) {
        if (mWaitingFor[i].second.afterRequestFor != request.path()) {
            ++i;
            continue;
        }
        auto [waiting, response] = mWaitingFor.takeAt(i);
        // The pointer is null when that client has gone; its entry is then dropped.
        if (waiting) {
            waiting->setProperty(kBusyProperty, false);
            response.afterRequestFor.clear();
            send(waiting, response);
        }
    }
    answer(socket, request);
}

void HttpTestServer::answer(QTcpSocket *socket, const HttpTestRequest &request)
{
    HttpTestResponse response;
    // Queued responses come first, each used once; the handler is asked only when the queue is
    // empty, and without either the answer is 404.
    if (!mQueue.isEmpty())
        response = mQueue.takeFirst();
    else if (mHandler)
        response = mHandler(request);
    else
        response = HttpTestResponse::withStatus(404, "not found");
    // A negative delay means no answer ever: the flag stays set and the connection stays open
    // until the client gives up.
    if (response.delayMs < 0) {
        socket->setProperty(kBusyProperty, true);
        return;
    }
    if (!response.afterRequestFor.isEmpty()) {
        // The current request is in the list too, so a response that waits for its own path goes
        // out at once.
        const bool here = std::any_of(mRequests.begin(), mRequests.end(),
                                      [&](const HttpTestRequest &r) { return r.path() == response.afterRequestFor; });
        if (!here) {
            socket->setProperty(kBusyProperty, true);
            mWaitingFor.append({QPointer<QTcpSocket>(socket), response});
            return;
        }
    }
    if (response.afterNextRequest) {
        socket->setProperty(kBusyProperty, true);
        mWaiting.insert(socket, response);
        QPointer<QTcpSocket> guard(socket);
        // The map is keyed by the bare pointer, so the entry must go with the socket; otherwise a
        // new socket at the same address could inherit the response. The pointer serves only as a
        // key here and is not followed.
        connect(socket, &QObject::destroyed, this, [this, socket] { mWaiting.remove(socket); });
        // It may be here already.
        if (socket->property(kBufferProperty).toByteArray().contains("\r\n\r\n"))
            QMetaObject::invokeMethod(this, [this, guard] {
                if (guard)
                    onReadyRead(guard);
            }, Qt::QueuedConnection);
        return;
    }
    if (response.delayMs > 0) {
        socket->setProperty(kBusyProperty, true);
        QPointer<QTcpSocket> guard(socket);
        // The socket may be deleted before the timer fires, which the guard detects. Responses
        // released from one of the waits above go straight to send(), so this delay does not apply
        // to them.
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                send(guard, response);
        });
        return;
    }
    send(socket, response);
}

void HttpTestServer::send(QTcpSocket *socket, const HttpTestResponse &response)
{
    // The cases below are tried in order and most return, so when several fields are set the
    // earlier case decides.
    if (response.closeWithoutAnswer) {
        socket->disconnectFromHost();
        return;
    }
    if (!response.raw.isNull()) {
        if (response.chunkSize > 0) {
            socket->setProperty(kBusyProperty, true);
            sendChunks(socket, response.raw, response.chunkSize, response.chunkDelayMs, response.close);
            return;
        }
        // Raw bytes go out exactly as given, without a status line or headers added.
        socket->write(response.raw);
        if (response.close)
            socket->disconnectFromHost();
        else
            serveBuffered(socket);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + ReasonFor(response.status) + "\r\n";
    for (const auto &h : response.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Without a Content-Length the client can tell the end of the body only from the close. With a
    // false length or a cut body, the byte count no longer marks where the next answer starts, so
    // the connection cannot be reused.
    bool closeAfter = response.close || !response.contentLength || response.dropAfter >= 0 ||
                      response.statedLength >= 0 || response.endless;
    // A statedLength replaces the real size: a body of 5 bytes with a statedLength of 10 announces
    // 10, sends 5 and closes.
    if (response.contentLength)
        head += "Content-Length: " +
                QByteArray::number(response.statedLength >= 0 ? response.statedLength : response.body.size()) + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    QByteArray body = response.body;
    if (response.endless) {
        socket->setProperty(kBusyProperty, true);
        socket->write(head);
        sendEndless(socket, response.chunkSize > 0 ? response.chunkSize : 64 * 1024, response.chunkDelayMs);
        return;
    }
    if (response.dropAfter >= 0) {
        socket->write(head + body.left(response.dropAfter));
        // abort() discards unsent data, so the bytes are pushed out first and get 20 ms to leave.
        socket->flush();
        // Reset rather than close, so that the client cannot mistake it for an orderly end.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(20, this, [guard] {
            if (guard)
                guard->abort();
        });
        return;
    }
    if (response.stallAfter >= 0) {
        // Busy for good: a later request on this connection gets nothing either.
        socket->setProperty(kBusyProperty, true);
        socket->write(head + body.left(response.stallAfter));
        socket->flush();
        return;
    }
    // Here the head is cut into pieces as well. The pieces are plain writes spread over time, not
    // HTTP chunked encoding.
    if (response.chunkSize > 0 && response.chunkHead) {
        socket->setProperty(kBusyProperty, true);
        sendChunks(socket, head + body, response.chunkSize, response.chunkDelayMs, closeAfter);
        return;
    }
    // A body that fits into one chunk falls through to the single write below.
    if (response.chunkSize > 0 && body.size() > response.chunkSize) {
        socket->setProperty(kBusyProperty, true);
        socket->write(head);
        sendChunks(socket, body, response.chunkSize, response.chunkDelayMs, closeAfter);
        return;
    }
    // Extra bytes that are due at once join the answer in one write, so the client may find them
    // right behind the body. They make sense only on a connection that stays open.
    const bool extraNow = !response.extraAnswer.isNull() && response.extraAnswerDelayMs <= 0
                          && !response.extraAnswerOnNextRequest && !closeAfter;
    socket->write(extraNow ? head + body + response.extraAnswer : head + body);
    socket->setProperty(kBusyProperty, false);
    if (closeAfter) {
        socket->disconnectFromHost();
        return;
    }
    if (!response.extraAnswer.isNull() && response.extraAnswerOnNextRequest) {
        // Kept on the socket until onReadyRead() has the next complete request.
        socket->setProperty(kStrayProperty, response.extraAnswer);
    } else if (!response.extraAnswer.isNull() && !extraNow)
        QTimer::singleShot(response.extraAnswerDelayMs, this, [guard = QPointer<QTcpSocket>(socket), extra = response.extraAnswer] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                guard->write(extra);
        });
    serveBuffered(socket);
}

void HttpTestServer::serveBuffered(QTcpSocket *socket)
{
    // Queued rather than called directly, so a row of buffered requests does not nest send()
    // inside send(). Only the end of a head is looked for; onReadyRead() itself waits for a
    // missing body.
    if (socket->property(kBufferProperty).toByteArray().contains("\r\n\r\n"))
        QMetaObject::invokeMethod(this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard)
                onReadyRead(guard);
        }, Qt::QueuedConnection);
}

void HttpTestServer::sendChunks(QTcpSocket *socket, QByteArray rest, int chunkSize, int delayMs, bool closeAfter)
{
    // Writes one piece and schedules itself for the rest: 10 bytes with a chunkSize of 4 go out as
    // 4, 4 and 2, delayMs apart.
    socket->write(rest.left(chunkSize));
    rest.remove(0, chunkSize);
    if (rest.isEmpty()) {
        // The connection is free for its next request only after the last piece.
        socket->setProperty(kBusyProperty, false);
        if (closeAfter)
            socket->disconnectFromHost();
        else
            serveBuffered(socket);
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(delayMs, this, [this, guard, rest, chunkSize, delayMs, closeAfter] {
        if (guard)
            sendChunks(guard, rest, chunkSize, delayMs, closeAfter);
    });
}

void HttpTestServer::sendEndless(QTcpSocket *socket, int chunkSize, int delayMs)
{
    // The client's disconnect is what ends the stream; nothing here counts the bytes sent.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Only as much waits in the socket's buffer as the client takes.
    if (socket->bytesToWrite() < 4 * qint64(chunkSize))
        socket->write(QByteArray(chunkSize, 'z'));
    QPointer<QTcpSocket> guard(socket);
    // Scheduled even when nothing was written, so that sending resumes once the client has read
    // enough.
    QTimer::singleShot(delayMs, this, [this, guard, chunkSize, delayMs] {
        if (guard)
            sendEndless(guard, chunkSize, delayMs);
    });
}
