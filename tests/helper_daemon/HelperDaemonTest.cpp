/*
 * Runs the helper program as a real process and judges it from outside: by what its client command
 * prints, its exit status, the entries it leaves on disk and the lines it logs. For each test of
 * the fixture a fresh daemon gets its own socket, scope file and configuration in a temporary
 * directory, and call() runs the client against it as a throw-away user. To tie a log line to one
 * call, tests note the log's length beforehand and search only what follows. The plain tests after
 * the fixture start what they need themselves: socket activation, a server that hangs, an
 * installation under a temporary prefix and the command line's refusals.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "NuvekHelperConnection.h"
#include "HelperTestSupport.h"
#include "NuvekHelper.h"
#include "TestSupport.h"

// The real daemon on a socket in a temporary directory, called by a throw-away user.
class HelperDaemonTest : public ::testing::Test
{
protected:
    // The files must be in place before the daemon starts, and its socket before the test body
    // runs. A skip or a failed assertion here keeps the body from running, but TearDown still
    // runs.
    void SetUp() override
    {
        if (!RunningAsRoot())
            GTEST_SKIP() << "not root: the daemon tests create a throw-away group and user and run the client as that user";
        ASSERT_TRUE(accounts.ok()) << "can't create the throw-away accounts";
        ASSERT_FALSE(dir.path().isEmpty());
        lib = dir.path(QStringLiteral("lib"));
        outside = dir.path(QStringLiteral("outside"));
        media = dir.path(QStringLiteral("media"));
        socket = dir.path(QStringLiteral("run/helper.sock"));
        scopeFile = dir.path(QStringLiteral("etc/helper.conf"));
        // The mode is set explicitly because mkpath is subject to the umask, and the throw-away
        // user must be able to pass through these directories to reach the socket and the library.
        for (const QString &d : {lib, outside, media, dir.path(QStringLiteral("run")), dir.path(QStringLiteral("etc"))}) {
            ASSERT_TRUE(QDir().mkpath(d));
            chmod(QFile::encodeName(d).constData(), 0755);
        }
        // The member line lets the user join the shared group on the first createFile; without it
        // that call would be refused.
        writeScope(baseScope() + QStringLiteral("member %1\n").arg(accounts.user()));
        // Makes the media directory a place where volumes are mounted, which the createDirectory
        // case on a missing volume depends on.
        ASSERT_TRUE(WriteFile(dir.path(QStringLiteral("zelvo.conf")),
                              QStringLiteral("[paths]\nvolumePrefixes=%1/\n").arg(media).toUtf8()));
        // Has to be set before start(). Every check of a log line reads this file.
        daemon.setStandardErrorFile(dir.path(QStringLiteral("daemon.log")));
        daemon.start(HelperProgramPath(), {QStringLiteral("--socket"), socket, QStringLiteral("--scope"), scopeFile,
                                           QStringLiteral("--config"), dir.path(QStringLiteral("zelvo.conf")),
                                           QStringLiteral("--verbose")});
        ASSERT_TRUE(daemon.waitForStarted(10000));
        // A started process does not serve yet, so the socket's file is waited for as well.
        ASSERT_TRUE(WaitUntil([&] { return Exists(socket); }, 10000)) << "the daemon did not open its socket";
    }
    // After a skip the daemon was never started, hence the check of its state.
    void TearDown() override
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            // The daemon gets ten seconds to end after the polite request, then it is killed. The
            // last wait collects the killed process, so that the QProcess is not destroyed while
            // it still runs; if the daemon has already ended it returns at once.
            if (!daemon.waitForFinished(10000))
                daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
    // Names two roots, the client program and the group, but no member, so that tests can choose
    // who may join. The directory "outside" is left out on purpose: it is where refusals are
    // checked.
    QString baseScope() const
    {
        // The four values are filled in by one arg() call, so a percent sign within a path is not
        // taken for another placeholder.
        return QStringLiteral("# test scope\nroot %1\nroot %2\nclient %3\ngroup %4\n")
            .arg(lib, media, HelperProgramPath(), accounts.group());
    }
    // Mode 0644 matters, since the daemon refuses a scope file that others can write. Tests call
    // this while the daemon runs and expect the next call to follow the new text. An existing file
    // keeps its owner.
    void writeScope(const QString &text)
    {
        ASSERT_TRUE(WriteFile(scopeFile, text.toUtf8()));
        chmod(QFile::encodeName(scopeFile).constData(), 0644);
    }
    // Asks the daemon through its client command, as the throw-away user unless told otherwise.
    ProgramRun call(const QString &op, const QString &arg, const QStringList &extra = {}, QString program = QString())
    {
        QStringList argv = {program.isEmpty() ? HelperProgramPath() : program, QStringLiteral("--call"), op};
        // A null argument means the operation takes none, as with version; an empty but non-null
        // string would still be passed on.
        if (!arg.isNull())
            argv << arg;
        // The extra arguments come last, so a case can give its own --group after the default one
        // and rely on the later value being used.
        argv << QStringLiteral("--socket") << socket << QStringLiteral("--group") << accounts.group() << extra;
        return RunTestProgram(argv, accounts.user());
    }
    // For tests that need just the answer; the exit status and the error output are dropped, and
    // call() gives those.
    QString answer(const QString &op, const QString &arg, const QStringList &extra = {})
    {
        return call(op, arg, extra).out.trimmed();
    }
    // Reads the whole file anew at each call. Positions are counted in characters of the decoded
    // text, so a size taken from one log() fits mid() on a later one.
    QString log() const { return QString::fromUtf8(ReadFile(dir.path(QStringLiteral("daemon.log")))); }

    // Members are destroyed in reverse order: the process object goes first, then the directory it
    // wrote to, then the accounts.
    ThrowawayAccounts accounts;
    SharedTempDir dir;
    QProcess daemon;
    QString lib, outside, media, socket, scopeFile;
};

// The steps build on each other: new.xml, run.xml and adir are made early and used again further
// down, so their order matters.
TEST_F(HelperDaemonTest, FileOperationsForTheCallingUser)
{
    EXPECT_EQ(answer(QStringLiteral("version"), QString()), QStringLiteral("113"));

    // A missing file in an existing directory: empty, root's, the group's, 0660; the user joins the group.
    ASSERT_FALSE(IsGroupMember(accounts.user(), accounts.group()));
    EXPECT_EQ(answer(QStringLiteral("createFile"), lib + QStringLiteral("/new.xml")), QStringLiteral("true"));
    struct stat st = StatOf(lib + QStringLiteral("/new.xml"));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, accounts.gid());
    // The mask 07777 removes the file type and keeps the set-ID and sticky bits, so an unexpected
    // one among them would fail the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_TRUE(IsGroupMember(accounts.user(), accounts.group()));

    // An existing file of the caller's in another group is handed over.
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/other.xml"), "keep"));
    chmod(QFile::encodeName(lib + QStringLiteral("/other.xml")).constData(), 0644);
    // The caller has to own the file: one of root's outside the shared group would be refused, as
    // the next test shows. Group 0 makes the change of group visible.
    ASSERT_EQ(chown(QFile::encodeName(lib + QStringLiteral("/other.xml")).constData(), accounts.uid(), 0), 0);
    EXPECT_EQ(answer(QStringLiteral("createFile"), lib + QStringLiteral("/other.xml")), QStringLiteral("true"));
    EXPECT_EQ(StatOf(lib + QStringLiteral("/other.xml")).st_gid, accounts.gid());
    EXPECT_EQ(StatOf(lib + QStringLiteral("/other.xml")).st_mode & 07777, 0660u);
    EXPECT_EQ(ReadFile(lib + QStringLiteral("/other.xml")), QByteArray("keep"));
    EXPECT_TRUE(log().contains(QStringLiteral("NuvekHelper changing file attributes")));
    // A data file handed over loses the execute bits it had.
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/run.xml"), "data"));
    chmod(QFile::encodeName(lib + QStringLiteral("/run.xml")).constData(), 0755);
    ASSERT_EQ(chown(QFile::encodeName(lib + QStringLiteral("/run.xml")).constData(), accounts.uid(), 0), 0);
    EXPECT_EQ(answer(QStringLiteral("createFile"), lib + QStringLiteral("/run.xml")), QStringLiteral("true"));
    EXPECT_EQ(StatOf(lib + QStringLiteral("/run.xml")).st_mode & 07777, 0660u);
    // Permitting access to a file already handed over must not bring the execute bits back.
    EXPECT_EQ(answer(QStringLiteral("permitAccessToPath"), lib + QStringLiteral("/run.xml")), QStringLiteral("true"));
    EXPECT_EQ(StatOf(lib + QStringLiteral("/run.xml")).st_mode & 07777, 0660u);

    // A directory is no file.
    ASSERT_TRUE(QDir().mkpath(lib + QStringLiteral("/adir")));
    // The caller owns the directory, so the refusal below is due to its type and not to its owner.
    // The unchanged group 0 shows that nothing was altered before refusing.
    ASSERT_EQ(chown(QFile::encodeName(lib + QStringLiteral("/adir")).constData(), accounts.uid(), 0), 0);
    EXPECT_EQ(answer(QStringLiteral("createFile"), lib + QStringLiteral("/adir")), QStringLiteral("false"));
    EXPECT_EQ(StatOf(lib + QStringLiteral("/adir")).st_gid, 0u);

    // Three levels at once, each with group and mode; set-group-ID, so that what members create inherits the group.
    EXPECT_EQ(answer(QStringLiteral("createDirectory"), lib + QStringLiteral("/one/two/three")), QStringLiteral("true"));
    for (const char *p : {"/one", "/one/two", "/one/two/three"}) {
        struct stat d = StatOf(lib + QString::fromLatin1(p));
        EXPECT_TRUE(S_ISDIR(d.st_mode)) << p;
        EXPECT_EQ(d.st_gid, accounts.gid()) << p;
        // 02770 is the set-group-ID bit 02000 plus full rights for owner and group. Checking every
        // level catches an intermediate directory made with default rights.
        EXPECT_EQ(d.st_mode & 07777, 02770u) << p;
    }

    // Below a volume that is not mounted: nothing is made.
    EXPECT_EQ(answer(QStringLiteral("createDirectory"), media + QStringLiteral("/Library/Media/Bible")), QStringLiteral("false"));
    // Library would be the volume here, directly below the prefix. As it does not exist, not even
    // the first level may be created: otherwise data meant for the volume would end up on the disk
    // below the mount point.
    EXPECT_TRUE(QDir(media).isEmpty());
    EXPECT_TRUE(log().contains(QStringLiteral("NuvekHelper::createDirectory: Error volume doesn't exist %1/Library").arg(media)));

    // Unlike createFile, this operation does not create what is missing.
    EXPECT_EQ(answer(QStringLiteral("permitAccessToPath"), lib + QStringLiteral("/missing")), QStringLiteral("false"));
    // The directory createFile turned down is accepted here, since access can be given to
    // directories as well as files.
    EXPECT_EQ(answer(QStringLiteral("permitAccessToPath"), lib + QStringLiteral("/adir")), QStringLiteral("true"));
    EXPECT_EQ(StatOf(lib + QStringLiteral("/adir")).st_gid, accounts.gid());

    // Each digit weighs eight times the next: 770 is 7*64 + 7*8 + 0 = 504, and 644 is 6*64 + 4*8 +
    // 4 = 420. In 780 the 8 is no octal digit, so the answer is 0, the same as for a real "0"; the
    // log line below tells the two apart.
    const std::pair<const char *, const char *> octal[] = {{"770", "504"}, {"755", "493"}, {"644", "420"}, {"0", "0"}, {"780", "0"}};
    for (const auto &[in, out] : octal)
        EXPECT_EQ(answer(QStringLiteral("octToDec"), QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_TRUE(log().contains(QStringLiteral("octToDec non octal number: 780")));

    // Owner and group bits only: never set-user-ID, nothing for others.
    EXPECT_EQ(answer(QStringLiteral("setPrivileges"), lib + QStringLiteral("/new.xml"), {QStringLiteral("--mode"), QStringLiteral("4755")}),
              QStringLiteral("done"));
    // Of the requested 4755 the leading 4 (set-user-ID) and the last 5 (others) are dropped, which
    // leaves 0750.
    EXPECT_EQ(StatOf(lib + QStringLiteral("/new.xml")).st_mode & 07777, 0750u);
}

// Entries of other accounts, and root's own outside the shared group, stay as they are; a scope root's
// group is the library's to set, but never opens it to others.
TEST_F(HelperDaemonTest, RootNeverLoosensEntriesThatAreNotTheLibrarys)
{
    const QString other = accounts.otherUser();
    // getpwnam returns a pointer to storage that a later lookup may overwrite, so both ids are
    // copied right away.
    const struct passwd *pw = getpwnam(other.toUtf8().constData());
    ASSERT_NE(pw, nullptr);
    const uid_t otherUid = pw->pw_uid;
    const gid_t otherGid = pw->pw_gid;
    // Sets owner, group and mode without the daemon's help. chmod comes last because mkdir's mode
    // is reduced by the umask and a change of owner can clear bits. A failed assertion leaves only
    // the lambda: it is recorded, but the test goes on.
    auto make = [](const QString &path, bool directory, uid_t uid, gid_t gid, mode_t mode) {
        const QByteArray p = QFile::encodeName(path);
        ASSERT_TRUE(directory ? mkdir(p.constData(), mode) == 0 : WriteFile(path, "private"));
        ASSERT_EQ(chown(p.constData(), uid, gid), 0);
        ASSERT_EQ(chmod(p.constData(), mode), 0);
    };
    make(lib + QStringLiteral("/theirs.txt"), false, otherUid, otherGid, 0600);
    make(lib + QStringLiteral("/theirs"), true, otherUid, otherGid, 0700);
    make(lib + QStringLiteral("/rootonly.txt"), false, 0, 0, 0600);
    make(lib + QStringLiteral("/mine.txt"), false, accounts.uid(), 0, 0644);
    make(lib + QStringLiteral("/linked.txt"), false, accounts.uid(), 0, 0644);
    // Both names share one inode, so a new mode set through the name in the library would also
    // change the file seen outside the scope.
    ASSERT_EQ(link(QFile::encodeName(lib + QStringLiteral("/linked.txt")).constData(),
                   QFile::encodeName(outside + QStringLiteral("/second-name")).constData()),
              0);

    // The scope root itself may be handed to the group.
    EXPECT_EQ(answer(QStringLiteral("permitAccessToPath"), lib), QStringLiteral("true"));
    EXPECT_EQ(StatOf(lib).st_gid, accounts.gid());
    // The same rights as a directory made by createDirectory, here given to one that already
    // existed.
    EXPECT_EQ(StatOf(lib).st_mode & 07777, 02770u);
    // Back to 0750, so that the setPrivileges case on this directory has a change to show: 777
    // without the bits for others gives 0770.
    ASSERT_EQ(chmod(QFile::encodeName(lib).constData(), 0750), 0);

    struct Case
    {
        const char *name;
        // A null mode means that the call is made without --mode.
        QString op, path, mode, answer;
        // Owner, group and mode after the call. For a refusal these are the values the entry had
        // before, so the same checks also prove that nothing changed.
        uid_t uid;
        gid_t gid;
        mode_t expectedMode;
        std::string reason; // empty: no refusal
    } cases[] = {
        {"setPrivileges 644 on another user's 0600 file", QStringLiteral("setPrivileges"), lib + QStringLiteral("/theirs.txt"),
         QStringLiteral("644"), QStringLiteral("false"), otherUid, otherGid, 0600, "neither the caller's nor the shared group's"},
        {"setPrivileges 777 on a scope root", QStringLiteral("setPrivileges"), lib, QStringLiteral("777"),
         QStringLiteral("done"), 0, accounts.gid(), 0770, ""},
        {"permitAccessToPath on a root-owned 0600 file", QStringLiteral("permitAccessToPath"),
         lib + QStringLiteral("/rootonly.txt"), QString(), QStringLiteral("false"), 0, 0, 0600,
         "a root entry outside the shared group"},
        {"createFile on a root-owned 0600 file", QStringLiteral("createFile"), lib + QStringLiteral("/rootonly.txt"),
         QString(), QStringLiteral("false"), 0, 0, 0600, "a root entry outside the shared group"},
        {"createDirectory on another user's 0700 directory", QStringLiteral("createDirectory"),
         lib + QStringLiteral("/theirs"), QString(), QStringLiteral("false"), otherUid, otherGid, 0700,
         "owned by another user"},
        {"setPrivileges 666 on the caller's own file", QStringLiteral("setPrivileges"), lib + QStringLiteral("/mine.txt"),
         QStringLiteral("666"), QStringLiteral("done"), accounts.uid(), 0, 0660, ""},
        {"setPrivileges 660 on the caller's file with another hard link", QStringLiteral("setPrivileges"),
         lib + QStringLiteral("/linked.txt"), QStringLiteral("660"), QStringLiteral("false"), accounts.uid(), 0, 0644,
         "refusing " + (lib + QStringLiteral("/linked.txt")).toStdString() + ": a file with other hard links"},
    };
    for (const Case &c : cases) {
        // Taken before the call, so that a reason logged for an earlier case can't satisfy this
        // one.
        const int logSize = log().size();
        QStringList extra;
        if (!c.mode.isNull())
            extra << QStringLiteral("--mode") << c.mode;
        // What the daemon answered, and a refusal's status (see NuvekHelper(8)).
        const ProgramRun run = call(c.op, c.path, extra);
        EXPECT_EQ(run.out.trimmed(), c.answer) << c.name;
        // The client's status follows its answer: 1 with "false", 0 with "true" or "done".
        EXPECT_EQ(run.status, c.answer == QLatin1String("false") ? 1 : 0) << c.name;
        const struct stat st = StatOf(c.path);
        EXPECT_EQ(st.st_uid, c.uid) << c.name;
        EXPECT_EQ(st.st_gid, c.gid) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.expectedMode) << c.name;
        if (!c.reason.empty()) {
            // Checked both ways: a refusal has to log the expected reason, and an accepted call
            // must not log a refusal.
            EXPECT_TRUE(log().mid(logSize).contains(QString::fromStdString(c.reason))) << c.name << "\n" << qPrintable(log().mid(logSize));
        } else {
            EXPECT_FALSE(log().mid(logSize).contains(QStringLiteral("refusing"))) << c.name << "\n" << qPrintable(log().mid(logSize));
        }
    }
    // The file's content is untouched as well as its attributes.
    EXPECT_EQ(ReadFile(lib + QStringLiteral("/theirs.txt")), QByteArray("private"));
}

TEST_F(HelperDaemonTest, RefusalsLogTheirReasonAndChangeNothingOutside)
{
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/target"), "secret"));
    chmod(QFile::encodeName(outside + QStringLiteral("/target")).constData(), 0600);
    // Both links lie in the library and lead out of it: their paths look as if they were within
    // the scope, but following them would reach the directory "outside".
    ASSERT_EQ(symlink(QFile::encodeName(outside + QStringLiteral("/target")).constData(),
                      QFile::encodeName(lib + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(lib + QStringLiteral("/ldir")).constData()), 0);
    // The same program at a path the scope file does not list.
    const QString copy = dir.path(QStringLiteral("bin/NuvekHelper"));
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("bin"))));
    chmod(QFile::encodeName(dir.path(QStringLiteral("bin"))).constData(), 0755);
    ASSERT_TRUE(QFile::copy(HelperProgramPath(), copy));
    // The user must be able to execute the copy; otherwise the call would fail before reaching the
    // daemon and log no reason.
    chmod(QFile::encodeName(copy).constData(), 0755);
    const QString other = accounts.otherUser();

    struct Case
    {
        const char *name;
        QString op, path;
        // Appended after the default arguments, so a --group given here replaces the fixture's.
        QStringList extra;
        // Empty for the listed client program, otherwise the program that makes the call.
        QString program;
        const char *reason;
    } cases[] = {
        {"outside the scope", QStringLiteral("createFile"), outside + QStringLiteral("/new"), {}, {}, "outside the scope"},
        {"relative path", QStringLiteral("createFile"), QStringLiteral("lib/new"), {}, {}, "not an absolute path"},
        {"dot-dot", QStringLiteral("createDirectory"), lib + QStringLiteral("/../outside/made"), {}, {}, "'..' component"},
        {"link as last component", QStringLiteral("permitAccessToPath"), lib + QStringLiteral("/link"), {}, {}, "symbolic link at"},
        {"link as middle component", QStringLiteral("createFile"), lib + QStringLiteral("/ldir/new"), {}, {}, "symbolic link at"},
        {"forUser of another account", QStringLiteral("createFile"), lib + QStringLiteral("/theirs"),
         {QStringLiteral("--user"), other}, {}, "the peer is"},
        {"a group the scope does not name", QStringLiteral("createFile"), lib + QStringLiteral("/g"),
         {QStringLiteral("--group"), QStringLiteral("root")}, {}, "not the shared group"},
        {"peer program not listed", QStringLiteral("createFile"), lib + QStringLiteral("/p"), {}, copy, "not a client program"},
    };
    // Compared after each case and not once at the end, so that a change outside the scope is
    // reported with the name of the case that made it.
    const QStringList before = TreeSnapshot(outside);
    for (const Case &c : cases) {
        const int logSize = log().size();
        ProgramRun run = call(c.op, c.path, c.extra, c.program);
        EXPECT_EQ(run.out.trimmed(), QStringLiteral("false")) << c.name << " " << qPrintable(run.err);
        EXPECT_TRUE(log().mid(logSize).contains(QLatin1String(c.reason))) << c.name << "\n" << qPrintable(log().mid(logSize));
        EXPECT_EQ(TreeSnapshot(outside), before) << c.name;
    }
    // The refused calls whose paths lie in the library must not leave a file behind either.
    for (const char *p : {"/new", "/theirs", "/g", "/p"})
        EXPECT_FALSE(Exists(lib + QString::fromLatin1(p))) << p;
    // createFile can add its user to the group, so a refusal has to come before that step: neither
    // the account named by --user nor the caller may have gained a membership.
    EXPECT_FALSE(IsGroupMember(other, accounts.group()));
    EXPECT_FALSE(IsGroupMember(accounts.user(), QStringLiteral("root")));
}

TEST_F(HelperDaemonTest, UnsafeScopeFileIsRefusedAsAWhole)
{
    struct Case
    {
        const char *name;
        // Damages the scope file in one way before the call; the loop repairs it afterwards.
        std::function<void()> spoil;
        const char *reason;
    } cases[] = {
        {"writable by others", [&] { chmod(QFile::encodeName(scopeFile).constData(), 0666); }, "writable by others"},
        {"owned by a user", [&] { (void)!chown(QFile::encodeName(scopeFile).constData(), accounts.uid(), 0); }, "not owned by root"},
        {"missing", [&] { QFile::remove(scopeFile); }, "missing or unreadable"},
    };
    for (const Case &c : cases) {
        c.spoil();
        const int logSize = log().size();
        EXPECT_EQ(answer(QStringLiteral("createFile"), lib + QStringLiteral("/x")), QStringLiteral("false")) << c.name;
        EXPECT_TRUE(log().mid(logSize).contains(QLatin1String(c.reason))) << c.name;
        // Exactly one refusal for the call: the file is turned down as a whole, not line by line.
        EXPECT_EQ(log().mid(logSize).count(QStringLiteral("refusing")), 1) << c.name << "\n" << qPrintable(log().mid(logSize));
        EXPECT_FALSE(Exists(lib + QStringLiteral("/x"))) << c.name;
        // Repairs the file for the next case. Writing to an existing file keeps its owner, so the
        // chown to root below is needed too, or the damage of the "owned by a user" case would
        // last.
        writeScope(QStringLiteral("root %1\nclient %2\ngroup %3\nmember %4\n")
                       .arg(lib, HelperProgramPath(), accounts.group(), accounts.user()));
        (void)!chown(QFile::encodeName(scopeFile).constData(), 0, 0);
    }
    // The daemon has kept running through all the cases, so this shows that it reads the scope
    // file again and doesn't hold on to an earlier refusal.
    EXPECT_EQ(answer(QStringLiteral("createFile"), lib + QStringLiteral("/x")), QStringLiteral("true"));
}

// Who may join the shared group is the scope file's to say; an account it does not name is told what the
// administrator runs.
TEST_F(HelperDaemonTest, OnlyAccountsTheScopeFileNamesJoinTheGroup)
{
    const QString theirGroup = accounts.unusedGroupName();
    const QString otherGroup = accounts.unusedGroupName();
    for (const QString &g : {theirGroup, otherGroup})
        ASSERT_EQ(RunTestProgram({QStringLiteral("/usr/sbin/groupadd"), g}).status, 0);
    // The user belongs to theirGroup but not to otherGroup, so one "member @GROUP" line applies to
    // the user and the other does not.
    ASSERT_EQ(RunTestProgram({QStringLiteral("/usr/bin/gpasswd"), QStringLiteral("-a"), accounts.user(), theirGroup}).status, 0);
    const QString other = accounts.otherUser();
    struct Case
    {
        const char *name;
        QString memberLines;
        // joins stands for the whole outcome: the call succeeds, the file exists and the user is
        // in the group afterwards. An existing member needs no member line, so the second case
        // expects true.
        bool alreadyMember, joins;
    } cases[] = {
        {"no member line", QString(), false, false},
        {"an existing member, no member line", QString(), true, true},
        {"member USER", QStringLiteral("member %1\n").arg(accounts.user()), false, true},
        {"member @GROUP of one of the user's groups", QStringLiteral("member @%1\n").arg(theirGroup), false, true},
        {"member lines for others only", QStringLiteral("member %1\nmember @%2\n").arg(other, otherGroup), false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Undoes the membership a previous case may have left. The status is not checked because
        // the command fails when there is nothing to remove, as in the first case.
        RunTestProgram({QStringLiteral("/usr/bin/gpasswd"), QStringLiteral("-d"), accounts.user(), accounts.group()});
        if (c.alreadyMember) {
            ASSERT_EQ(RunTestProgram({QStringLiteral("/usr/bin/gpasswd"), QStringLiteral("-a"), accounts.user(), accounts.group()}).status, 0);
        }
        // Confirms the starting point, without which the membership check after the call would
        // prove nothing.
        ASSERT_EQ(IsGroupMember(accounts.user(), accounts.group()), c.alreadyMember) << c.name;
        writeScope(baseScope() + c.memberLines);
        // A new name for each case, join1.xml to join5.xml, so that a file left by one case can't
        // pass for the result of another.
        const QString path = lib + QStringLiteral("/join%1.xml").arg(++n);
        const int logSize = log().size();
        ProgramRun run = call(QStringLiteral("createFile"), path);
        EXPECT_EQ(run.out.trimmed(), c.joins ? QStringLiteral("true") : QStringLiteral("false")) << c.name;
        // An account that may not join gets no file either: the call has no half-done result.
        EXPECT_EQ(Exists(path), c.joins) << c.name;
        EXPECT_EQ(IsGroupMember(accounts.user(), accounts.group()), c.joins) << c.name;
        const QString lines = log().mid(logSize);
        if (c.joins) {
            EXPECT_FALSE(lines.contains(QStringLiteral("may not join"))) << c.name << "\n" << qPrintable(lines);
            EXPECT_FALSE(run.err.contains(QStringLiteral("--member"))) << c.name << "\n" << qPrintable(run.err);
        } else {
            // One line per refused call, so the reason isn't repeated for each step of the
            // operation.
            EXPECT_EQ(lines.count(QStringLiteral("may not join")), 1) << c.name << "\n" << qPrintable(lines);
            EXPECT_TRUE(lines.contains(QStringLiteral("refusing account %1: it may not join %2").arg(accounts.user(), accounts.group())))
                << c.name << "\n" << qPrintable(lines);
            // The client command shows the user what the administrator must run.
            EXPECT_TRUE(run.err.contains(QStringLiteral("--install --member %1").arg(accounts.user()))) << c.name << "\n"
                                                                                                     << qPrintable(run.err);
        }
    }
    // Being named in a member line permits joining but does not bring it about: this account made
    // no call, so it stays out.
    EXPECT_FALSE(IsGroupMember(other, accounts.group()));
}

// setPrivileges on a root entry of the shared group is for the group's members, whichever way they are
// members: listed in the group, or with it as their primary group.
TEST_F(HelperDaemonTest, SetPrivilegesOnTheGroupsEntriesIsForItsMembersOnly)
{
    const QString entry = lib + QStringLiteral("/shared.xml");
    const QByteArray native = QFile::encodeName(entry);
    ASSERT_TRUE(WriteFile(entry, "shared"));
    // The entry is set up directly, because a createFile call would have put the user into the
    // group and spoiled the first case.
    ASSERT_EQ(chown(native.constData(), 0, accounts.gid()), 0);
    ASSERT_EQ(chmod(native.constData(), 0660), 0);
    const QString primary = accounts.otherUser();
    // A primary group is recorded with the account and not in the group's member list, so a check
    // of that list alone would miss this member.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("-g"), accounts.group(), primary}), 0);
    // The scope file does name this user as one who may join, yet that permission alone gives no
    // rights over the group's entries.
    ASSERT_FALSE(IsGroupMember(accounts.user(), accounts.group()));
    const struct
    {
        const char *name;
        QString user;
        const char *mode;
        // 0660 is the mode set above, so here it also marks the refused case. Each case must
        // therefore ask for some other mode, as 600 and 640 do.
        mode_t expected;
    } cases[] = {
        {"a user outside the group", accounts.user(), "600", 0660},
        {"a member by its primary group", primary, "640", 0640},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int logSize = log().size();
        // The command is spelled out because call() always runs as the fixture's first user, while
        // this test changes the user.
        const ProgramRun run = RunTestProgram({HelperProgramPath(), QStringLiteral("--call"), QStringLiteral("setPrivileges"),
                                               entry, QStringLiteral("--mode"), QString::fromLatin1(c.mode),
                                               QStringLiteral("--socket"), socket, QStringLiteral("--group"), accounts.group()},
                                              c.user);
        EXPECT_EQ(run.out.trimmed(), c.expected == 0660 ? QStringLiteral("false") : QStringLiteral("done")) << qPrintable(run.err);
        EXPECT_EQ(run.status, c.expected == 0660 ? 1 : 0);
        EXPECT_EQ(StatOf(entry).st_mode & 07777, c.expected);
        // Only the mode may change; root remains the owner in both cases.
        EXPECT_EQ(StatOf(entry).st_uid, 0u);
        const bool refused = log().mid(logSize).contains(QStringLiteral("refusing %1: neither the caller's nor the shared group's").arg(entry));
        EXPECT_EQ(refused, c.expected == 0660) << qPrintable(log().mid(logSize));
    }
}

namespace {
// Milliseconds from a clock that setting the system time does not move, fit only for differences.
// For example, 12 s and 345678901 ns give 12000 + 345 = 12345.
long MonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}
}

// One user's idle connections hold up nobody else: connections are served at once, each with its deadline,
// and each user gets a few places.
TEST_F(HelperDaemonTest, IdleConnectionsOfOneUserHoldUpNoOtherUser)
{
    // More connections than one user has places, so that some are ended at once and others wait
    // for their deadline. It must stay below 256, because the child reports its count in a single
    // byte.
    constexpr int kIdle = 20;
    // Looked up before the fork and copied, so the child needs only the plain numbers.
    const struct passwd *pw = getpwnam(accounts.user().toUtf8().constData());
    ASSERT_NE(pw, nullptr);
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const QByteArray path = QFile::encodeName(socket);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // Strictly less, so that at least one of the zero bytes set by memset remains after the path
    // as its end.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    int report[2];
    // Carries two bytes from the child: one when its connections are open, a second with the
    // number that have ended. The close-on-exec flag keeps programs started later from holding the
    // pipe open.
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit on every path. Returning from the test would run the fixture's
    // cleanup a second time, against the parent's daemon and directory. The codes 10 to 13 tell
    // which step failed.
    if (child == 0) {
        // The throw-away user opens the connections and never sends a byte; it reports how many the daemon ends.
        close(report[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The empty list drops the supplementary groups inherited from root.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(10);
        int fds[kIdle];
        for (int &fd : fds) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof addr) != 0)
                _exit(11);
        }
        unsigned char ready = 0;
        // The value of this byte means nothing; its arrival tells the parent that all the
        // connections are open.
        if (write(report[1], &ready, 1) != 1)
            _exit(12);
        bool ended[kIdle] = {};
        unsigned char count = 0;
        // An upper limit, so that the child still reports its count if the daemon leaves a
        // connection open.
        const long until = MonotonicMs() + 30000;
        while (count < kIdle && MonotonicMs() < until) {
            struct pollfd p[kIdle];
            // poll skips entries with a negative descriptor. Connections already seen to end would
            // otherwise be reported again at once, and the loop would spin.
            for (int i = 0; i < kIdle; ++i)
                p[i] = {ended[i] ? -1 : fds[i], POLLIN, 0};
            if (poll(p, kIdle, static_cast<int>(until - MonotonicMs())) <= 0)
                break;
            for (int i = 0; i < kIdle; ++i) {
                char byte;
                // revents may also hold hang-up and error flags, which poll reports unasked. A
                // read of 0 (closed) or -1 (reset) counts as the end; a byte received would not.
                if (!ended[i] && p[i].revents && read(fds[i], &byte, 1) <= 0) {
                    ended[i] = true;
                    ++count;
                }
            }
        }
        _exit(write(report[1], &count, 1) == 1 ? 0 : 13);
    }
    // The parent must give up its own writing end; while it is open, the read below would wait
    // forever if the child died without writing.
    close(report[1]);
    unsigned char ready = 1;
    // Waits until the child holds its connections. A result of 0 means it ended early, and its
    // exit status is then put into the failure message.
    if (read(report[0], &ready, 1) != 1) {
        int status = -1;
        waitpid(child, &status, 0);
        FAIL() << "the idle connections were not opened (the user's process ended with " << status << ")";
    }

    // Another user's calls (root's, for the throw-away user) are answered meanwhile: while the idle
    // connections that have places still wait for their deadline, so the user has not seen them all end.
    NuvekHelperConnection other(socket, 15000);
    EXPECT_EQ(other.version(), 113u);
    EXPECT_TRUE(other.createFile(lib + QStringLiteral("/meanwhile.xml"), accounts.user(), accounts.group()));
    struct pollfd reported = {report[0], POLLIN, 0};
    // With a timeout of 0, poll only looks: 0 means that the child's second byte has not arrived,
    // so some idle connections were still open when both calls had been answered.
    EXPECT_EQ(poll(&reported, 1, 0), 0) << "answered only after the idle connections had ended";

    // The daemon ends every idle connection: those beyond the user's places at once, the others at their deadline.
    unsigned char ended = 0;
    // Blocks until the child has seen all its connections end or has reached its own limit of 30
    // seconds.
    EXPECT_EQ(read(report[0], &ended, 1), 1);
    EXPECT_EQ(ended, kIdle);
    close(report[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Several connections were turned away, yet the log holds one line for the user.
    EXPECT_EQ(log().count(QStringLiteral("refusing connections of uid %1").arg(uid)), 1) << qPrintable(log());
}

// A user who keeps connecting beyond the places gets one refusal line: places freed meanwhile start no new
// one; so does one who keeps calling from a program that is not a client.
TEST_F(HelperDaemonTest, RefusalsOfOneUserAreLoggedOnceAMinute)
{
    const QByteArray path = QFile::encodeName(socket);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Each round fills the places, overruns them and frees them again. The log is counted after
    // the third round, so a line written anew each time the places fill up would show as 3.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The places of this user (root) are taken by connections that send nothing.
        std::vector<int> idle;
        for (int i = 0; i < 4; ++i) {
            // A busy machine may still be between the daemon's bind and its listen, or its queue full: the
            // connection is tried again until it is taken.
            int fd = -1;
            // A socket whose connect failed is closed and a new one made for the next try. fd is
            // captured by reference, so the descriptor that succeeded is still there after the
            // lambda.
            ASSERT_TRUE(WaitUntil([&] {
                fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof addr) == 0)
                    return true;
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
                return false;
            }, 10000));
            idle.push_back(fd);
        }
        int refused = 0;
        for (int i = 0; i < 100; ++i) {
            NuvekHelperConnection flood(socket, 15000);
            // version() gives 0 when the daemon does not answer with its version, which here
            // counts as a refusal.
            if (flood.version() == 0)
                ++refused;
        }
        // One refusal is enough: idle connections have a deadline, so places may come free during
        // the loop and some of the calls may be answered.
        EXPECT_GT(refused, 0);
        // Their places free again: a call is answered.
        for (int fd : idle)
            close(fd);
        // Waited for and not asked once, because the daemon needs a moment to notice that the idle
        // connections were closed.
        ASSERT_TRUE(WaitUntil([&] { return NuvekHelperConnection(socket, 15000).version() == 113; }, 10000));
    }
    // Up to a hundred refusals in each of three rounds, and still a single line.
    EXPECT_EQ(log().count(QStringLiteral("refusing connections of uid 0")), 1) << qPrintable(log());
    EXPECT_EQ(log().count(QStringLiteral("connections of uid 0 in the last minute")), 0) << qPrintable(log());

    // A user calling from a program that is not a client (a copy of one) again and again: one line too.
    const QString copy = dir.path(QStringLiteral("copy/NuvekHelper"));
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("copy"))));
    ASSERT_TRUE(QFile::copy(HelperProgramPath(), copy));
    chmod(QFile::encodeName(dir.path(QStringLiteral("copy"))).constData(), 0755);
    // Made executable for the throw-away user, so that each call really reaches the daemon and is
    // refused there.
    chmod(QFile::encodeName(copy).constData(), 0755);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(call(QStringLiteral("version"), QString(), {}, copy).out.trimmed(), QStringLiteral("113"));
    // The twenty refused calls leave one line between them.
    EXPECT_EQ(log().count(QStringLiteral("not a client program")), 1) << qPrintable(log());
    // The refusal concerns the program and not the account: the same user is answered at once
    // through the listed client program.
    EXPECT_EQ(answer(QStringLiteral("version"), QString()), QStringLiteral("113")) << "the client program is served";
}

TEST(HelperDaemon, WithoutASocketItExitsWithAMessage)
{
    // Neither --socket nor a socket handed over by systemd is there, so the program has to stop
    // with a message instead of waiting.
    ProgramRun run = RunTestProgram({HelperProgramPath()});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no socket to serve"))) << qPrintable(run.err);
    ProgramRun help = RunTestProgram({HelperProgramPath(), QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--install")));
    // Status 2 marks an error in the command line.
    EXPECT_EQ(RunTestProgram({HelperProgramPath(), QStringLiteral("--bogus")}).status, 2);
}

TEST(HelperDaemon, SocketActivation)
{
    const QString activate = QStringLiteral("/usr/bin/systemd-socket-activate");
    if (!QFileInfo(activate).isExecutable())
        GTEST_SKIP() << "systemd-socket-activate is not installed";
    SharedTempDir dir;
    const QString socket = dir.path(QStringLiteral("h.sock"));
    QProcess daemon;
    // Both output streams are joined, so the message awaited below is found whichever one it is
    // written to.
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    // No --socket is given: the daemon has to take over the listening socket it inherits. The
    // scope file none.conf is not created, so version must be answered without one.
    daemon.start(activate, {QStringLiteral("-l"), socket, HelperProgramPath(), QStringLiteral("--scope"),
                            dir.path(QStringLiteral("none.conf")), QStringLiteral("--verbose")});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    // Ready when systemd-socket-activate says it listens: the socket's file appears at bind(), before
    // listen(), and a call in between is refused. The daemon itself starts at the first connection.
    QByteArray said;
    // The message may arrive in pieces, so the output is collected until the words are complete.
    while (!said.contains("Listening on ")) {
        ASSERT_TRUE(daemon.waitForReadyRead(30000)) << said.toStdString();
        said += daemon.readAll();
    }
    // The call waits for the daemon's start as long as a loaded machine may need.
    ASSERT_TRUE(WriteFile(dir.path(QStringLiteral("zelvo.conf")), "[timing]\nhelperTimeout=120\n"));
    // The client's own limit of 120 seconds is shorter than the 150 seconds given to the whole
    // command, so a daemon that doesn't answer shows up as the client's error and not as a killed
    // process.
    ProgramRun run = RunTestProgram({HelperProgramPath(), QStringLiteral("--call"), QStringLiteral("version"),
                                     QStringLiteral("--socket"), socket, QStringLiteral("--config"), dir.path(QStringLiteral("zelvo.conf"))},
                                    QString(), 150000);
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("113")) << qPrintable(run.err);
    EXPECT_EQ(run.status, 0);
    // Without its accept option, systemd-socket-activate replaces itself with the daemon when a
    // connection comes, so this signal reaches the daemon itself.
    daemon.terminate();
    EXPECT_TRUE(daemon.waitForFinished(10000));
}

TEST(HelperDaemon, HungDaemonDoesNotHangTheClientCommand)
{
    SharedTempDir dir;
    StandInHelperServer hung(dir.path(QStringLiteral("hung.sock")), QString(), true);
    // The client gives up after 0.3 seconds, far below the ten seconds allowed for the command;
    // reaching those would mean that it hangs.
    ASSERT_TRUE(WriteFile(dir.path(QStringLiteral("zelvo.conf")), "[timing]\nhelperTimeout=0.3\n"));
    ProgramRun run = RunTestProgram({HelperProgramPath(), QStringLiteral("--call"), QStringLiteral("createFile"),
                                     dir.path(QStringLiteral("x")), QStringLiteral("--socket"), dir.path(QStringLiteral("hung.sock")),
                                     QStringLiteral("--config"), dir.path(QStringLiteral("zelvo.conf"))},
                                    QString(), 10000);
    // Status 3 sets a missing answer apart from a refusal (1) and a wrong command line (2), while
    // the printed answer is "false" as for a refusal.
    EXPECT_EQ(run.status, 3) << qPrintable(run.err);
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("false"));
}

TEST(HelperInstall, IntoATemporaryRootTwiceThenRemove)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "not root: the installation gives its files to root";
    SharedTempDir dir;
    const QString root = dir.path(QStringLiteral("root"));
    ThrowawayAccounts accounts;
    ASSERT_TRUE(accounts.ok());
    // The two paths differ in meaning: --prefix is put in front of each installed file, whereas
    // --root is written into the scope file as a library root and is not created here.
    const QStringList install = {HelperProgramPath(), QStringLiteral("--install"), QStringLiteral("--prefix"), root,
                                 QStringLiteral("--root"), QStringLiteral("/srv/library"), QStringLiteral("--member"),
                                 QStringLiteral("@%1").arg(accounts.group())};
    // The administrator who ran it through pkexec becomes a member.
    const QStringList asAdministrator = {QStringLiteral("PKEXEC_UID=%1").arg(accounts.uid())};
    ProgramRun first = RunTestProgram(install, QString(), 30000, asAdministrator);
    ASSERT_EQ(first.status, 0) << qPrintable(first.err);

    struct Expected
    {
        const char *path;
        // The type and the permission bits are compared separately, because the bits of a symbolic
        // link carry no meaning on Linux; the 0 in that entry is not looked at.
        mode_t type, mode;
    } expected[] = {
        {"/usr/local/libexec/zelvo/NuvekHelper", S_IFREG, 0755},
        {"/usr/local/libexec/zelvo", S_IFDIR, 0755},
        {"/etc/systemd/system/zelvo-helper.socket", S_IFREG, 0644},
        {"/etc/systemd/system/zelvo-helper.service", S_IFREG, 0644},
        {"/etc/systemd/system/sockets.target.wants/zelvo-helper.socket", S_IFLNK, 0},
        {"/etc/zelvo", S_IFDIR, 0755},
        {"/etc/zelvo/helper.conf", S_IFREG, 0644},
        {"/usr/share/polkit-1/actions/org.zelvo.NuvekHelper.policy", S_IFREG, 0644},
    };
    for (const Expected &e : expected) {
        // A link can be recognised here only because StatOf describes the link itself and not what
        // it points to.
        struct stat st = StatOf(root + QString::fromLatin1(e.path));
        EXPECT_EQ(st.st_mode & S_IFMT, e.type) << e.path;
        EXPECT_EQ(st.st_uid, 0u) << e.path;
        EXPECT_EQ(st.st_gid, 0u) << e.path;
        if (e.type != S_IFLNK) {
            EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
        }
    }
    EXPECT_EQ(ReadFile(root + QStringLiteral("/usr/local/libexec/zelvo/NuvekHelper")), ReadFile(HelperProgramPath()));
    // The target is written without the prefix, as it must read once the tree is in its final
    // place.
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/etc/systemd/system/sockets.target.wants/zelvo-helper.socket")).symLinkTarget(),
              QStringLiteral("/etc/systemd/system/zelvo-helper.socket"));
    const QString socketUnit = QString::fromUtf8(ReadFile(root + QStringLiteral("/etc/systemd/system/zelvo-helper.socket")));
    EXPECT_TRUE(socketUnit.contains(QStringLiteral("ListenStream=/run/zelvo/org.zelvo.NuvekHelper.sock")));
    // Every local account may connect; whether a call is carried out is decided by the daemon,
    // which looks at the peer.
    EXPECT_TRUE(socketUnit.contains(QStringLiteral("SocketMode=0666")));
    const QString service = QString::fromUtf8(ReadFile(root + QStringLiteral("/etc/systemd/system/zelvo-helper.service")));
    // The line break in the pattern makes sure that the command has no arguments.
    EXPECT_TRUE(service.contains(QStringLiteral("ExecStart=/usr/local/libexec/zelvo/NuvekHelper\n")));
    EXPECT_TRUE(service.contains(QStringLiteral("NoNewPrivileges=yes")));
    const QString scope = QString::fromUtf8(ReadFile(root + QStringLiteral("/etc/zelvo/helper.conf")));
    // The first root is written without being asked for, the second comes from --root. The client
    // line has the path without the prefix, like the units.
    for (const char *line : {"root /var/lib/Zelvo\n", "root /srv/library\n", "client /usr/local/libexec/zelvo/NuvekHelper\n",
                             "group kandro-users\n"})
        EXPECT_TRUE(scope.contains(QLatin1String(line))) << line;
    // The line breaks on both sides make this match a whole line, not the start of a longer name.
    EXPECT_TRUE(scope.contains(QStringLiteral("\nmember %1\n").arg(accounts.user()))) << qPrintable(scope);
    EXPECT_TRUE(scope.contains(QStringLiteral("\nmember @%1\n").arg(accounts.group()))) << qPrintable(scope);
    // The daemon's own parser must read the file back. The administrator's account comes first,
    // then the value of --member with its @ kept.
    EXPECT_EQ(HelperScope::parse(scope.toUtf8(), QStringLiteral("helper.conf")).members,
              (QStringList{accounts.user(), QStringLiteral("@") + accounts.group()}));

    // The second run finds everything in place and touches nothing.
    const QStringList before = TreeSnapshot(root);
    ProgramRun second = RunTestProgram(install, QString(), 30000, asAdministrator);
    EXPECT_EQ(second.status, 0) << qPrintable(second.err);
    EXPECT_EQ(second.out.trimmed(), QStringLiteral("nothing to change"));
    // An equal snapshot confirms that the message is true and that no file was rewritten with the
    // same content.
    EXPECT_EQ(TreeSnapshot(root), before);

    // An administrator's edit of the scope file survives a reinstallation.
    ASSERT_TRUE(WriteFile(root + QStringLiteral("/etc/zelvo/helper.conf"), (scope + QStringLiteral("root /data/media\n")).toUtf8()));
    // Run without the pkexec variable this time: the added root line must still be there
    // afterwards.
    EXPECT_EQ(RunTestProgram(install).status, 0);
    EXPECT_TRUE(ReadFile(root + QStringLiteral("/etc/zelvo/helper.conf")).contains("root /data/media\n"));

    // --member adds more; a value that is not one account or group changes nothing.
    EXPECT_EQ(RunTestProgram(install + QStringList{QStringLiteral("--member"), QStringLiteral("zelvoadmin2")}).status, 0);
    EXPECT_TRUE(ReadFile(root + QStringLiteral("/etc/zelvo/helper.conf")).contains("\nmember zelvoadmin2\n"));
    const QByteArray kept = ReadFile(root + QStringLiteral("/etc/zelvo/helper.conf"));
    // The line break would turn one value into two lines of the scope file, the second making "/"
    // a library root. It is refused with status 2, and the comparison with the kept copy shows
    // that nothing was written first.
    EXPECT_EQ(RunTestProgram(install + QStringList{QStringLiteral("--member"), QStringLiteral("x\nroot /")}).status, 2);
    EXPECT_EQ(ReadFile(root + QStringLiteral("/etc/zelvo/helper.conf")), kept);

    ProgramRun removal = RunTestProgram({HelperProgramPath(), QStringLiteral("--remove"), QStringLiteral("--prefix"), root});
    EXPECT_EQ(removal.status, 0) << qPrintable(removal.err);
    EXPECT_FALSE(Exists(root + QStringLiteral("/etc/systemd/system/zelvo-helper.socket")));
    EXPECT_FALSE(Exists(root + QStringLiteral("/etc/systemd/system/sockets.target.wants/zelvo-helper.socket")));
    EXPECT_FALSE(Exists(root + QStringLiteral("/usr/local/libexec/zelvo/NuvekHelper")));
    // The scope file stays after the removal, along with the administrator's changes in it.
    EXPECT_TRUE(Exists(root + QStringLiteral("/etc/zelvo/helper.conf")));
}

// The command line's refusals: each names the argument and shows the usage, with status 2, before anything
// is set up; the help goes to standard output.
TEST(HelperCommandLine, RefusalsAndHelp)
{
    const struct
    {
        QStringList args;
        int status;
        // The message expected on the error output, with its line break, so that nothing may
        // follow the named argument.
        const char *said;
    } cases[] = {
        {{"--bogus"}, 2, "NuvekHelper: unknown argument --bogus\n"},
        {{"-x"}, 2, "NuvekHelper: unknown argument -x\n"},
        {{"stray"}, 2, "NuvekHelper: unknown argument stray\n"},
        {{"--call", "version", "one", "two"}, 2, "NuvekHelper: unknown argument two\n"},
        {{"--socket"}, 2, "NuvekHelper: --socket needs a value\n"},
        {{"--install", "--member"}, 2, "NuvekHelper: --member needs a value\n"},
        {{"--install", "--remove"}, 2, "NuvekHelper: --call, --install and --remove exclude each other\n"},
        {{"--call", "octToDec"}, 2, "NuvekHelper: octToDec needs a number\n"},
        {{"--call", "setPrivileges", "/x"}, 2, "NuvekHelper: setPrivileges needs --mode N and a path\n"},
        {{"--install", "--member", "a b"}, 2, "NuvekHelper: --member needs a user name or @GROUP\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = RunTestProgram(QStringList{HelperProgramPath()} + c.args);
        const std::string name = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.status, c.status) << name;
        // Searched for and not compared as a whole, since the usage text is printed along with it.
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.said))) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Usage:"))) << name;
        // The answer of a call is read from standard output, so a refusal must leave that empty.
        EXPECT_TRUE(run.out.isEmpty()) << name;
    }
    for (const char *help : {"-h", "--help"}) {
        const ProgramRun run = RunTestProgram({HelperProgramPath(), QString::fromLatin1(help)});
        EXPECT_EQ(run.status, 0) << help;
        // Help that was asked for is a result and not an error: status 0, on standard output, with
        // no message before the usage.
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage:\n  NuvekHelper "))) << help << run.out.toStdString();
    }
}
