#include "HelperDaemon.h"

#include "NuvekHelperConnection.h"
#include "Log.h"
#include "NuvekHelper.h"
#include "Clock.h"
#include "RepeatTally.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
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

// How long one peer may take to send its request, and to take the answer; a request is a few hundred bytes.
constexpr int kRequestTimeoutMs = 2000;
// A program's calls come one after another: a few open connections per user are plenty.
constexpr int kConnectionsPerUser = 4;
constexpr int kConnectionsInAll = 64;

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

// Refusals of a peer's connection, per user and reason: the first of a minute is logged at once, the rest
// are counted and reported with their number when the minute is over, so that one user's flood leaves the
// journal's rate limit of the service to its other lines.
enum class Refusal { Limit, NoAccount, NotClient, Malformed, Silent };

const char *RefusalText(uint64_t why)
{
    switch (static_cast<Refusal>(why)) {
    case Refusal::Limit:
        return "over the connection limit";
    case Refusal::NoAccount:
        return "of an account that does not exist";
    case Refusal::NotClient:
        return "not from a client program";
    case Refusal::Malformed:
        return "with a malformed request";
    case Refusal::Silent:
        return "without a request in time";
    }
    return "";
}

struct RefusalLog
{
    std::mutex mutex;
    RepeatTally tally;
};

RefusalLog &Refusals()
{
    // Connection threads may outlive the accept loop by their deadline: never destroyed.
    static RefusalLog *log = new RefusalLog;
    return *log;
}

void LogHeldBack(uint64_t key, uint64_t count)
{
    if (key == RepeatTally::kOthers)
        Log("NuvekHelper refused %llu connections of further users in the last minute",
            static_cast<unsigned long long>(count));
    else
        Log("NuvekHelper refused %llu connections of uid %llu in the last minute: %s", static_cast<unsigned long long>(count),
            static_cast<unsigned long long>(key >> 3), RefusalText(key & 7));
}

// True when the refusal's own line is due now; otherwise it is counted.
bool NoteRefusal(uid_t uid, Refusal why)
{
    RefusalLog &r = Refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    const uint64_t key = uint64_t(uid) << 3 | uint64_t(why);
    uint64_t count = 0;
    if (!r.tally.note(key, ClockNowMs(), &count))
        return false;
    // Those held back since the last report, when no report came between.
    if (count > 1)
        LogHeldBack(key, count - 1);
    return true;
}

// Reports the refusals held back in windows that have ended; the milliseconds until the next report is due,
// -1 for none.
int ReportRefusals(qint64 nowMs)
{
    RefusalLog &r = Refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto &[key, count] : r.tally.takeDue(nowMs))
        LogHeldBack(key, count);
    const qint64 next = r.tally.nextDueMs();
    return next < 0 ? -1 : static_cast<int>(std::clamp<qint64>(next - nowMs, 0, 60000));
}

// The answer to one request of a checked peer.
QStringList Answer(const HelperRequest &request, const struct ucred &peer, const QString &peerName,
                   const HelperScope &scope)
{
    using Op = HelperRequest::Op;
    NuvekHelper helper(true, scope);
    helper.setCaller(peer.uid);
    switch (request.op) {
    case Op::Version:
        return {QString::number(helper.version())};
    case Op::CreateFile:
    case Op::CreateDirectory:
    case Op::PermitAccessToPath: {
        const QString &path = request.path, &forUser = request.forUser, &group = request.group;
        // The helper acts for the peer's own account; only root may name another.
        if (peer.uid != 0 && forUser != peerName) {
            Log("NuvekHelper refusing %s for user %s: the peer is %s", qUtf8Printable(request.name),
                qUtf8Printable(forUser), qUtf8Printable(peerName));
            return {QStringLiteral("false")};
        }
        // Only listed accounts join the group; the client hears why, to tell its user what to ask for.
        if (scope.allowsGroup(group) && !helper.mayJoin(forUser, group))
            return {QStringLiteral("false"), QStringLiteral("notMember")};
        bool result = request.op == Op::CreateFile        ? helper.createFile(path, forUser, group)
                      : request.op == Op::CreateDirectory ? helper.createDirectory(path, forUser, group)
                                                          : helper.permitAccessToPath(path, forUser, group);
        return {result ? QStringLiteral("true") : QStringLiteral("false")};
    }
    case Op::OctToDec:
        return {QString::number(helper.octToDec(request.number))};
    case Op::SetPrivileges:
        // "done" only when the entry has the bits: a refusal is answered as one.
        return {helper.changePrivileges(request.number, request.path) ? QStringLiteral("done") : QStringLiteral("false")};
    case Op::Invalid:
        break;
    }
    Log("NuvekHelper refusing a malformed request %s from pid %d", qUtf8Printable(request.name.left(64)),
        static_cast<int>(peer.pid));
    return {QStringLiteral("false")};
}

void ServeConnection(int fd, const struct ucred &peer, const QString &scopeFile)
{
    QDeadlineTimer deadline(kRequestTimeoutMs);
    QByteArray payload;
    QStringList fields;
    WireResult r = HelperReceive(fd, payload, deadline);
    if (r != WireResult::Ok || !HelperDecode(payload, fields) || fields.isEmpty()) {
        if (r == WireResult::TimedOut && NoteRefusal(peer.uid, Refusal::Silent))
            Log("NuvekHelper closing a connection of pid %d: no request within %d ms", static_cast<int>(peer.pid),
                kRequestTimeoutMs);
        else if (r != WireResult::TimedOut && r != WireResult::Closed && NoteRefusal(peer.uid, Refusal::Malformed))
            Log("NuvekHelper refusing a malformed request from pid %d", static_cast<int>(peer.pid));
        return;
    }
    const HelperRequest request = HelperParseRequest(fields);
    QStringList answer = {QStringLiteral("false")};
    // Read on every request: an administrator's change applies at once.
    HelperScope scope = HelperScope::load(scopeFile);
    QString peerName = PeerAccount(peer.uid);
    QString program = peer.uid == 0 ? QString() : PeerProgram(peer.pid);
    if (!scope.usable) {
        // Refused as a whole (its log line says why): nothing but the version is answered.
        if (request.op == HelperRequest::Op::Version)
            answer = {QString::number(NuvekHelper::kVersion)};
    } else if (peerName.isEmpty()) {
        if (NoteRefusal(peer.uid, Refusal::NoAccount))
            Log("NuvekHelper refusing peer %d: uid %u has no account", static_cast<int>(peer.pid), peer.uid);
    } else if (peer.uid != 0 && (program.isEmpty() || !scope.allowsClient(program))) {
        if (NoteRefusal(peer.uid, Refusal::NotClient))
            Log("NuvekHelper refusing peer %d (%s): not a client program", static_cast<int>(peer.pid),
                program.isEmpty() ? "unknown program" : qUtf8Printable(program));
    } else {
        answer = Answer(request, peer, peerName, scope);
    }
    HelperSend(fd, HelperEncode(answer), QDeadlineTimer(kRequestTimeoutMs));
}

// The connections being served, per user id and in all.
struct Connections
{
    std::mutex mutex;
    std::condition_variable done;
    std::map<uid_t, int> perUser;
    int total = 0;
};

// Takes a place for the peer's connection; false when it has none (the first refusal of a minute logged).
bool TakePlace(Connections &c, const struct ucred &peer)
{
    std::lock_guard<std::mutex> lock(c.mutex);
    int &mine = c.perUser[peer.uid];
    if (mine < kConnectionsPerUser && c.total < kConnectionsInAll) {
        ++mine;
        ++c.total;
        return true;
    }
    const int open = mine;
    if (mine == 0)
        c.perUser.erase(peer.uid);
    if (NoteRefusal(peer.uid, Refusal::Limit))
        Log("NuvekHelper refusing connections of uid %u: %d open (at most %d per user, %d in all)", peer.uid, open,
            kConnectionsPerUser, kConnectionsInAll);
    return false;
}

void FreePlace(Connections &c, uid_t uid)
{
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.perUser.find(uid);
    if (it != c.perUser.end() && --it->second <= 0)
        c.perUser.erase(it);
    --c.total;
    c.done.notify_all();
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
    // The daemon serves many users for a long time: what it learnt of the accounts lasts until their files change.
    NuvekHelper::setWatchAccountFiles(true);
    // Shared with the connection threads, which may outlive this loop by their deadline.
    auto connections = std::make_shared<Connections>();
    int status = 0;
    for (;;) {
        struct pollfd p[2] = {{listenFd, POLLIN, 0}, {gStopPipe[0], POLLIN, 0}};
        int n = poll(p, 2, ReportRefusals(ClockNowMs()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Log("NuvekHelper poll failed: %s", strerror(errno));
            status = 1;
            break;
        }
        if (p[1].revents)
            break;
        if (!(p[0].revents & POLLIN))
            continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        struct ucred peer;
        socklen_t len = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) {
            Log("NuvekHelper refusing a peer: can't read its credentials");
            close(fd);
            continue;
        }
        if (!TakePlace(*connections, peer)) {
            close(fd);
            continue;
        }
        // Each connection on a thread of its own, so that a slow peer holds up nobody else.
        try {
            std::thread([connections, fd, peer, scopeFile] {
                ServeConnection(fd, peer, scopeFile);
                close(fd);
                FreePlace(*connections, peer.uid);
            }).detach();
        } catch (const std::system_error &e) {
            Log("NuvekHelper can't serve a connection of pid %d: %s", static_cast<int>(peer.pid), e.what());
            close(fd);
            FreePlace(*connections, peer.uid);
        }
    }
    // Requests under way finish (each within its deadlines) before the daemon ends.
    std::unique_lock<std::mutex> lock(connections->mutex);
    connections->done.wait_for(lock, std::chrono::seconds(10), [&] { return connections->total == 0; });
    return status;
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
    if (!bound || listen(fd, SOMAXCONN) != 0) {
        Log("NuvekHelper can't serve %s: %s", p.constData(), strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}
