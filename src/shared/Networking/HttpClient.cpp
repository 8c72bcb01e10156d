/*
 * Runs HTTP/1.1 GET requests over Qt sockets, keeps connections for reuse and can send one request
 * behind another on the same connection. A reply takes an idle socket of its origin or opens a new
 * one, writes its request, and then process() parses the head, chooses how the body is delimited
 * and emits the signals. Body bytes may lie in mIn (from mInPos on) and after them in the socket,
 * so the two are read in that order. Reading drives the rest: afterConsume() notices the end of
 * the body and passes the socket to the reply waiting behind, to the client's idle list, or closes
 * it. Signals come through process(), mostly queued on the event loop, and mGeneration lets code
 * that has just emitted one notice an abort() made by a slot.
 */
#include "HttpClient.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace {
constexpr qint64 kMaxChunkSizeLine = 1024;
// What a chunk's size may hold: 15 hexadecimal digits stay within qint64.
constexpr int kMaxChunkSizeDigits = 15;

bool IsHttps(const QUrl &url) { return url.scheme() == QLatin1String("https"); }

int DefaultPort(const QUrl &url) { return IsHttps(url) ? 443 : 80; }

QString OriginOf(const QUrl &url)
{
    return url.scheme() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
           + QString::number(url.port(DefaultPort(url)));
}

bool HoldsLineBreak(const QByteArray &text) { return text.contains('\r') || text.contains('\n'); }

bool IsToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    // The casts matter where char is signed: a byte of 0x80 or above would otherwise compare as
    // negative.
    for (char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == ':')
            return false;
    return true;
}

// A Content-Length value: decimal digits, or a list of equal ones; -2 when it is not one.
qint64 ParseContentLength(const QByteArray &value)
{
    // The -1 is a marker for "no part seen yet". split() yields at least one part, so an empty
    // value fails as an empty part: "5, 5" gives 5, while "5,6", "5," and "" give -2.
    qint64 result = -1;
    for (const QByteArray &part : value.split(',')) {
        const QByteArray digits = part.trimmed();
        // Eighteen digits are at most 999999999999999999, which fits qint64, so the multiplication
        // below cannot overflow.
        if (digits.isEmpty() || digits.size() > 18)
            return -2;
        qint64 n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return -2;
            n = n * 10 + (c - '0');
        }
        if (result >= 0 && n != result)
            return -2;
        result = n;
    }
    return result;
}

bool HasToken(const QByteArray &value, const char *token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "HTTP/1.x NNN reason", with a status of 100 to 599.
bool ParseStatusLine(const QByteArray &line, int *status, bool *http11)
{
    // The shortest line accepted is "HTTP/1.1 200", which has 12 characters; testing the size
    // first keeps the indexed reads within the line. The caller trims the line, so a missing
    // reason may come with or without its space.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line[7] != '0' && line[7] != '1') || line[8] != ' '
        || (line.size() > 12 && line[12] != ' '))
        return false;
    int n = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        n = n * 10 + (line[i] - '0');
    }
    *status = n;
    *http11 = line[7] == '1';
    return n >= 100 && n <= 599;
}

// The header lines after the status line; a folded line continues the header before it.
bool ParseHeaderLines(const QList<QByteArray> &lines, HttpHeaders *headers)
{
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // A folded line is joined with one space: "A: x" followed by "   y" gives "x y". With no
        // header before it, it falls through and is refused, as its name would hold a blank.
        if ((line[0] == ' ' || line[0] == '\t') && !headers->isEmpty()) {
            headers->last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with one at its start, leaves the name empty, and IsToken()
        // refuses it. A blank before the colon ("Name : x") is refused as well.
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (!IsToken(name))
            return false;
        headers->append({name, line.mid(colon + 1).trimmed()});
    }
    return true;
}

HttpReply::Error ErrorForSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError: return HttpReply::Error::HostNotFound;
    case QAbstractSocket::ConnectionRefusedError: return HttpReply::Error::ConnectionRefused;
    case QAbstractSocket::SocketTimeoutError: return HttpReply::Error::TimedOut;
    case QAbstractSocket::RemoteHostClosedError: return HttpReply::Error::RemoteClosed;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return HttpReply::Error::Tls;
    default: return HttpReply::Error::Other;
    }
}

// Signals are cut first so that abort() cannot call back into a reply or the client. Deletion is
// deferred because this also runs inside slots called by the socket itself. Null is accepted.
void CloseSocket(QAbstractSocket *socket)
{
    if (!socket)
        return;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}
}

// ---- HttpClient

HttpClient::HttpClient(QObject *parent) : QObject(parent) {}

// Idle sockets have no QObject parent, so nothing else would delete them.
HttpClient::~HttpClient()
{
    for (const Idle &idle : mIdle)
        CloseSocket(idle.socket);
}

// Builds the whole request head, or returns a null array when the URL or a header cannot be sent;
// callers test isNull() and then create no reply.
QByteArray HttpClient::RequestFor(const QUrl &url, const HttpHeaders &headers)
{
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QByteArray();
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    if (!target.startsWith('/') || HoldsLineBreak(target) || target.contains(' '))
        return QByteArray();
    // QUrl gives an IPv6 host without brackets, and without them its colons would run into the
    // port's: ::1 on port 8080 becomes "[::1]:8080".
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(DefaultPort(url));
    if (port != DefaultPort(url))
        host += ':' + QByteArray::number(port);

    QByteArray request;
    request.reserve(256 + target.size());
    request += "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: Zelvo Media Updater\r\n";
    for (const auto &h : headers) {
        // A line break in a value would end that header and begin another, so one bad header
        // refuses the whole request.
        if (!IsToken(h.first) || HoldsLineBreak(h.second))
            return QByteArray();
        request += h.first + ": " + h.second + "\r\n";
    }
    request += "\r\n";
    return request;
}

// Null when the request cannot be built. The reply has no parent and the client keeps no list of
// replies, so deleting it is up to the caller.
HttpReply *HttpClient::get(const QUrl &url, const HttpHeaders &headers)
{
    QByteArray request = RequestFor(url, headers);
    if (request.isNull())
        return nullptr;
    auto *reply = new HttpReply(this, url, OriginOf(url), std::move(request));
    reply->start();
    return reply;
}

HttpReply *HttpClient::getBehind(HttpReply *ahead, const QUrl &url, const HttpHeaders &headers)
{
    // Only behind an answer still to come on a connection that has kept itself open once: a server that
    // closes after every answer, or one not yet known, gets one request at a time.
    // A reply that has ended, failed or been aborted holds no socket.
    if (!ahead || ahead->mClient != this || !ahead->mSocket || !ahead->mReused || !ahead->mRequestSent
        || ahead->mPipelined || ahead->mHeld || ahead->mOrigin != OriginOf(url)
        || ahead->mSocket->state() != QAbstractSocket::ConnectedState)
        return nullptr;
    QByteArray request = RequestFor(url, headers);
    if (request.isNull())
        return nullptr;
    auto *reply = new HttpReply(this, url, OriginOf(url), std::move(request));
    // The new reply owns no socket yet: its request travels on the socket of the reply ahead, and
    // takeOver() gives it that socket later. Being held, it stays silent until claim().
    reply->mHeld = true;
    reply->mQueued = true;
    reply->mRequestSent = true;
    reply->mAhead = ahead;
    ahead->mNext = reply;
    // Stays set even if the reply behind goes away. Its answer would still arrive on this
    // connection, so afterConsume() must not put the socket among the idle ones.
    ahead->mPipelined = true;
    ahead->mSocket->write(reply->mRequest);
    ahead->mSocket->flush();
    return reply;
}

// Searches from the back, so the connection kept most recently is tried first. The caller owns the
// socket returned; null means that a new connection is needed.
QAbstractSocket *HttpClient::takeIdle(const QString &origin)
{
    for (auto it = mIdle.rbegin(); it != mIdle.rend(); ++it) {
        if (it->origin != origin)
            continue;
        QAbstractSocket *socket = it->socket;
        // A reverse iterator's base() points one element further on, so std::next() is needed to
        // erase the element that it refers to.
        mIdle.erase(std::next(it).base());
        socket->disconnect(this);
        // Bytes waiting on an idle connection answer no request of ours and would be taken for the
        // start of the next answer.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        CloseSocket(socket);
        // The erase has invalidated the iterators, so the search starts again. Each round removes
        // an entry, so it ends.
        return takeIdle(origin);
    }
    return nullptr;
}

void HttpClient::keepIdle(const QString &origin, QAbstractSocket *socket)
{
    // An idle connection that speaks or closes is of no further use.
    connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { dropIdle(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { dropIdle(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { dropIdle(socket); });
    mIdle.push_back({origin, socket});
    // The limit covers all origins together, and the entry at the front has been idle longest.
    if (int(mIdle.size()) > kMaxIdle) {
        CloseSocket(mIdle.front().socket);
        mIdle.erase(mIdle.begin());
    }
}

void HttpClient::dropIdle(QAbstractSocket *socket)
{
    for (auto it = mIdle.begin(); it != mIdle.end(); ++it) {
        if (it->socket == socket) {
            mIdle.erase(it);
            CloseSocket(socket);
            return;
        }
    }
}

// ---- HttpReply

HttpReply::HttpReply(HttpClient *client, const QUrl &url, QString origin, QByteArray request)
    : QObject(nullptr), mClient(client), mUrl(url), mOrigin(std::move(origin)), mRequest(std::move(request))
{
}

// A reply waiting behind must not go down with this one: releaseNext() sends its request again on
// a connection of its own.
HttpReply::~HttpReply()
{
    CloseSocket(mSocket);
    leaveQueue();
    releaseNext();
}

void HttpReply::leaveQueue()
{
    // The reply ahead keeps no connection for an answer nobody reads.
    if (mAhead && mAhead->mNext == this)
        mAhead->mNext = nullptr;
    mAhead = nullptr;
    mQueued = false;
}

// The link is cleared before the resend, so that neither side still points to the other when the
// next reply opens its connection.
void HttpReply::releaseNext()
{
    HttpReply *next = mNext;
    mNext = nullptr;
    if (next && next->mQueued)
        next->resendFresh();
}

// Starts the request over: bytes and scan position of the old connection are dropped, or they
// would be parsed as part of the new answer. It goes directly to a new connection and does not try
// the idle ones.
void HttpReply::resendFresh()
{
    leaveQueue();
    mIn.clear();
    mInPos = 0;
    mHeadScanned = 0;
    mRequestSent = false;
    openConnection();
}

// Called by the reply ahead when its answer has ended. The leftover bytes were read past that end
// and are the beginning of this reply's answer.
void HttpReply::takeOver(QAbstractSocket *socket, QByteArray leftover)
{
    leaveQueue();
    mReused = true;
    mIn = std::move(leftover);
    mInPos = 0;
    // Once a part of the answer is here, a closing connection must no longer lead to the silent
    // retry in retryFresh().
    mAnyByte = !mIn.isEmpty() || socket->bytesAvailable() > 0;
    attach(socket);
    // The bytes may have come before the slots were connected, in which case no readyRead
    // announces them again. A held reply gets this pass from claim().
    if (!mHeld)
        scheduleProcess();
}

void HttpReply::claim()
{
    if (!mHeld)
        return;
    mHeld = false;
    if (mFinished)
        return;
    // What came while held is told now, from the event loop.
    if (mClosedByPeer && !mSocket && mError == Error::None) {
        // The generation is compared when the queued call runs, so an abort() made in between
        // cancels it.
        QMetaObject::invokeMethod(this, [this, generation = mGeneration] {
            if (alive(generation))
                closedVerdict();
        }, Qt::QueuedConnection);
        return;
    }
    // While still queued there is no answer to look at; takeOver() schedules the pass once the
    // socket arrives, since mHeld is now false.
    if (!mQueued)
        scheduleProcess();
}

QByteArray HttpReply::header(const char *name) const
{
    for (const auto &h : mHeaders)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

void HttpReply::setReadBufferSize(qint64 bytes)
{
    // Qt takes 0 as "no limit", so a negative value means that too. The value is stored as well
    // because attach() applies it to sockets that come later.
    mReadBufferSize = std::max<qint64>(0, bytes);
    if (mSocket)
        mSocket->setReadBufferSize(mReadBufferSize);
}

void HttpReply::start()
{
    if (mClient)
        if (QAbstractSocket *socket = mClient->takeIdle(mOrigin)) {
            // Set before sending, since sendRequest() and retryFresh() both treat a kept
            // connection differently.
            mReused = true;
            attach(socket);
            sendRequest();
            return;
        }
    openConnection();
}

void HttpReply::openConnection()
{
    mReused = false;
    const QString host = mUrl.host();
    const quint16 port = quint16(mUrl.port(DefaultPort(mUrl)));
    if (IsHttps(mUrl)) {
        if (!QSslSocket::supportsSsl()) {
            fail(Error::Tls, QStringLiteral("TLS is not available"));
            return;
        }
        auto *socket = new QSslSocket;
        // Attached before connecting, so that an early error reaches onSocketError(). The request
        // waits for encrypted() and not connected(), so it is written after the handshake.
        attach(socket);
        connect(socket, &QSslSocket::encrypted, this, &HttpReply::sendRequest);
        socket->connectToHostEncrypted(host, port);
        return;
    }
    auto *socket = new QTcpSocket;
    attach(socket);
    connect(socket, &QTcpSocket::connected, this, &HttpReply::sendRequest);
    socket->connectToHost(host, port);
}

void HttpReply::attach(QAbstractSocket *socket)
{
    mSocket = socket;
    socket->setReadBufferSize(mReadBufferSize);
    connect(socket, &QAbstractSocket::readyRead, this, &HttpReply::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpReply::onDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpReply::onSocketError);
}

// Gives up the socket with its slots disconnected; the caller must close it or pass it on. mSocket
// is cleared first, which the slots and sendRequest() take as a sign to do nothing.
QAbstractSocket *HttpReply::detach()
{
    QAbstractSocket *socket = mSocket;
    mSocket = nullptr;
    if (socket)
        socket->disconnect(this);
    return socket;
}

void HttpReply::sendRequest()
{
    if (!mSocket)
        return;
    // A kept connection has it already.
    if (!mReused)
        mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    mRequestSent = true;
    // Out now, not at the next pass of the event loop: the owner goes on with its own work meanwhile.
    mSocket->write(mRequest);
    mSocket->flush();
}

void HttpReply::onReadyRead()
{
    // Noted even while held: otherwise a later close would look like one that came before the
    // answer, and the request would be sent twice.
    if (mSocket && mSocket->bytesAvailable() > 0)
        mAnyByte = true;
    if (!mHeld)
        process();
}

// True means that the old socket is gone and a new attempt has started, so the caller must return
// at once. Any byte of an answer rules the retry out.
bool HttpReply::retryFresh()
{
    // A kept connection the server closed while it waited: the request goes again on a new one, once.
    if (!mReused || mAnyByte || mTriedFresh || mFinished)
        return false;
    mTriedFresh = true;
    CloseSocket(detach());
    resendFresh();
    return true;
}

void HttpReply::onDisconnected()
{
    if (!mSocket)
        return;
    if (retryFresh())
        return;
    // Must be set before closedVerdict(), because for a body without stated length the close is
    // what marks its end.
    mClosedByPeer = true;
    // What the socket still holds is the answer's last part (added to what was read and not yet used).
    fillIn(qint64(mIn.size() - mInPos) + mSocket->bytesAvailable());
    CloseSocket(detach());
    // The request sent behind this one can no longer be answered here, so it moves to its own
    // connection even if this reply is held.
    releaseNext();
    if (mFinished || mHeld)
        return;
    closedVerdict();
}

void HttpReply::closedVerdict()
{
    const quint64 generation = mGeneration;
    // The buffered bytes get their chance first, as they may complete the answer. If 6 of 10
    // stated bytes came, process() does not finish and the close becomes an error; with all 10 it
    // finishes normally, read or not.
    process();
    if (!alive(generation) || mFinished)
        return;
    if (mStage == Stage::Head)
        fail(Error::RemoteClosed, QStringLiteral("The connection closed before the answer arrived"));
    else if (mStage == Stage::Body && mFraming != Framing::UntilClose)
        fail(Error::RemoteClosed, QStringLiteral("The connection closed before the answer ended"));
}

void HttpReply::onSocketError()
{
    if (!mSocket)
        return;
    const QAbstractSocket::SocketError error = mSocket->error();
    // A close by the server can be the regular end of a body, so it takes the path that keeps the
    // bytes still in the socket.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    if (retryFresh())
        return;
    const QString text = mSocket->errorString();
    fail(ErrorForSocket(error), text);
}

// Ends the reply without finished(): mFinished stops later passes of process(), the new generation
// stops those under way, and Stage::Done makes bytesAvailable() return 0.
void HttpReply::abort()
{
    ++mGeneration;
    mFinished = true;
    mStage = Stage::Done;
    CloseSocket(detach());
    leaveQueue();
    releaseNext();
}

void HttpReply::fail(Error error, const QString &text)
{
    // The first error stays; later ones, and those after the end, are ignored.
    if (mFinished || mError != Error::None)
        return;
    mError = error;
    mErrorString = text;
    CloseSocket(detach());
    releaseNext();
    // The signal comes from the event loop, never from inside a call of the owner.
    scheduleProcess();
}

void HttpReply::scheduleProcess()
{
    // One queued pass serves all requests made before it runs. Inside process() none is needed,
    // since it looks at the error and the end itself before leaving; a held reply waits for
    // claim().
    if (mProcessQueued || mInProcess || mHeld)
        return;
    mProcessQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the pass, so that what happens during it can queue another.
        mProcessQueued = false;
        process();
    }, Qt::QueuedConnection);
}

void HttpReply::finish()
{
    if (mFinished)
        return;
    mFinished = true;
    Q_EMIT finished();
}

// Tells whether the rest of the body is here, though perhaps unread. With 100 bytes left, 40 in
// mIn and 60 in the socket are enough. A chunked body counts as arrived only after its trailer is
// parsed, which needs the data before it to be read.
bool HttpReply::arrived()
{
    switch (mFraming) {
    case Framing::Length: return inAvailable() >= mLeft;
    case Framing::Chunked: return mBodyEnded;
    case Framing::UntilClose: return mClosedByPeer;
    case Framing::None: return true;
    }
    return true;
}

// One pass over the state, in fixed order: error, head, body, end. After each signal it checks
// whether the slot aborted or finished the reply before touching anything more.
void HttpReply::process()
{
    if (mFinished || mHeld)
        return;
    const quint64 generation = mGeneration;
    mInProcess = true;
    struct Leave
    {
        HttpReply *reply;
        quint64 generation;
        ~Leave()
        {
            if (reply->alive(generation))
                reply->mInProcess = false;
        }
    } leave{this, generation};
    // An error comes before everything else, so body bytes still buffered are not announced by
    // readyRead().
    if (mError != Error::None) {
        finish();
        return;
    }
    if (mStage == Stage::Head) {
        if (!parseHead()) {
            if (mError != Error::None)
                finish();
            return;
        }
        Q_EMIT metaDataChanged();
        if (!alive(generation) || mFinished)
            return;
    }
    if (mStage == Stage::Body && bytesAvailable() > 0) {
        Q_EMIT readyRead();
        if (!alive(generation) || mFinished)
            return;
    }
    // An end that needs no read: the last chunk's framing.
    afterConsume();
    // A 204 answer is at Stage::Done as soon as its head is parsed, so metaDataChanged() and
    // finished() come in the same pass.
    if (mError != Error::None || mStage == Stage::Done || arrived())
        finish();
}

bool HttpReply::parseHead()
{
    for (;;) {
        // The extra 4 bytes leave room for the blank line: a head whose last line feed is at
        // offset 65536 ends by offset 65538, within the 65540 bytes asked for.
        fillIn(kMaxHeadSize + 4);
        const qint64 buffered = mIn.size() - mInPos;
        qint64 end = -1, next = -1;
        // The search goes on where the last one stopped: a head that trickles in is read once.
        for (qint64 i = mInPos + mHeadScanned; i < mIn.size() && end < 0; ++i) {
            if (mIn[i] != '\n')
                continue;
            // The blank line may be "\n\n" or "\n\r\n". For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" end
            // is 22 and next is 25, the first byte of the body.
            if (i + 1 < mIn.size() && mIn[i + 1] == '\n')
                end = i, next = i + 2;
            else if (i + 2 < mIn.size() && mIn[i + 1] == '\r' && mIn[i + 2] == '\n')
                end = i, next = i + 3;
        }
        if (end < 0 || end - mInPos > kMaxHeadSize) {
            // The last two bytes are searched again, because the end mark may be split: with 10
            // bytes ending in "\n\r", the search resumes at offset 8 and finds the mark when the
            // last "\n" comes.
            mHeadScanned = std::max<qint64>(0, buffered - 2);
            if (end >= 0 || buffered >= kMaxHeadSize + 4)
                fail(Error::HeadTooLarge, QStringLiteral("response head too large (above %1 bytes)").arg(kMaxHeadSize));
            return false;
        }
        const QList<QByteArray> lines = mIn.mid(mInPos, end - mInPos).split('\n');
        mInPos = next;
        mHeadScanned = 0;

        int status = 0;
        bool http11 = true;
        HttpHeaders headers;
        if (!ParseStatusLine(lines.value(0).trimmed(), &status, &http11)) {
            fail(Error::BadResponse, QStringLiteral("not an HTTP/1 answer"));
            return false;
        }
        if (!ParseHeaderLines(lines, &headers)) {
            fail(Error::BadResponse, QStringLiteral("a header line that is not one"));
            return false;
        }
        // Interim answers (100 Continue and the like) come before the one that counts.
        if (status < 200 && status != 101)
            continue;
        if (status == 101) {
            fail(Error::BadResponse, QStringLiteral("a protocol switch that was not asked for"));
            return false;
        }
        mStatus = status;
        mHttp11 = http11;
        mHeaders = std::move(headers);
        break;
    }
    if (!chooseFraming())
        return false;
    mStage = Stage::Body;
    // An answer without body, or with a length of 0, is complete here, and its connection is free
    // before metaDataChanged() goes out.
    afterConsume();
    return true;
}

bool HttpReply::chooseFraming()
{
    const QByteArray connection = header("Connection");
    // HTTP/1.1 keeps the connection unless "close" is given; HTTP/1.0 closes it unless
    // "keep-alive" is given.
    mKeepAlive = !HasToken(connection, "close") && (mHttp11 || HasToken(connection, "keep-alive"));
    const QByteArray transfer = header("Transfer-Encoding");
    // Every Content-Length counts: two that differ make the answer's end unknowable.
    QByteArray length;
    // The values are joined into one list for ParseContentLength(): 5 and 5 become "5,5" and pass
    // as 5, while 5 and 6 are refused.
    for (const auto &h : mHeaders)
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length += (length.isNull() ? QByteArray("") : QByteArray(",")) + h.second;
    mContentLength = -1;
    // Tested before the headers, since a 304 may state the length of a body that it does not send.
    if (mStatus == 204 || mStatus == 304) {
        mFraming = Framing::None;
    } else if (!transfer.isNull()) {
        if (transfer.trimmed().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(Error::BadResponse, QStringLiteral("a Transfer-Encoding other than chunked"));
            return false;
        }
        mFraming = Framing::Chunked;
        mChunkStage = ChunkStage::Size;
        // Both framings at once: the length is ignored and the connection not reused.
        if (!length.isNull())
            mKeepAlive = false;
    } else if (!length.isNull()) {
        const qint64 n = ParseContentLength(length);
        if (n < 0) {
            fail(Error::BadResponse, QStringLiteral("a Content-Length that is not one"));
            return false;
        }
        mFraming = Framing::Length;
        mContentLength = n;
        mLeft = n;
    } else {
        mFraming = Framing::UntilClose;
        mKeepAlive = false;
    }
    return true;
}

// Takes one line of at most maxSize bytes, its line end not counted. Wait consumes nothing, so the
// same call can be repeated when more has come. With maxSize 0, "\r\n" is Ready and "ab" is
// TooLong.
HttpReply::Line HttpReply::takeLine(QByteArray *line, qint64 maxSize)
{
    fillIn(maxSize + 2);
    const qint64 limit = std::min<qint64>(mIn.size(), mInPos + maxSize + 2);
    for (qint64 i = mInPos; i < limit; ++i) {
        if (mIn[i] != '\n')
            continue;
        *line = mIn.mid(mInPos, i - mInPos);
        if (line->endsWith('\r'))
            line->chop(1);
        mInPos = i + 1;
        return line->size() > maxSize ? Line::TooLong : Line::Ready;
    }
    return limit - mInPos >= maxSize + 2 ? Line::TooLong : Line::Wait;
}

// Moves past chunk framing until there is data to read or the body has ended; false means that
// bytes are missing or fail() was called. For "5\r\nhello\r\n0\r\n\r\n" it stops with mLeft at 5,
// and once those are read it runs through to mBodyEnded. The stage is kept between calls, so
// framing may arrive in pieces.
bool HttpReply::advanceChunks()
{
    for (;;) {
        if (mBodyEnded)
            return true;
        QByteArray line;
        switch (mChunkStage) {
        case ChunkStage::Data:
            if (mLeft > 0)
                return true;
            mChunkStage = ChunkStage::DataEnd;
            break;
        case ChunkStage::DataEnd: {
            const Line r = takeLine(&line, 0);
            if (r == Line::Wait)
                return false;
            if (r == Line::TooLong || !line.isEmpty()) {
                fail(Error::BadResponse, QStringLiteral("a chunk that does not end where its size says"));
                return false;
            }
            mChunkStage = ChunkStage::Size;
            break;
        }
        case ChunkStage::Size: {
            const Line r = takeLine(&line, kMaxChunkSizeLine);
            if (r == Line::Wait)
                return false;
            qint64 size = 0;
            int digits = 0;
            for (char c : line) {
                int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (v < 0)
                    break;
                // The sixteenth digit ends the loop before size can overflow, and the count left
                // in digits makes the check below refuse the line. Leading zeros count too.
                if (++digits > kMaxChunkSizeDigits)
                    break;
                size = size * 16 + v;
            }
            // For "1A;x" the size is 26 and the rest ";x", an extension that is ignored; "5 x" is
            // refused.
            const QByteArray rest = line.mid(digits).trimmed();
            if (r == Line::TooLong || digits == 0 || digits > kMaxChunkSizeDigits || (!rest.isEmpty() && !rest.startsWith(';'))) {
                fail(Error::BadResponse, QStringLiteral("a chunk size that is not one"));
                return false;
            }
            if (size == 0) {
                mChunkStage = ChunkStage::Trailer;
            } else {
                mLeft = size;
                mChunkStage = ChunkStage::Data;
            }
            break;
        }
        case ChunkStage::Trailer: {
            // All trailer lines share one budget: a line of 98 bytes uses 100 of it with its line
            // end. Their content is dropped, and an empty line ends the body.
            const Line r = takeLine(&line, kMaxHeadSize - mTrailerBytes);
            if (r == Line::Wait)
                return false;
            if (r == Line::TooLong) {
                fail(Error::HeadTooLarge, QStringLiteral("chunk trailer above %1 bytes").arg(kMaxHeadSize));
                return false;
            }
            mTrailerBytes += line.size() + 2;
            if (line.isEmpty())
                mBodyEnded = true;
            break;
        }
        }
    }
}

qint64 HttpReply::inAvailable() const
{
    return (mIn.size() - mInPos) + (mSocket ? mSocket->bytesAvailable() : 0);
}

// Tops mIn up until it holds maxSize unread bytes; it does not add that many. With 1000 unread and
// maxSize 1026, at most 26 are read. It may shift the buffer and reset mInPos, so positions taken
// before the call no longer hold.
void HttpReply::fillIn(qint64 maxSize)
{
    // Removing read bytes moves the rest, so this waits until all are read or more than 64 KiB
    // have gathered.
    if (mInPos > 0 && (mInPos == mIn.size() || mInPos > 64 * 1024)) {
        mIn.remove(0, mInPos);
        mInPos = 0;
    }
    if (!mSocket)
        return;
    const qint64 want = std::min(maxSize - (mIn.size() - mInPos), mSocket->bytesAvailable());
    if (want <= 0)
        return;
    const qsizetype at = mIn.size();
    mIn.resize(at + want);
    const qint64 got = mSocket->read(mIn.data() + at, want);
    mIn.resize(at + std::max<qint64>(0, got));
}

// Copies raw bytes and knows nothing of framing: the caller must limit maxSize, or bytes of a
// chunk header or of the next answer would be handed out as body.
qint64 HttpReply::take(char *data, qint64 maxSize)
{
    qint64 done = 0;
    const qint64 buffered = mIn.size() - mInPos;
    if (buffered > 0) {
        done = std::min(buffered, maxSize);
        std::copy_n(mIn.constData() + mInPos, done, data);
        mInPos += done;
        if (mInPos == mIn.size()) {
            mIn.clear();
            mInPos = 0;
        }
    }
    if (done < maxSize && mSocket) {
        const qint64 got = mSocket->read(data + done, maxSize - done);
        if (got > 0)
            done += got;
    }
    return done;
}

qint64 HttpReply::bytesAvailable()
{
    if (mStage != Stage::Body)
        return 0;
    switch (mFraming) {
    case Framing::Length: return std::min(inAvailable(), mLeft);
    case Framing::Chunked:
        // Asking for the count may itself parse framing, and so can fail the reply. The result
        // covers the current chunk alone.
        if (!advanceChunks() || mBodyEnded)
            return 0;
        return std::min(inAvailable(), mLeft);
    case Framing::UntilClose: return inAvailable();
    case Framing::None: return 0;
    }
    return 0;
}

qint64 HttpReply::read(char *data, qint64 maxSize)
{
    qint64 done = 0;
    // One call can cross chunks: with chunks of 5 and 5 bytes and maxSize 8 it takes 5, then 3,
    // and leaves mLeft at 2.
    while (done < maxSize) {
        const qint64 n = bytesAvailable();
        if (n <= 0)
            break;
        const qint64 got = take(data + done, std::min(n, maxSize - done));
        if (got <= 0)
            break;
        done += got;
        if (mFraming != Framing::UntilClose)
            mLeft -= got;
    }
    afterConsume();
    return done;
}

qint64 HttpReply::skip(qint64 maxSize)
{
    char scratch[16 * 1024];
    qint64 done = 0;
    while (done < maxSize) {
        const qint64 n = read(scratch, std::min<qint64>(sizeof scratch, maxSize - done));
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Runs after anything that may have used up the body. The stage check lets the hand-over of the
// connection happen once.
void HttpReply::afterConsume()
{
    if (mStage != Stage::Body)
        return;
    bool consumed = false;
    switch (mFraming) {
    case Framing::Length: consumed = mLeft == 0; break;
    case Framing::Chunked: consumed = advanceChunks() && mBodyEnded; break;
    case Framing::UntilClose: consumed = mClosedByPeer && inAvailable() == 0; break;
    case Framing::None: consumed = true; break;
    }
    if (!consumed) {
        // All that is left has come: the end is signalled from the event loop.
        if (!mFinished && mError == Error::None && arrived())
            scheduleProcess();
        return;
    }
    mStage = Stage::Done;
    // The connection serves the next request when the answer ended exactly where its framing says; what
    // follows it belongs to the request sent behind this one.
    QAbstractSocket *socket = detach();
    const bool open = socket && mKeepAlive && mError == Error::None
                      && socket->state() == QAbstractSocket::ConnectedState && mClient;
    if (HttpReply *next = mNext) {
        mNext = nullptr;
        if (open) {
            // Bytes in mIn beyond mInPos were read too far and go along with the socket; without
            // them the next answer would lack its beginning.
            next->takeOver(socket, mIn.mid(mInPos));
        } else {
            CloseSocket(socket);
            next->resendFresh();
        }
        mIn.clear();
        // Kept for reuse only when nothing more is expected or present: no request was ever sent
        // behind this one, and no byte is left over in mIn or the socket.
        mInPos = 0;
    } else if (open && !mPipelined && mIn.size() == mInPos && socket->bytesAvailable() == 0) {
        mClient->keepIdle(mOrigin, socket);
    } else {
        CloseSocket(socket);
    }
    // A body with stated length may have been reported as finished before it was read; then no
    // further pass is needed.
    if (!mFinished)
        scheduleProcess();
}
