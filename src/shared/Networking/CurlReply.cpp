#include "CurlReply.h"

#include "Origin.h"
#include "TlsRecords.h"

#include "Log.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
NetworkOptions sOptions;
curl_slist *sResolve = nullptr;
// Origins that answered over HTTP/2: their transfers share a connection.
QSet<QString> sMultiplexed;

// What this side knows of each connection libcurl has open, by socket.
struct Connection
{
    quint64 serial = 0;        // socket numbers come back; serials do not
    quint16 localPort = 0;     // looked up once
    QString origin;
    bool used = false;         // has carried an answer to its end
    bool multiplexed = false;  // speaks HTTP/2
    bool tainted = false;      // held bytes nobody asked for
    bool tls = false;          // its bytes are TLS records
    bool goodbye = false;      // the server has said goodbye on it: it is not used again
    quint64 current = 0;       // the HTTP/1.1 transfer on it now (0: idle)
    QList<quint64> carried;    // every transfer it carried since it was opened, in order
};
QHash<int, Connection> sConnections;
quint64 sNextSerial = 0;
// Origins one of whose connections held bytes nobody asked for: each request to them takes a new
// connection and leaves it, until forgetTaintedOrigins.
QSet<QString> sTaintedOrigins;
// Replies not yet finished, by transfer.
QHash<quint64, CurlReply *> sLive;
quint64 sNextTransfer = 0;

int SocketOfLocalPort(int port)
{
    if (port == 0)
        return -1;
    for (auto it = sConnections.begin(); it != sConnections.end(); ++it) {
        if (it->localPort == 0) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            if (::getsockname(it.key(), reinterpret_cast<sockaddr *>(&address), &length) == 0)
                it->localPort = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                                                    : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        }
        if (it->localPort == port)
            return it.key();
    }
    return -1;
}

enum class Leftover { None, Goodbye, Bytes };

// What waits on a connection that no transfer reads now: nothing, the server's close, or bytes. Over
// TLS the bytes are records, judged as such.
Leftover LeftoverOn(int socket, bool tls)
{
    pollfd pfd{socket, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR)))
        return Leftover::None;
    char bytes[kTlsPeekBytes];
    const ssize_t n = ::recv(socket, bytes, tls ? sizeof bytes : 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return tls && UnreadTlsIsGoodbye(QByteArrayView(bytes, n)) ? Leftover::Goodbye : Leftover::Bytes;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Leftover::None : Leftover::Goodbye;
}

// What waits on a kept connection; a goodbye, once seen, stands: whatever follows it is never read.
Leftover LeftoverOn(int socket, Connection &c)
{
    if (c.goodbye)
        return Leftover::Goodbye;
    const Leftover left = LeftoverOn(socket, c.tls);
    c.goodbye = left == Leftover::Goodbye;
    return left;
}

curl_socket_t OpenSocketCallback(void *, curlsocktype, curl_sockaddr *address)
{
    const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket < 0)
        return CURL_SOCKET_BAD;
    Connection c;
    c.serial = ++sNextSerial;
    sConnections.insert(socket, c);
    return socket;
}

int CloseSocketCallback(void *, curl_socket_t socket);

bool HasLineBreak(const QByteArray &text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

CurlReply::Error ErrorFor(CURLcode code, long osErrno, bool headTooLarge)
{
    switch (code) {
    case CURLE_OK: return CurlReply::Error::None;
    case CURLE_COULDNT_RESOLVE_HOST: return CurlReply::Error::HostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return CurlReply::Error::Proxy;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ECONNREFUSED ? CurlReply::Error::ConnectionRefused : CurlReply::Error::Unreachable;
    case CURLE_OPERATION_TIMEDOUT: return CurlReply::Error::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return CurlReply::Error::Tls;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return CurlReply::Error::RemoteClosed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_RANGE_ERROR: return CurlReply::Error::BadResponse;
    case CURLE_WRITE_ERROR: return headTooLarge ? CurlReply::Error::HeadTooLarge : CurlReply::Error::Other;
    default: return CurlReply::Error::Other;
    }
}
}

// The process's one multi handle, on the thread that made the first request (the main thread).
class CurlMulti : public QObject
{
public:
    static CurlMulti &shared()
    {
        // Never destroyed: replies may outlive static destruction order.
        static CurlMulti *multi = new CurlMulti;
        return *multi;
    }

    CURLM *handle() const { return mMulti; }
    CURLSH *share() const { return mShare; }

    void add(CurlReply *reply)
    {
        curl_multi_add_handle(mMulti, static_cast<CURL *>(reply->mEasy));
        // Sends the request now rather than on the timer's next pass of the event loop, so that the server
        // works while the caller prepares for the answer. What it brings is told from the event loop.
        int running = 0;
        curl_multi_socket_action(mMulti, CURL_SOCKET_TIMEOUT, 0, &running);
        collectDone();
    }

    // A kept HTTP/1.1 connection with no transfer on it: bytes that come now were asked for by nobody.
    void watchIdle(int socket)
    {
        auto it = mWatches.find(socket);
        if (it == mWatches.end() || !it->second.read)
            return;
        it->second.idle = true;
        it->second.read->setEnabled(true);
    }

    void forgetIdle(int socket)
    {
        auto it = mWatches.find(socket);
        if (it == mWatches.end() || !it->second.idle)
            return;
        it->second.idle = false;
        it->second.read->setEnabled(false);
    }

    // Marks what the connection carried after its first answer as not to be trusted (the first answer on a
    // new connection is its request's; any later one may be an earlier answer taken for its own), and has
    // every later request to its origin go on a new connection. Returns those transfers.
    static QList<quint64> taint(Connection &c, const char *when)
    {
        if (c.tainted)
            return {};
        c.tainted = true;
        sTaintedOrigins.insert(c.origin);
        const QList<quint64> ids = c.carried.mid(1);
        Log("CurlReply %s sent an answer nobody asked for on a kept connection (seen %s): %lld later answers it "
            "carried are not trusted, and every request to it goes on a new connection",
            qUtf8Printable(c.origin), when, static_cast<long long>(ids.size()));
        for (quint64 id : ids) {
            if (CurlReply *reply = sLive.value(id)) {
                reply->mTainted = true;
                reply->markPending();
            }
        }
        if (!ids.isEmpty())
            QMetaObject::invokeMethod(&CurlTaint::shared(), [ids] { Q_EMIT CurlTaint::shared().tainted(ids); },
                                      Qt::QueuedConnection);
        return ids;
    }

    void markPending(CurlReply *reply)
    {
        mPending.append(QPointer<CurlReply>(reply));
        // Data may come from a resumed transfer outside any socket event: tell it from the event loop.
        if (!mDispatchTimer->isActive())
            mDispatchTimer->start(0);
    }

private:
    CurlMulti()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        mMulti = curl_multi_init();
        mShare = curl_share_init();
        curl_share_setopt(mShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(mShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_multi_setopt(mMulti, CURLMOPT_SOCKETFUNCTION, &CurlMulti::SocketCallback);
        curl_multi_setopt(mMulti, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(mMulti, CURLMOPT_TIMERFUNCTION, &CurlMulti::TimerCallback);
        curl_multi_setopt(mMulti, CURLMOPT_TIMERDATA, this);
        curl_multi_setopt(mMulti, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
        // Up to 64 parallel transfers, and the connections of requests sent ahead beside them.
        curl_multi_setopt(mMulti, CURLMOPT_MAXCONNECTS, 160L);
        // libcurl measures its own time-outs on the real clock, so its timer is a real one; the core's
        // deadlines (head, speed floor, retries) stay on the core's clock.
        mTimer = new QTimer(this);
        mTimer->setSingleShot(true);
        QObject::connect(mTimer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
        mDispatchTimer = new QTimer(this);
        mDispatchTimer->setSingleShot(true);
        QObject::connect(mDispatchTimer, &QTimer::timeout, this, [this] { dispatchPending(); });
    }

    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        // The connection is kept with no transfer on it: what makes it readable is looked at here, not by
        // libcurl.
        bool idle = false;
    };

    static int SocketCallback(CURL *, curl_socket_t socket, int what, void *userp, void *socketp)
    {
        auto *self = static_cast<CurlMulti *>(userp);
        auto *watch = static_cast<Watch *>(socketp);
        if (what == CURL_POLL_REMOVE) {
            // A kept connection leaves and rejoins between its requests: its notifiers stay, disabled, for
            // the next socket with this number (while none is open, nothing watches the number).
            if (watch) {
                watch->read->setEnabled(false);
                watch->write->setEnabled(false);
                curl_multi_assign(self->mMulti, socket, nullptr);
            }
            return 0;
        }
        if (!watch) {
            Watch &kept = self->mWatches[socket];
            if (!kept.read) {
                kept = Watch{new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, self),
                             new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, self)};
                kept.read->setEnabled(false);
                kept.write->setEnabled(false);
                QObject::connect(kept.read, &QSocketNotifier::activated, self, [self, socket] {
                    if (self->mWatches[socket].idle)
                        self->idleReadable(socket);
                    else
                        self->act(socket, CURL_CSELECT_IN);
                });
                QObject::connect(kept.write, &QSocketNotifier::activated, self,
                                 [self, socket] { self->act(socket, CURL_CSELECT_OUT); });
            }
            watch = &kept;
            curl_multi_assign(self->mMulti, socket, watch);
        }
        watch->idle = false;
        const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (watch->read->isEnabled() != read)
            watch->read->setEnabled(read);
        if (watch->write->isEnabled() != write)
            watch->write->setEnabled(write);
        return 0;
    }

    static int TimerCallback(CURLM *, long timeoutMs, void *userp)
    {
        auto *self = static_cast<CurlMulti *>(userp);
        if (timeoutMs < 0)
            self->mTimer->stop();
        else
            self->mTimer->start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    void idleReadable(int socket)
    {
        forgetIdle(socket);
        auto it = sConnections.find(socket);
        if (it != sConnections.end() && it->used && !it->multiplexed && it->current == 0
            && LeftoverOn(socket, *it) == Leftover::Bytes)
            taint(*it, "while it was idle");
    }

    void act(curl_socket_t socket, int mask)
    {
        int running = 0;
        curl_multi_socket_action(mMulti, socket, mask, &running);
        collectDone();
        dispatchPending();
    }
    void collectDone()
    {
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(mMulti, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CurlReply *reply = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &reply);
            if (reply)
                reply->onDone(int(msg->data.result));
        }
    }

    void dispatchPending()
    {
        // Handlers may start, end or delete replies, or open a modal window that runs the loop again.
        while (!mPending.isEmpty()) {
            QPointer<CurlReply> reply = mPending.takeFirst();
            if (reply)
                reply->dispatch();
        }
    }

    CURLM *mMulti = nullptr;
    CURLSH *mShare = nullptr;
    QTimer *mTimer = nullptr;
    QTimer *mDispatchTimer = nullptr;
    QList<QPointer<CurlReply>> mPending;
    // The notifiers of every socket number libcurl has watched; entries stay put as others are added.
    std::unordered_map<curl_socket_t, Watch> mWatches;
};

namespace {
int CloseSocketCallback(void *, curl_socket_t socket)
{
    auto it = sConnections.find(socket);
    if (it != sConnections.end()) {
        if (!it->multiplexed && !it->tainted) {
            // libcurl drops what follows a whole answer in the same read and closes the connection; bytes left
            // on a kept connection as it closes are an answer nobody asked for too. A transfer ended before
            // its answer did (aborted, as a dropped request sent ahead, or failed) leaves the rest of its own
            // answer there: that was asked for.
            if (it->current != 0) {
                const CurlReply *reply = sLive.value(it->current);
                if (reply && reply->answerWhole() && !reply->closeExpected())
                    CurlMulti::taint(*it, "behind an answer");
            } else if (it->used && LeftoverOn(socket, *it) == Leftover::Bytes) {
                CurlMulti::taint(*it, "as it closed");
            }
        }
        CurlMulti::shared().forgetIdle(socket);
        sConnections.erase(it);
    }
    return ::close(socket);
}
}

CurlTaint &CurlTaint::shared()
{
    static CurlTaint *taint = new CurlTaint;
    return *taint;
}

CurlReply::CurlReply(const QUrl &url) : mUrl(url) {}

CurlReply::~CurlReply() { release(); }

void CurlReply::setNetworkOptions(const NetworkOptions &options) { sOptions = options; }

const NetworkOptions &CurlReply::networkOptions() { return sOptions; }

void CurlReply::setResolveOverrides(const QStringList &entries)
{
    curl_slist_free_all(sResolve);
    sResolve = nullptr;
    for (const QString &entry : entries)
        sResolve = curl_slist_append(sResolve, entry.toUtf8().constData());
}

CurlReply *CurlReply::get(const QUrl &url, const HttpHeaders &headers, uint64_t rangeFrom, const QByteArray &user,
                          const QByteArray &password, bool held, qint64 readBufferSize)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return nullptr;
    if (HasLineBreak(user) || HasLineBreak(password))
        return nullptr;
    for (const auto &h : headers)
        if (HasLineBreak(h.first) || HasLineBreak(h.second) || h.first.contains(':'))
            return nullptr;
    auto *reply = new CurlReply(url);
    reply->mHeld = held;
    if (readBufferSize > 0)
        reply->mReadBufferSize = std::max<qint64>(readBufferSize, 16 * 1024);
    reply->mRequestHeaders = headers;
    reply->mRangeFrom = rangeFrom;
    // Kept only for the life of the request.
    reply->mUser = user;
    reply->mPassword = password;
    if (!reply->start(false)) {
        delete reply;
        return nullptr;
    }
    return reply;
}

bool CurlReply::start(bool fresh)
{
    CurlMulti &multi = CurlMulti::shared();
    CURL *easy = curl_easy_init();
    if (!easy)
        return false;
    mEasy = easy;
    if (mTransferId == 0)
        mTransferId = ++sNextTransfer;
    sLive.insert(mTransferId, this);
    static_assert(sizeof mErrorBuffer >= CURL_ERROR_SIZE, "libcurl's error buffer");
    mErrorBuffer[0] = '\0';
    const QString scheme = mUrl.scheme().toLower();
    const QByteArray target = mUrl.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, target.constData());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlReply::WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlReply::HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlReply::PrereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocketCallback);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocketCallback);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, mErrorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects and challenges are the caller's to decide: the credential never follows a redirect.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // Over TLS, wait for a connection that may carry the transfer as another stream rather than open one
    // more; plain HTTP is HTTP/1.1, one transfer a connection.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, scheme == QLatin1String("https") ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(std::min<qint64>(mReadBufferSize, 256 * 1024)));
    curl_easy_setopt(easy, CURLOPT_SHARE, multi.share());
    // After bytes nobody asked for, each request to that server has a connection of its own.
    mForbidReuse = !sTaintedOrigins.isEmpty() && sTaintedOrigins.contains(OriginOf(mUrl));
    if (fresh || mForbidReuse)
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (mForbidReuse)
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // A proxy's answer to CONNECT is not the server's head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "zelvo-media-updater/" ZELVO_VERSION);
    if (!sOptions.proxy.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PROXY, sOptions.proxy.toUtf8().constData());
    if (!sOptions.noProxy.isEmpty())
        curl_easy_setopt(easy, CURLOPT_NOPROXY, sOptions.noProxy.toUtf8().constData());
    // As OpenSSL's own tools do: the environment names other authorities than the system's.
    const QByteArray caFile = !sOptions.caFile.isEmpty() ? sOptions.caFile.toUtf8() : qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");
    if (!caDir.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAPATH, caDir.constData());
    if (sResolve)
        curl_easy_setopt(easy, CURLOPT_RESOLVE, sResolve);
    if (mRangeFrom > 0) {
        const QByteArray range = QByteArray::number(qulonglong(mRangeFrom)) + '-';
        curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
    }
    if (!mUser.isEmpty()) {
        // Basic alone is sent with the first request.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, mUser.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, mPassword.constData());
    }
    curl_slist *list = nullptr;
    for (const auto &h : mRequestHeaders)
        list = curl_slist_append(list, (h.first + ": " + h.second).constData());
    mHeaderList = list;
    if (list)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    multi.add(this);
    return true;
}

int CurlReply::PrereqCallback(void *self, char *, char *, int, int localPort)
{
    return static_cast<CurlReply *>(self)->onPrereq(localPort);
}

int CurlReply::onPrereq(int localPort)
{
    // Before the request goes out nothing may wait on a kept HTTP/1.1 connection: bytes there are an answer
    // no request asked for, and would be taken for this one's; the server's goodbye (its close, or over TLS
    // its close_notify, as when its keep-alive time runs out) leaves it unusable. Such a connection is not
    // used; the request goes again on a new one. HTTP/2 frames its streams, so its connections may hold
    // frames.
    // A new connection is left alone: over TLS the server's session tickets may still wait there.
    const int socket = SocketOfLocalPort(localPort);
    if (socket < 0)
        return CURL_PREREQFUNC_OK;
    Connection &c = sConnections[socket];
    if (c.origin.isEmpty()) {
        c.origin = OriginOf(mUrl);
        c.tls = mUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    }
    mSocket = socket;
    mSerial = c.serial;
    if (c.current != 0 && !c.multiplexed) {
        // The answer before has ended and its end is not told yet.
        const CurlReply *before = sLive.value(c.current);
        if (before && before->answerWhole()) {
            c.used = true;
            c.current = 0;
        }
    }
    if (c.multiplexed || c.current != 0) {
        // Another stream of a connection that is not known to be HTTP/2 yet, or is.
        c.carried.append(mTransferId);
        return CURL_PREREQFUNC_OK;
    }
    CurlMulti::shared().forgetIdle(socket);
    const Leftover left = c.tainted ? Leftover::Bytes : c.used ? LeftoverOn(socket, c) : Leftover::None;
    if (left != Leftover::None) {
        if (left == Leftover::Bytes)
            CurlMulti::taint(c, "before a request went on it");
        mStray = left == Leftover::Bytes;
        mGoodbye = left == Leftover::Goodbye;
        mSocket = -1;
        return CURL_PREREQFUNC_ABORT;
    }
    c.current = mTransferId;
    c.carried.append(mTransferId);
    return CURL_PREREQFUNC_OK;
}

bool CurlReply::answerWhole() const
{
    return mHeadDone && mHttpVersion == 1 && mContentLength >= 0 && mReceived == uint64_t(mContentLength);
}

bool CurlReply::closeExpected() const
{
    if (mForbidReuse || mHttp10 || mContentLength < 0)
        return true;
    for (const auto &h : mHeaders)
        if (h.first.compare("Connection", Qt::CaseInsensitive) == 0 && h.second.toLower().contains("close"))
            return true;
    return false;
}

void CurlReply::forgetTaintedOrigins() { sTaintedOrigins.clear(); }

QList<quint64> CurlReply::checkIdleConnections()
{
    QList<quint64> tainted;
    for (auto it = sConnections.begin(); it != sConnections.end(); ++it)
        if (it->used && !it->multiplexed && !it->tainted && it->current == 0
            && LeftoverOn(it.key(), *it) == Leftover::Bytes)
            tainted += CurlMulti::taint(*it, "after the last answer");
    return tainted;
}

QByteArray CurlReply::header(const char *name) const
{
    for (const auto &h : mHeaders)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

QString CurlReply::peer() const
{
    if (!mEasy)
        return mPeer;
    char *ip = nullptr;
    long port = 0;
    curl_easy_getinfo(static_cast<CURL *>(mEasy), CURLINFO_PRIMARY_IP, &ip);
    curl_easy_getinfo(static_cast<CURL *>(mEasy), CURLINFO_PRIMARY_PORT, &port);
    if (!ip || !*ip)
        return QString();
    const QString address = QString::fromLatin1(ip);
    return (address.contains(QLatin1Char(':')) ? QLatin1Char('[') + address + QLatin1Char(']') : address)
           + QLatin1Char(':') + QString::number(port);
}

bool CurlReply::multiplexes(const QUrl &url) { return sMultiplexed.contains(OriginOf(url)); }

qint64 CurlReply::read(char *data, qint64 maxSize)
{
    const qint64 n = std::min(maxSize, bytesAvailable());
    if (n <= 0)
        return 0;
    std::memcpy(data, mIn.constData() + mInPos, size_t(n));
    mInPos += n;
    resume();
    return n;
}

qint64 CurlReply::skip(qint64 maxSize)
{
    const qint64 n = std::min(maxSize, bytesAvailable());
    if (n <= 0)
        return 0;
    mInPos += n;
    resume();
    return n;
}

void CurlReply::setReadBufferSize(qint64 bytes)
{
    mReadBufferSize = std::max<qint64>(bytes, 16 * 1024);
    if (mEasy && !mHeadDone)
        curl_easy_setopt(static_cast<CURL *>(mEasy), CURLOPT_BUFFERSIZE,
                         long(std::min<qint64>(mReadBufferSize, 256 * 1024)));
}

void CurlReply::resume()
{
    if (mInPos == qint64(mIn.size())) {
        // Keeps the capacity for the next block.
        mIn.resize(0);
        mInPos = 0;
    }
    if (!mPaused || !mEasy || bytesAvailable() >= mReadBufferSize)
        return;
    mPaused = false;
    // May deliver what libcurl held at once, through the write callback.
    curl_easy_pause(static_cast<CURL *>(mEasy), CURLPAUSE_CONT);
}

void CurlReply::abort()
{
    mAborted = true;
    mFinished = true;
    release();
}

void CurlReply::claim()
{
    if (!mHeld)
        return;
    mHeld = false;
    QTimer::singleShot(0, this, [this] { dispatch(); });
}

size_t CurlReply::WriteCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<CurlReply *>(self)->onData(data, size * count);
}

size_t CurlReply::HeaderCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<CurlReply *>(self)->onHeader(data, size * count);
}

size_t CurlReply::onHeader(const char *data, size_t size)
{
    mHeadBytes += qint64(size);
    if (mHeadBytes > kMaxHeadSize) {
        mHeadTooLarge = true;
        return 0;
    }
    if (mHeadDone)
        return size;   // a chunked body's trailer
    QByteArrayView line(data, qsizetype(size));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new status line: an interim answer (1xx) came before, or this is the first.
        mHeaders.clear();
        mHttp10 = line.startsWith("HTTP/1.0");
        const QList<QByteArray> parts = line.toByteArray().split(' ');
        mStatus = parts.size() >= 2 ? parts[1].toInt() : 0;
        const qsizetype reasonAt = parts.size() >= 3 ? line.indexOf(' ', line.indexOf(' ') + 1) : -1;
        mReason = reasonAt > 0 ? line.sliced(reasonAt + 1).trimmed().toByteArray() : QByteArray();
        return size;
    }
    if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t')) {
        // An obsolete folded line continues the header before it, with one space for the fold; it never
        // starts a header of its own. One with no header before it is no answer to read.
        if (mHeaders.isEmpty()) {
            mBadHead = true;
            return 0;
        }
        const QByteArray more = line.trimmed().toByteArray();
        if (!more.isEmpty()) {
            QByteArray &value = mHeaders.last().second;
            value += value.isEmpty() ? more : ' ' + more;
        }
        return size;
    }
    if (!line.isEmpty()) {
        // Name and value taken from the line in place: two copies a header, not five.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            mHeaders.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
        return size;
    }
    if (mStatus >= 100 && mStatus < 200)
        return size;   // the end of an interim answer: the real one follows
    mHeadDone = true;
    CURL *easy = static_cast<CURL *>(mEasy);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
    mContentLength = length;
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    mHttpVersion = version >= CURL_HTTP_VERSION_2_0 ? 2 : 1;
    if (mHttpVersion == 2) {
        sMultiplexed.insert(OriginOf(mUrl));
        auto it = sConnections.find(mSocket);
        if (it != sConnections.end() && it->serial == mSerial) {
            it->multiplexed = true;
            it->current = 0;
        }
    }
    mPeer = peer();
    markPending();
    return size;
}

size_t CurlReply::onData(const char *data, size_t size)
{
    if (bytesAvailable() >= mReadBufferSize) {
        mPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // A reader that never takes all (the rate limit's grants) would otherwise keep every byte of the body.
    if (mInPos > 0 && mInPos >= bytesAvailable()) {
        mIn.remove(0, qsizetype(mInPos));
        mInPos = 0;
    }
    mIn.append(data, qsizetype(size));
    mReceived += size;
    markPending();
    return size;
}

void CurlReply::onDone(int code)
{
    CURL *easy = static_cast<CURL *>(mEasy);
    if ((mStray || mGoodbye) && code == CURLE_ABORTED_BY_CALLBACK && !mFresh) {
        if (mStray)
            Log("CurlReply a kept connection to %s held an answer nobody asked for; asking again on a new one",
                qUtf8Printable(OriginOf(mUrl)));
        else
            Log("CurlReply %s closed a kept connection; asking again on a new one", qUtf8Printable(OriginOf(mUrl)));
        mStray = false;
        mGoodbye = false;
        mFresh = true;
        releaseHandle();
        if (start(true))
            return;
    }
    const QString peerNow = peer();
    if (!peerNow.isEmpty())
        mPeer = peerNow;
    if (code != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        // libcurl names a refused header line as it likes (a bad argument in 7.88): the refusal is ours.
        mError = mBadHead ? Error::BadResponse : ErrorFor(CURLcode(code), osErrno, mHeadTooLarge);
        mErrorString = mHeadTooLarge ? QStringLiteral("response head too large (above %1 bytes)").arg(kMaxHeadSize)
                       : mBadHead ? QStringLiteral("a folded header line with no header before it")
                       : *mErrorBuffer ? QString::fromUtf8(mErrorBuffer)
                                                       : QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    } else if (!mHeadDone) {
        mError = Error::BadResponse;
        mErrorString = QStringLiteral("no HTTP response");
    } else {
        // The connection is kept for the next request: from now on it is watched while idle and checked
        // before one goes on it. What already waits behind the answer was asked for by nobody.
        auto it = sConnections.find(mSocket);
        if (it != sConnections.end() && it->serial == mSerial && it->current == mTransferId) {
            it->current = 0;
            it->used = true;
            if (!it->multiplexed && !it->tainted) {
                const Leftover left = LeftoverOn(mSocket, *it);
                if (left == Leftover::Bytes)
                    CurlMulti::taint(*it, "behind an answer");
                else if (left == Leftover::None && !mForbidReuse)
                    CurlMulti::shared().watchIdle(mSocket);
            }
        }
    }
    mFinished = true;
    // The connection went back to libcurl's cache when the answer ended; the handle is no longer needed.
    release();
    markPending();
}

void CurlReply::markPending()
{
    if (mPending || mAborted)
        return;
    mPending = true;
    CurlMulti::shared().markPending(this);
}

void CurlReply::dispatch()
{
    mPending = false;
    if (mAborted || mHeld)
        return;
    QPointer<CurlReply> self(this);
    if (mHeadDone && !mHeadTold) {
        mHeadTold = true;
        Q_EMIT metaDataChanged();
        if (!self || mAborted)
            return;
    }
    if (mHeadTold && bytesAvailable() > 0) {
        Q_EMIT readyRead();
        if (!self || mAborted)
            return;
    }
    if (mFinished && !mFinishTold) {
        mFinishTold = true;
        Q_EMIT finished();
    }
}

void CurlReply::release()
{
    releaseHandle();
    mPassword.fill('\0');
    mPassword.clear();
    mUser.clear();
}

void CurlReply::releaseHandle()
{
    sLive.remove(mTransferId);
    if (mEasy) {
        CURL *easy = static_cast<CURL *>(mEasy);
        mEasy = nullptr;
        curl_multi_remove_handle(CurlMulti::shared().handle(), easy);
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(static_cast<curl_slist *>(mHeaderList));
    mHeaderList = nullptr;
}

#include "moc_CurlReply.cpp"
