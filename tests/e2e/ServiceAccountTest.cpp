// The nightly unit's way of running: zelvo-update as an account of its own whose primary group is the
// library's (the package's zelvo), with the real helper daemon doing what needs root. It fills a
// library whose support directory and base directory only root could make.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

#include "E2eWorld.h"
#include "HelperTestSupport.h"
#include "TestSupport.h"

namespace {
}

TEST(ServiceAccount, FillsTheLibraryThroughTheHelperAndOwnsOnlyItsLog)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "not root: the test makes a throw-away account and runs the helper daemon";
    ThrowawayAccounts accounts;
    ASSERT_TRUE(accounts.ok());
    // What the package's maintainer script makes: the shared group, the account's primary group.
    if (GroupId(QStringLiteral("kandro-users")) == gid_t(-1)) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/sbin/groupadd"), {QStringLiteral("--system"), QStringLiteral("kandro-users")}), 0);
    }
    const gid_t shared = GroupId(QStringLiteral("kandro-users"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("-g"), QStringLiteral("kandro-users"), accounts.user()}), 0);

    E2eWorld world;
    // The account reaches the world through directories that are root's, as /var/lib and /srv are.
    ASSERT_EQ(chmod(QFile::encodeName(world.root()).constData(), 0755), 0);
    const QString socket = world.root() + QStringLiteral("/run/helper.sock");
    const QString scope = world.root() + QStringLiteral("/etc/helper.conf");
    ASSERT_TRUE(QDir().mkpath(world.root() + QStringLiteral("/run")));
    ASSERT_TRUE(WriteFile(scope, QStringLiteral("root %1\nroot %2\nclient %3/src/cli/zelvo-update\ngroup kandro-users\n")
                                     .arg(world.supportDir(), world.baseDir(), BinaryDir())
                                     .toUtf8()));
    ASSERT_EQ(chmod(QFile::encodeName(scope).constData(), 0644), 0);
    // The unit's LogsDirectory: the account's own.
    ASSERT_TRUE(QDir().mkpath(world.logDir()));
    ASSERT_EQ(chown(QFile::encodeName(world.logDir()).constData(), accounts.uid(), shared), 0);
    ASSERT_EQ(chmod(QFile::encodeName(world.logDir()).constData(), 0750), 0);
    world.setSetting(QStringLiteral("helper/socket"), socket);
    START_WORLD(world);

    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(HelperProgramPath(), {QStringLiteral("--socket"), socket, QStringLiteral("--scope"), scope, QStringLiteral("--verbose")});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    QByteArray said;
    while (!said.contains("NuvekHelper serving version")) {
        ASSERT_TRUE(daemon.waitForReadyRead(30000)) << said.toStdString();
        said += daemon.readAll();
    }

    world.setRunAs(accounts.user());
    UpdateRun fill = world.runUpdate(world.firstRunArguments() << QStringLiteral("--helper") << QStringLiteral("service"));
    said += daemon.readAll();
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString() << "\nhelper:\n" << said.toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    // The directories only root could make are root's and the group's; the settings and media files
    // the group's; the log file the account's own.
    for (const QString &dir : {world.supportDir(), world.baseDir()}) {
        const struct stat st = StatOf(dir);
        EXPECT_EQ(st.st_uid, 0u) << dir.toStdString();
        EXPECT_EQ(st.st_gid, shared) << dir.toStdString();
        EXPECT_EQ(st.st_mode & 07777, 02770u) << dir.toStdString();
    }
    for (const QString &file : {world.supportDir() + QStringLiteral("/SystemConfig.xml"),
                                world.mediaDir() + QLatin1Char('/') + world.library().files().first().relativePath()}) {
        const struct stat st = StatOf(file);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file.toStdString();
        EXPECT_EQ(st.st_gid, shared) << file.toStdString();
        EXPECT_EQ(st.st_mode & 0007, 0u) << file.toStdString();
    }
    EXPECT_EQ(StatOf(world.logFile()).st_uid, accounts.uid());
    EXPECT_TRUE(ReadFile(world.logFile()).contains("copy temp ")); // one line a file placed

    UpdateRun check = world.runUpdate({QStringLiteral("--check-only"), QStringLiteral("--helper"), QStringLiteral("service")});
    EXPECT_EQ(check.exitCode, 0) << check.text().toStdString();
    daemon.terminate();
    EXPECT_TRUE(daemon.waitForFinished(10000));
}
