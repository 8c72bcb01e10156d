/*
 * Carries the helper's operations over a Unix stream socket, with the wire format and the client
 * in one place. HelperEncode and HelperDecode turn field lists into payloads and back, HelperSend
 * and HelperReceive put the length in front, and HelperParseRequest makes a checked HelperRequest
 * of the decoded fields. Each operation of NuvekHelperConnection builds a field list and passes it
 * to call(), which opens a new connection, checks who serves it and exchanges one request and one
 * answer. The two flags call() leaves behind describe the latest call alone, so read them before
 * making another.
 */
#include "NuvekHelperConnection.h"

#include "Log.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// One NUL goes between fields and none after the last: {"octToDec", "448"} becomes 8 + 1 + 3 = 12
// bytes. Empty fields survive as adjacent NULs, but a field must not contain a NUL itself, or it
// arrives as two.
QByteArray HelperEncode(const QStringList &fields)
{
    QByteArray payload;
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            payload.append('\0');
        payload.append(fields[i].toUtf8());
    }
    return payload;
}

bool HelperDecode(const QByteArray &payload, QStringList &fields)
{
    fields.clear();
    // Stateless makes a sequence cut off at the end of the payload an error; otherwise the decoder
    // would hold it back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing the result as a QString is what runs the conversion, so hasError() must be asked
    // after it.
    QString text = decoder.decode(payload);
    if (decoder.hasError())
        return false;
    // Splitting keeps empty parts, so even an empty payload gives one empty field; callers may use
    // first() after success.
    fields = text.split(QChar(0));
    return true;
}

namespace {
// Decimal only; empty, negative or larger than 32-bit text fails, which leaves the request
// Invalid.
bool ParseNumber(const QString &text, quint32 &value)
{
    bool ok = false;
    value = text.toUInt(&ok);
    return ok;
}
}

// An unknown operation, a wrong argument count or an unreadable number leaves op at Invalid, with
// name still set to what was sent. The count is tested before any argument is read, so fields[1]
// to fields[3] exist where they are used.
HelperRequest HelperParseRequest(const QStringList &fields)
{
    using Op = HelperRequest::Op;
    HelperRequest r;
    if (fields.isEmpty())
        return r;
    const QString &op = fields.first();
    const qsizetype args = fields.size() - 1;
    r.name = op;
    if (op == QLatin1String("version") && args == 0) {
        r.op = Op::Version;
    } else if (args == 3
               && (op == QLatin1String("createFile") || op == QLatin1String("createDirectory")
                   || op == QLatin1String("permitAccessToPath"))) {
        r.op = op == QLatin1String("createFile")        ? Op::CreateFile
               : op == QLatin1String("createDirectory") ? Op::CreateDirectory
                                                        : Op::PermitAccessToPath;
        r.path = fields[1];
        r.forUser = fields[2];
        r.group = fields[3];
    } else if (op == QLatin1String("octToDec") && args == 1 && ParseNumber(fields[1], r.number)) {
        r.op = Op::OctToDec;
        // The text is kept beside the number so that fields() returns it as sent: "007" reads as 7
        // but goes back as "007".
        r.numberText = fields[1];
    } else if (op == QLatin1String("setPrivileges") && args == 2 && ParseNumber(fields[1], r.number)) {
        r.op = Op::SetPrivileges;
        r.numberText = fields[1];
        r.path = fields[2];
    }
    return r;
}

// The inverse of HelperParseRequest; a new operation needs its fields in the same order in both.
// Invalid gives an empty list even when name is set.
QStringList HelperRequest::fields() const
{
    switch (op) {
    case Op::Invalid:
        return {};
    case Op::Version:
        return {name};
    case Op::CreateFile:
    case Op::CreateDirectory:
    case Op::PermitAccessToPath:
        return {name, path, forUser, group};
    case Op::OctToDec:
        return {name, numberText};
    case Op::SetPrivileges:
        return {name, numberText, path};
    }
    return {};
}

namespace {
// Any event poll reports counts as ready, a hang-up or error too; the send or recv that follows
// finds out which it was. failure is set only when the result is false.
bool WaitFor(int fd, short events, const QDeadlineTimer &deadline, WireResult &failure)
{
    for (;;) {
        struct pollfd p = {fd, events, 0};
        // Taken anew each round, so interruptions by signals don't lengthen the wait. It is -1 for
        // a deadline that never expires and 0 for one that has passed, where poll still looks
        // once; the cap keeps the value within an int.
        qint64 left = deadline.remainingTime();
        int n = poll(&p, 1, left < 0 ? -1 : static_cast<int>(qMin<qint64>(left, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = WireResult::Error;
            return false;
        }
        if (n == 0) {
            failure = WireResult::TimedOut;
            return false;
        }
        return true;
    }
}

WireResult SendAll(int fd, const char *data, size_t size, const QDeadlineTimer &deadline)
{
    while (size > 0) {
        WireResult failure;
        if (!WaitFor(fd, POLLOUT, deadline, failure))
            return failure;
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that would end the
        // process. MSG_DONTWAIT leaves the waiting to WaitFor, so the deadline holds on a blocking
        // descriptor too.
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return errno == EPIPE ? WireResult::Closed : WireResult::Error;
        // send may take only part of the data; the loop goes on with the rest.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return WireResult::Ok;
}

WireResult ReceiveAll(int fd, char *data, size_t size, const QDeadlineTimer &deadline)
{
    while (size > 0) {
        WireResult failure;
        if (!WaitFor(fd, POLLIN, deadline, failure))
            return failure;
        ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return errno == ECONNRESET ? WireResult::Closed : WireResult::Error;
        // size is above 0 here, so 0 bytes means the peer closed before the message was complete.
        if (n == 0)
            return WireResult::Closed;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return WireResult::Ok;
}
}

WireResult HelperSend(int fd, const QByteArray &payload, const QDeadlineTimer &deadline)
{
    // Refused before the first byte, so the stream is not left with half a message.
    if (payload.size() > kHelperMaxMessage)
        return WireResult::Invalid;
    quint32 n = static_cast<quint32>(payload.size());
    // Highest byte first: a payload of 300 bytes gets the header 0, 0, 1, 44.
    unsigned char header[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                               static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    WireResult r = SendAll(fd, reinterpret_cast<const char *>(header), 4, deadline);
    if (r != WireResult::Ok)
        return r;
    return SendAll(fd, payload.constData(), static_cast<size_t>(payload.size()), deadline);
}

WireResult HelperReceive(int fd, QByteArray &payload, const QDeadlineTimer &deadline)
{
    unsigned char header[4];
    WireResult r = ReceiveAll(fd, reinterpret_cast<char *>(header), 4, deadline);
    if (r != WireResult::Ok)
        return r;
    quint32 n = (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | header[3];
    // Checked before resize, so a length announced by the peer can't make this side allocate more
    // than kHelperMaxMessage. When the body then fails to arrive, payload has its full size but
    // not its full content: use it only after Ok.
    if (n > static_cast<quint32>(kHelperMaxMessage))
        return WireResult::Invalid;
    payload.resize(static_cast<qsizetype>(n));
    return ReceiveAll(fd, payload.data(), n, deadline);
}

// The base gets no privilege and an empty scope, as the work is done by the daemon. Nothing is
// connected here; each call connects for itself.
NuvekHelperConnection::NuvekHelperConnection(const QString &socketPath, int timeoutMs)
    : NuvekHelper(false, HelperScope::none()), mSocketPath(socketPath), mTimeoutMs(timeoutMs)
{
}

QString NuvekHelperConnection::call(const QStringList &fields)
{
    // Reset first, so that an early return doesn't leave the flags of the previous call.
    mAnswered = false;
    mRefusedMembership = false;
    QByteArray opName = fields.isEmpty() ? QByteArray() : fields.first().toUtf8();
    QByteArray path = QFile::encodeName(mSocketPath);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, hence >= and not >.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof addr.sun_path) {
        Log("NuvekHelper call %s: unusable socket path %s", opName.constData(), path.constData());
        return QString();
    }
    memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Non-blocking, so connect fails at once when the server's queue is full; the deadline only
    // starts later and would not cover that wait.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        Log("NuvekHelper call %s: no socket: %s", opName.constData(), strerror(errno));
        return QString();
    }
    // Closes the socket on every return below.
    struct Closer
    {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        Log("NuvekHelper call %s: can't reach %s: %s", opName.constData(), path.constData(), strerror(errno));
        return QString();
    }
    // Only root, or this very user, may answer for the helper.
    struct ucred cred;
    socklen_t len = sizeof cred;
    // Asked before anything is sent, so a refused server sees nothing of the request; credentials
    // that can't be read count as a refusal.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || (cred.uid != 0 && cred.uid != geteuid())) {
        Log("NuvekHelper refusing the server of %s: not run by root", path.constData());
        return QString();
    }
    // One deadline for both directions: with 1000 ms, a send that takes 300 leaves 700 for the
    // answer.
    QDeadlineTimer deadline(mTimeoutMs);
    QByteArray answer;
    WireResult r = HelperSend(fd, HelperEncode(fields), deadline);
    if (r == WireResult::Ok)
        r = HelperReceive(fd, answer, deadline);
    if (r == WireResult::TimedOut) {
        Log("NuvekHelper call %s timed out", opName.constData());
        return QString();
    }
    QStringList answerFields;
    // Decoded only after a complete receive; more than an answer and its reason is no valid
    // answer.
    if (r != WireResult::Ok || !HelperDecode(answer, answerFields) || answerFields.size() > 2) {
        Log("NuvekHelper call %s got no answer", opName.constData());
        return QString();
    }
    mAnswered = true;
    mRefusedMembership = answerFields.size() == 2 && answerFields[1] == QLatin1String("notMember");
    return answerFields.first();
}

// A call without an answer gives a null string, which differs from "true" and so counts as false.
bool NuvekHelperConnection::callBool(const QStringList &fields)
{
    return call(fields) == QLatin1String("true");
}

// 0 may be the answer or stand for a failed call; answered() tells them apart.
quint32 NuvekHelperConnection::callNumber(const QStringList &fields)
{
    bool ok = false;
    uint n = call(fields).toUInt(&ok);
    return ok ? n : 0;
}

quint32 NuvekHelperConnection::version() { return callNumber({QStringLiteral("version")}); }

bool NuvekHelperConnection::createFile(const QString &path, const QString &forUser, const QString &group)
{
    return callBool({QStringLiteral("createFile"), path, forUser, group});
}

bool NuvekHelperConnection::createDirectory(const QString &path, const QString &forUser, const QString &group)
{
    return callBool({QStringLiteral("createDirectory"), path, forUser, group});
}

bool NuvekHelperConnection::permitAccessToPath(const QString &path, const QString &forUser, const QString &group)
{
    return callBool({QStringLiteral("permitAccessToPath"), path, forUser, group});
}

quint32 NuvekHelperConnection::octToDec(quint32 n)
{
    return callNumber({QStringLiteral("octToDec"), QString::number(n)});
}

void NuvekHelperConnection::setPrivileges(quint32 mode, const QString &forFileAtPath)
{
    // The mode travels in decimal, as ParseNumber reads it: 0644 is sent as "420". The answer is
    // dropped, so a caller learns only from answered() whether one came.
    call({QStringLiteral("setPrivileges"), QString::number(mode), forFileAtPath});
}
