#include "HelperDaemon.h"

#include "HelperConnection.h"
#include "Log.h"
#include "NuvekHelper.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#ifdef ZELVO_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace {
int gStopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    char c = 0;
    (void)!write(gStopPipe[1], &c, 1);
}

// How long one peer may take to send its request; others wait meanwhile.
constexpr int kRequestTimeoutMs = 5000;

QString PeerAccount(uid_t uid)
{
    struct passwd pw;
    struct passwd *result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) != 0 || !result)
        return QString();
    return QString::fromUtf8(result->pw_name);
}

QString PeerProgram(pid_t pid)
{
    if (pid <= 0)
        return QString();
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return QString();
    return QFile::decodeName(QByteArray(target, static_cast<int>(n)));
}

bool ParseNumber(const QString &text, quint32 &value)
{
    bool ok = false;
    value = text.toUInt(&ok);
    return ok;
}

// The answer to one request of a checked peer.
QStringList Answer(const QStringList &request, const struct ucred &peer, const QString &peerName, const HelperScope &scope)
{
    const QString op = request.first();
    const QStringList args = request.mid(1);
    NuvekHelper helper(true, scope);
    helper.setCaller(peer.uid);
    if (op == QLatin1String("version") && args.isEmpty())
        return {QString::number(helper.version())};
    if ((op == QLatin1String("createFile") || op == QLatin1String("createDirectory")
         || op == QLatin1String("permitAccessToPath"))
        && args.size() == 3) {
        const QString &path = args[0], &forUser = args[1], &group = args[2];
        // The helper acts for the peer's own account; only root may name another.
        if (peer.uid != 0 && forUser != peerName) {
            Log("NuvekHelper refusing %s for user %s: the peer is %s", qUtf8Printable(op), qUtf8Printable(forUser),
                qUtf8Printable(peerName));
            return {QStringLiteral("false")};
        }
        // Only listed accounts join the group; the client hears why, to tell its user what to ask for.
        if (scope.allowsGroup(group) && !helper.mayJoin(forUser, group))
            return {QStringLiteral("false"), QStringLiteral("notMember")};
        bool result = op == QLatin1String("createFile")        ? helper.createFile(path, forUser, group)
                      : op == QLatin1String("createDirectory") ? helper.createDirectory(path, forUser, group)
                                                               : helper.permitAccessToPath(path, forUser, group);
        return {result ? QStringLiteral("true") : QStringLiteral("false")};
    }
    quint32 n = 0;
    if (op == QLatin1String("octToDec") && args.size() == 1 && ParseNumber(args[0], n))
        return {QString::number(helper.octToDec(n))};
    if (op == QLatin1String("setPrivileges") && args.size() == 2 && ParseNumber(args[0], n)) {
        helper.setPrivileges(n, args[1]);
        return {QStringLiteral("done")};
    }
    Log("NuvekHelper refusing a malformed request %s from pid %d", qUtf8Printable(op.left(64)), static_cast<int>(peer.pid));
    return {QStringLiteral("false")};
}

void ServeConnection(int fd, const QString &scopeFile)
{
    struct ucred peer;
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) {
        Log("NuvekHelper refusing a peer: can't read its credentials");
        return;
    }
    QDeadlineTimer deadline(kRequestTimeoutMs);
    QByteArray payload;
    QStringList request;
    WireResult r = HelperReceive(fd, payload, deadline);
    if (r != WireResult::Ok || !HelperDecode(payload, request) || request.isEmpty()) {
        if (r != WireResult::Closed)
            Log("NuvekHelper refusing a malformed request from pid %d", static_cast<int>(peer.pid));
        return;
    }
    QStringList answer = {QStringLiteral("false")};
    // Read on every request: an administrator's change applies at once.
    HelperScope scope = HelperScope::load(scopeFile);
    QString peerName = PeerAccount(peer.uid);
    QString program = peer.uid == 0 ? QString() : PeerProgram(peer.pid);
    if (!scope.usable) {
        // Refused as a whole (its log line says why): nothing but the version is answered.
        if (request.size() == 1 && request.first() == QLatin1String("version"))
            answer = {QString::number(NuvekHelper::kVersion)};
    } else if (peerName.isEmpty()) {
        Log("NuvekHelper refusing peer %d: uid %u has no account", static_cast<int>(peer.pid), peer.uid);
    } else if (peer.uid != 0 && (program.isEmpty() || !scope.allowsClient(program))) {
        Log("NuvekHelper refusing peer %d (%s): not a client program", static_cast<int>(peer.pid),
            program.isEmpty() ? "unknown program" : qUtf8Printable(program));
    } else {
        answer = Answer(request, peer, peerName, scope);
    }
    HelperSend(fd, HelperEncode(answer), QDeadlineTimer(kRequestTimeoutMs));
}
}

int ServeHelperSocket(int listenFd, const QString &scopeFile)
{
    if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log("NuvekHelper can't set up: %s", strerror(errno));
        return 1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        struct pollfd p[2] = {{listenFd, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
        int n = poll(p, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Log("NuvekHelper poll failed: %s", strerror(errno));
            return 1;
        }
        if (p[1].revents)
            return 0;
        if (!(p[0].revents & POLLIN))
            continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        ServeConnection(fd, scopeFile);
        close(fd);
    }
}

int SocketFromSystemd()
{
#ifdef ZELVO_HAVE_SYSTEMD
    int n = sd_listen_fds(1);
    int fd = SD_LISTEN_FDS_START;
#else
    int n = 0;
    int fd = 3;
    QByteArray pid = qgetenv("LISTEN_PID");
    if (!pid.isEmpty() && pid.toLong() == static_cast<long>(getpid()))
        n = qgetenv("LISTEN_FDS").toInt();
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
#endif
    if (n != 1)
        return -1;
    int type = 0, listening = 0;
    socklen_t len = sizeof type;
    struct sockaddr_un addr;
    socklen_t alen = sizeof addr;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM
        || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &(len = sizeof listening)) != 0 || !listening
        || getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &alen) != 0 || addr.sun_family != AF_UNIX) {
        Log("NuvekHelper the socket handed over is not a listening Unix stream socket");
        return -1;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

int CreateHelperSocket(const QString &path)
{
    QByteArray p = QFile::encodeName(path);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (p.isEmpty() || static_cast<size_t>(p.size()) >= sizeof addr.sun_path) {
        Log("NuvekHelper unusable socket path %s", p.constData());
        return -1;
    }
    memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
    struct stat st;
    if (lstat(p.constData(), &st) == 0) {
        // Only a stale socket is replaced, never another file.
        if (!S_ISSOCK(st.st_mode) || unlink(p.constData()) != 0) {
            Log("NuvekHelper %s exists and is not a socket", p.constData());
            return -1;
        }
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Open to every local user (mode 0666) from the start: the peer checks decide, not the file mode.
    mode_t oldMask = umask(0111);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
    umask(oldMask);
    if (!bound || listen(fd, 16) != 0) {
        Log("NuvekHelper can't serve %s: %s", p.constData(), strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}
