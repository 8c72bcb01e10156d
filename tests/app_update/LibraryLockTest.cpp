/*
 * A real zelvo-update process is run against a library, and its first datagram to a silent local
 * server serves as the sign that it has the lock. One test then launches the window in the test's
 * own process on the same library and follows it from busy to ready once the other process is
 * stopped. The other plants a symbolic link at the lock's path before the process starts, then
 * looks at the link and its target while the process still runs. Both must wait for that datagram
 * first, or the outcome would depend on which process was quicker.
 */
#include <gtest/gtest.h>

#include "Distributor.h"
#include "LibraryLock.h"
#include "MediaMgr.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>

// Another update of the same library in a process of its own: zelvo-update, whose distribution server
// never answers, so that it holds the library until it is stopped.
class OtherUpdate
{
public:
    explicit OtherUpdate(const QString &baseDir)
    {
        // Port 0 lets the system pick a free port, so the bind must come before localPort() is
        // written into the settings.
        EXPECT_TRUE(mServer.bind(QHostAddress::LocalHost, 0));
        const QString settings = mDir.filePath(QStringLiteral("zelvo.conf"));
        EXPECT_TRUE(WriteFile(settings, "[distribution]\nhost=127.0.0.1\nport=" + QByteArray::number(mServer.localPort())
                                            + "\n[helper]\nmode=inprocess\n[paths]\nsupportDir="
                                            + mDir.filePath(QStringLiteral("support")).toUtf8() + "\n"));
        mProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        // Runs in the child before the program starts: should the test die without its
        // destructors, the kernel still ends the child, which would otherwise keep the library.
        mProcess.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        mProcess.start(BinaryDir() + QStringLiteral("/src/cli/zelvo-update"),
                       {QStringLiteral("--config"), settings, QStringLiteral("--base-dir"), baseDir,
                        QStringLiteral("--system-type"), QStringLiteral("KH"), QStringLiteral("--language"),
                        QStringLiteral("ASL"), QStringLiteral("--timeout"), QStringLiteral("600")});
    }
    // Also reached when an ASSERT leaves the test early. The process ends before the members go,
    // so it does not outlive its server socket or settings directory.
    ~OtherUpdate() { stop(); }

    // Its check-in comes after it laid out, and so locked, the library.
    bool waitUntilItHoldsTheLibrary()
    {
        // The datagram is never read, so it stays pending and the condition cannot be missed
        // between two polls.
        return mProcess.waitForStarted(10000) && WaitUntil([this] { return mServer.hasPendingDatagrams(); }, 60000);
    }
    qint64 pid() const { return mProcess.processId(); }
    void stop()
    {
        // Makes a second stop() harmless, as when the destructor follows an explicit call. Without
        // it processId() would be 0, and kill(0, ...) signals the test's own process group.
        if (mProcess.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(mProcess.processId()), SIGTERM);
        if (!mProcess.waitForFinished(30000)) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir mDir;
    QUdpSocket mServer;
    QProcess mProcess;
};

TEST(LibraryLock, TheWindowShowsAnotherUpdateAndBeginsWhenTheLibraryIsFree)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    OtherUpdate other(rig.baseDir());
    ASSERT_TRUE(other.waitUntilItHoldsTheLibrary());
    // Written after the other update has taken the library, so that update's own start cannot be
    // what removes the file later.
    const QString partial = rig.baseDir() + QStringLiteral("/.TempFiles/partial download");
    ASSERT_TRUE(WriteFile(partial, "of the other update"));

    rig.launch(false);
    EXPECT_TRUE(systemConfig->libraryBusy());
    EXPECT_EQ(systemConfig->libraryBusyPid(), other.pid());
    EXPECT_FALSE(systemConfig->ok());
    EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(),
              QStringLiteral("Another update of this library is running (pid %1)").arg(other.pid()));
    EXPECT_FALSE(updateMediaWinCon->checkBtn()->isEnabled());
    // Pressing Check all the same begins nothing while the other update runs.
    updateMediaWinCon->check();
    // An absence cannot be waited for, so a wrongly begun check gets a moment to show itself.
    Spin(100);
    EXPECT_EQ(mediaMgr->step(), UpdateStep::Idle);
    EXPECT_EQ(rig.peer.count("checkIn"), 0);
    EXPECT_EQ(ReadFile(partial), "of the other update") << "nothing of the other update is touched";

    other.stop();
    // No call follows the stop: the end of the other process must by itself lead to the check-in.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 1; }));
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_FALSE(systemConfig->libraryBusy());
    EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
    EXPECT_EQ(mediaMgr->files().size(), 1);
    EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), "Loopback nginx");
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(partial)) << "the scratch directory is renewed once the library is this update's";
}

// A symbolic link planted at the lock's path is not followed: zelvo-update neither creates nor locks
// what it points to, whether that exists or not.
TEST(LibraryLock, ALinkAtTheLockPathIsNotFollowed)
{
    // A dangling link would show a target being created; an existing target would show it being
    // changed or locked.
    for (const bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString base = dir.filePath(QStringLiteral("library"));
        const QString target = dir.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(base));
        if (targetExists) {
            ASSERT_TRUE(WriteFile(target, "not the library's"));
        }
        ASSERT_TRUE(QFile::link(target, base + QStringLiteral("/") + QString::fromLatin1(kLibraryLockFileName)));
        OtherUpdate other(base);
        ASSERT_TRUE(other.waitUntilItHoldsTheLibrary());
        EXPECT_EQ(QFileInfo::exists(target), targetExists);
        if (targetExists) {
            EXPECT_EQ(ReadFile(target), QByteArray("not the library's"));
            const int fd = ::open(QFile::encodeName(target).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // The zeroed length means "to the end of the file", so the probe covers all of it.
            // F_GETLK takes no lock; it reports one that conflicts, or sets F_UNLCK. Such locks
            // belong to a process and vanish with it, so the probe runs here, in another process,
            // and before other.stop().
            struct flock probe = {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(fd, F_GETLK, &probe), 0);
            EXPECT_EQ(probe.l_type, F_UNLCK) << "locked by pid " << probe.l_pid;
            ::close(fd);
        }
        // The link must not have been replaced by a lock file of the same name either.
        EXPECT_TRUE(QFileInfo(base + QStringLiteral("/") + QString::fromLatin1(kLibraryLockFileName)).isSymLink());
        other.stop();
    }
}
