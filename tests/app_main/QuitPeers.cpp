/*
 * Plays the application's two peers on one worker thread: a loopback UDP socket that approves
 * check-ins, and a Unix socket that carries out helper requests. The constructor binds both and
 * points the deployment settings at them, and run() then polls them until the destructor wakes it.
 * After arm(), a write of a watched file is held either in serveHelper() or in the open watch's
 * callback, until readDatagrams() has recorded the files' state at the first check-out. The
 * recorded datagrams, held files and state are shared under one mutex, and the accessors return
 * copies of them.
 */
#include "QuitPeers.h"

#include "DeploymentSettings.h"
#include "NuvekHelperConnection.h"
#include "NuvekHelper.h"
#include "OpenWatch.h"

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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Below the helper client's own time-out, so that a late answer still counts as one.
constexpr int kHoldBoundMs = 10000;

QString Answer(bool ok) { return ok ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

// Any early return leaves mOk false and mOpens null, so ok() has to be checked before canHold() or
// arm(), which use mOpens. Descriptors opened by then are closed in the destructor.
QuitPeers::QuitPeers(const QString &helperSocketPath, const QStringList &watchedFiles) : mWatched(watchedFiles)
{
    mUdp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in udpAddr;
    memset(&udpAddr, 0, sizeof udpAddr);
    udpAddr.sin_family = AF_INET;
    udpAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t udpLength = sizeof udpAddr;
    // The port is left at 0, so the kernel picks a free one at bind, and getsockname reads it back
    // for the settings.
    if (mUdp < 0 || bind(mUdp, reinterpret_cast<sockaddr *>(&udpAddr), sizeof udpAddr) != 0
        || getsockname(mUdp, reinterpret_cast<sockaddr *>(&udpAddr), &udpLength) != 0)
        return;

    mListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un unixAddr;
    memset(&unixAddr, 0, sizeof unixAddr);
    unixAddr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(helperSocketPath);
    // Refusing an equal length keeps room for the terminating zero: with the 108 bytes Linux has
    // here, a path of 107 bytes passes and one of 108 does not.
    if (mListen < 0 || size_t(path.size()) >= sizeof unixAddr.sun_path)
        return;
    memcpy(unixAddr.sun_path, path.constData(), size_t(path.size()));
    if (bind(mListen, reinterpret_cast<sockaddr *>(&unixAddr), sizeof unixAddr) != 0 || listen(mListen, 8) != 0
        || !mWorker.open())
        return;

    // Written only once both sockets are bound, so a failed set-up leaves the settings as they
    // were.
    DeploymentSettings &s = Deployment();
    s.distributionHost = QStringLiteral("127.0.0.1");
    s.distributionPort = ntohs(udpAddr.sin_port);
    s.helperMode = QStringLiteral("service");
    s.helperSocket = helperSocketPath;
    // Watching opens needs the administrator's rights; the helper hold serves otherwise.
    mOpens = std::make_unique<OpenWatch>([this](const OpenWatch::Open &open) {
        const QString file = watchedFileOf(open.path);
        if (!file.isNull())
            holdElsewhere(file);
    });
    mAsRoot = geteuid() == 0;
    mOk = true;
    mWorker.start([this] { run(); });
}

QuitPeers::~QuitPeers()
{
    // The watch goes while the worker still runs, because a callback waiting in holdElsewhere() is
    // woken by the worker reading a check-out. The sockets are closed last, since run() polls them
    // until it stops.
    mOpens.reset();
    mWorker.stop();
    for (int fd : {mUdp, mListen})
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

bool QuitPeers::canHold() const { return mOpens->available() || !mAsRoot; }

bool QuitPeers::arm()
{
    // Set before the first watch is added, so that an open caught straight away already counts as
    // held.
    mArmed = true;
    if (!mOpens->available())
        return !mAsRoot;
    // Directories are watched rather than files, because a save opens a new name beside the file.
    // Two watched files in one directory need one watch.
    QStringList dirs;
    for (const QString &file : mWatched)
        if (!dirs.contains(QFileInfo(file).path()))
            dirs.append(QFileInfo(file).path());
    for (const QString &dir : dirs)
        if (!mOpens->watch(dir))
            return false;
    return true;
}

// For a watched "a.xml", both "a.xml" and ".a.xml.Xy12Zw" in the same directory give the path of
// "a.xml".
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
        struct pollfd p[3] = {{mUdp, POLLIN, 0}, {mListen, POLLIN, 0}, {mWorker.wakeFd(), POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at first, so a stop wins over traffic that is still pending.
        if (p[2].revents)
            return;
        // Datagrams come before connections, so a check-out already queued is recorded before a
        // helper request is considered for holding.
        if (p[0].revents & POLLIN)
            readDatagrams();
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
    // Reads until the socket is empty or fails; MSG_DONTWAIT keeps the last round from blocking
    // the thread.
    for (;;) {
        char buffer[65536];
        struct sockaddr_in from;
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(mUdp, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                                   &fromLength);
        if (n < 0)
            return;
        // Text that is not a JSON object becomes an empty object, which is still recorded, with an
        // empty type.
        const QJsonObject message = QJsonDocument::fromJson(QByteArray(buffer, int(n))).object();
        const QString type = message.value(QStringLiteral("msgType")).toString();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDatagrams.append(message);
            if (type == QLatin1String("checkOut") && !mStateAtCheckOut) {
                // Taken under the mutex and before the notification, so no held write can go on
                // until the state is complete. Later check-outs do not replace it.
                mStateAtCheckOut = FilesState(mWatched);
                mCheckedOut.notify_all();
            }
        }
        if (type == QLatin1String("checkIn")) {
            const QByteArray approval = R"({"msgType":"approval","approved":true,"enabled":true})";
            sendto(mUdp, approval.constData(), size_t(approval.size()), 0, reinterpret_cast<sockaddr *>(&from),
                   fromLength);
        }
    }
}

// The file is noted even when no wait follows, so held() also lists writes that came after the
// check-out.
bool QuitPeers::noteHold(const QString &file)
{
    // Called with the mutex held: whether to wait.
    if (!mArmed)
        return false;
    if (!mHeld.contains(file))
        mHeld.append(file);
    return !mGaveUp && !mStateAtCheckOut;
}

// Runs on the thread that reads the check-out, so waiting on the condition variable would block
// the very read that signals it. It polls the UDP socket instead, with the mutex released because
// readDatagrams() takes it.
void QuitPeers::holdHere(const QString &file)
{
    QDeadlineTimer bound(kHoldBoundMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!noteHold(file))
                return;
        }
        struct pollfd p = {mUdp, POLLIN, 0};
        // The bound covers the whole hold, not each datagram: a check-in read after 4000 ms leaves
        // 6000 ms.
        const int left = int(bound.remainingTime());
        if (left <= 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mGaveUp = true;
            return;
        }
        if (poll(&p, 1, left) > 0)
            readDatagrams();
    }
}

void QuitPeers::holdElsewhere(const QString &file)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // wait_for releases the mutex while it waits, which lets readDatagrams() store the state; the
    // predicate guards against spurious wake-ups.
    if (noteHold(file)
        && !mCheckedOut.wait_for(lock, std::chrono::milliseconds(kHoldBoundMs), [this] { return bool(mStateAtCheckOut); }))
        mGaveUp = true;
}

// Serves one request per connection. An unreadable one gets no answer, and run() closes the
// connection.
void QuitPeers::serveHelper(int connection)
{
    QDeadlineTimer deadline(kHoldBoundMs);
    QByteArray payload;
    QStringList fields;
    if (HelperReceive(connection, payload, deadline) != WireResult::Ok || !HelperDecode(payload, fields))
        return;
    const HelperRequest request = HelperParseRequest(fields);
    // The hold comes before the operation, so the file is not created ahead of the recorded state.
    if (request.op == HelperRequest::Op::CreateFile && mWatched.contains(request.path))
        holdHere(request.path);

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
    // A fresh deadline, because a long hold may have used up the one set for receiving.
    HelperSend(connection, HelperEncode({answer}), QDeadlineTimer(kHoldBoundMs));
}
