#include "QuitPeers.h"

#include "DeploymentSettings.h"
#include "HelperConnection.h"
#include "NuvekHelper.h"

#include <QFileInfo>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Below the helper client's own time-out, so that a late answer still counts as one.
constexpr int kHoldBoundMs = 10000;

QString Answer(bool ok) { return ok ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

QuitPeers::QuitPeers(const QString &helperSocketPath, const QStringList &watchedFiles) : mWatched(watchedFiles)
{
    mUdp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in udpAddr;
    memset(&udpAddr, 0, sizeof udpAddr);
    udpAddr.sin_family = AF_INET;
    udpAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t udpLength = sizeof udpAddr;
    if (mUdp < 0 || bind(mUdp, reinterpret_cast<sockaddr *>(&udpAddr), sizeof udpAddr) != 0
        || getsockname(mUdp, reinterpret_cast<sockaddr *>(&udpAddr), &udpLength) != 0)
        return;

    mListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un unixAddr;
    memset(&unixAddr, 0, sizeof unixAddr);
    unixAddr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(helperSocketPath);
    if (mListen < 0 || size_t(path.size()) >= sizeof unixAddr.sun_path)
        return;
    memcpy(unixAddr.sun_path, path.constData(), size_t(path.size()));
    if (bind(mListen, reinterpret_cast<sockaddr *>(&unixAddr), sizeof unixAddr) != 0 || listen(mListen, 8) != 0
        || pipe2(mWake, O_CLOEXEC) != 0)
        return;

    DeploymentSettings &s = Deployment();
    s.distributionHost = QStringLiteral("127.0.0.1");
    s.distributionPort = ntohs(udpAddr.sin_port);
    s.helperMode = QStringLiteral("service");
    s.helperSocket = helperSocketPath;
    // Watching opens needs the administrator's rights; the helper hold serves otherwise.
    mFanotify = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    mAsRoot = geteuid() == 0;
    mOk = true;
    mThread = std::thread([this] { run(); });
}

QuitPeers::~QuitPeers()
{
    if (mThread.joinable()) {
        char c = 0;
        (void)!write(mWake[1], &c, 1);
        mThread.join();
    }
    for (int fd : {mUdp, mListen, mWake[0], mWake[1], mFanotify})
        if (fd >= 0)
            close(fd);
}

QList<QJsonObject> QuitPeers::datagrams() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDatagrams;
}

QStringList QuitPeers::types() const
{
    QStringList list;
    for (const QJsonObject &d : datagrams())
        list.append(d.value(QStringLiteral("msgType")).toString());
    return list;
}

QJsonObject QuitPeers::first(const QString &msgType) const
{
    for (const QJsonObject &d : datagrams())
        if (d.value(QStringLiteral("msgType")).toString() == msgType)
            return d;
    return QJsonObject();
}

QStringList QuitPeers::helperRequests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHelperRequests;
}

std::optional<QStringList> QuitPeers::stateAtCheckOut() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStateAtCheckOut;
}

QStringList QuitPeers::held() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeld;
}

bool QuitPeers::arm()
{
    mArmed = true;
    if (mFanotify < 0)
        return !mAsRoot;
    QStringList dirs;
    for (const QString &file : mWatched)
        if (!dirs.contains(QFileInfo(file).path()))
            dirs.append(QFileInfo(file).path());
    for (const QString &dir : dirs)
        if (fanotify_mark(mFanotify, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                          QFile::encodeName(dir).constData())
            != 0)
            return false;
    return true;
}

QString QuitPeers::watchedFileOf(const QString &path) const
{
    const QFileInfo info(path);
    for (const QString &file : mWatched) {
        const QFileInfo watched(file);
        // The save writes ".NAME.XXXXXX" beside the file and renames it.
        if (path == file
            || (info.path() == watched.path() && info.fileName().startsWith(QLatin1Char('.') + watched.fileName() + QLatin1Char('.'))))
            return file;
    }
    return QString();
}

QStringList QuitPeers::FilesState(const QStringList &paths)
{
    QStringList state;
    for (const QString &path : paths) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            state.append(path + QStringLiteral(" missing"));
            continue;
        }
        // A file replaced by a rename has another inode.
        state.append(QStringLiteral("%1 %2 %3 %4.%5")
                         .arg(path)
                         .arg(quint64(st.st_ino))
                         .arg(qint64(st.st_size))
                         .arg(qint64(st.st_mtim.tv_sec))
                         .arg(qint64(st.st_mtim.tv_nsec)));
    }
    return state;
}

void QuitPeers::run()
{
    for (;;) {
        struct pollfd p[4] = {{mUdp, POLLIN, 0}, {mListen, POLLIN, 0}, {mWake[0], POLLIN, 0}, {mFanotify, POLLIN, 0}};
        if (poll(p, mFanotify >= 0 ? 4 : 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[2].revents)
            return;
        if (p[0].revents & POLLIN)
            readDatagrams();
        if (mFanotify >= 0 && (p[3].revents & POLLIN))
            answerOpens();
        if (p[1].revents & POLLIN) {
            const int connection = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                serveHelper(connection);
                close(connection);
            }
        }
    }
}

void QuitPeers::readDatagrams()
{
    for (;;) {
        char buffer[65536];
        struct sockaddr_in from;
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(mUdp, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                                   &fromLength);
        if (n < 0)
            return;
        const QJsonObject message = QJsonDocument::fromJson(QByteArray(buffer, int(n))).object();
        const QString type = message.value(QStringLiteral("msgType")).toString();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDatagrams.append(message);
            if (type == QLatin1String("checkOut") && !mStateAtCheckOut)
                mStateAtCheckOut = FilesState(mWatched);
        }
        if (type == QLatin1String("checkIn")) {
            const QByteArray approval = R"({"msgType":"approval","approved":true,"enabled":true})";
            sendto(mUdp, approval.constData(), size_t(approval.size()), 0, reinterpret_cast<sockaddr *>(&from),
                   fromLength);
        }
    }
}

void QuitPeers::answerOpens()
{
    for (;;) {
        alignas(struct fanotify_event_metadata) char buffer[4096];
        const ssize_t n = read(mFanotify, buffer, sizeof buffer);
        if (n <= 0)
            return;
        auto *event = reinterpret_cast<struct fanotify_event_metadata *>(buffer);
        for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->fd < 0)
                continue;
            char link[64], target[4096];
            snprintf(link, sizeof link, "/proc/self/fd/%d", event->fd);
            const ssize_t length = readlink(link, target, sizeof target - 1);
            const QString path = length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
            const QString file = watchedFileOf(path);
            if (!file.isNull())
                holdUntilCheckOut(file);
            struct fanotify_response response = {event->fd, FAN_ALLOW};
            (void)!write(mFanotify, &response, sizeof response);
            close(event->fd);
        }
    }
}

void QuitPeers::holdUntilCheckOut(const QString &file)
{
    if (!mArmed || mGaveUp)
        return;
    QDeadlineTimer bound(kHoldBoundMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mHeld.contains(file))
                mHeld.append(file);
            if (mStateAtCheckOut)
                return;
        }
        struct pollfd p = {mUdp, POLLIN, 0};
        const int left = int(bound.remainingTime());
        if (left <= 0) {
            mGaveUp = true;
            return;
        }
        if (poll(&p, 1, left) > 0)
            readDatagrams();
    }
}

void QuitPeers::serveHelper(int connection)
{
    QDeadlineTimer deadline(kHoldBoundMs);
    QByteArray payload;
    QStringList fields;
    if (HelperReceive(connection, payload, deadline) != WireResult::Ok || !HelperDecode(payload, fields))
        return;
    const HelperRequest request = HelperParseRequest(fields);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHelperRequests.append(request.name + QLatin1Char(' ') + request.path);
    }
    if (request.op == HelperRequest::Op::CreateFile && mWatched.contains(request.path))
        holdUntilCheckOut(request.path);

    // What the daemon would do, with this process's rights.
    std::unique_ptr<NuvekHelper> helper = NuvekHelper::createInProcess();
    QString answer = QStringLiteral("false");
    switch (request.op) {
    case HelperRequest::Op::Version:
        answer = QString::number(helper->version());
        break;
    case HelperRequest::Op::CreateFile:
        answer = Answer(helper->createFile(request.path, request.forUser, request.group));
        break;
    case HelperRequest::Op::CreateDirectory:
        answer = Answer(helper->createDirectory(request.path, request.forUser, request.group));
        break;
    case HelperRequest::Op::PermitAccessToPath:
        answer = Answer(helper->permitAccessToPath(request.path, request.forUser, request.group));
        break;
    case HelperRequest::Op::OctToDec:
        answer = QString::number(helper->octToDec(request.number));
        break;
    case HelperRequest::Op::SetPrivileges:
        helper->setPrivileges(request.number, request.path);
        answer = QStringLiteral("done");
        break;
    case HelperRequest::Op::Invalid:
        break;
    }
    HelperSend(connection, HelperEncode({answer}), QDeadlineTimer(kHoldBoundMs));
}
