#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Alert.h"
#include "NuvekHelperConnection.h"
#include "HelperTestSupport.h"
#include "Log.h"
#include "NuvekHelper.h"
#include "NuvekHelperMgr.h"
#include "Platform.h"
#include "TestSupport.h"
#include "Translations.h"

TEST(NuvekHelperOps, OctToDecReadsDecimalDigitsAsOctal)
{
    // The decimal digits are read as octal ones: 770 is 7*64 + 7*8 + 0 = 504, and 4777 is 4*512 +
    // 7*64 + 7*8 + 7 = 2559. A digit 8 or 9 gives 0 and a log line. As 0 is also the proper result
    // for 0, the log is what tells the two apart.
    struct Case
    {
        quint32 in, out;
        bool logged;
    } cases[] = {{770, 504, false}, {755, 493, false}, {644, 420, false}, {0, 0, false}, {7, 7, false},
                 {10, 8, false},    {780, 0, true},    {9, 0, true},      {4777, 2559, false}};
    NuvekHelper helper(false);
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(helper.octToDec(c.in), c.out) << c.in;
        EXPECT_EQ(log.contains("octToDec non octal number: " + std::to_string(c.in)), c.logged) << c.in;
    }
    // HelperMgrServiceTest uses the same number for a current helper and 112 for an old one, so a
    // new version has to be changed there as well.
    EXPECT_EQ(helper.version(), 113u);
}

// The rules every request meets before anything is touched, with the reason each logs.
TEST(NuvekHelperOps, RefusedPathsChangeNothingOutsideTheScope)
{
    SharedTempDir dir;
    ASSERT_FALSE(dir.path().isEmpty());
    const QString lib = dir.path(QStringLiteral("lib"));
    const QString outside = dir.path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(lib) && QDir().mkpath(outside));
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/target"), "secret"));
    // The last check compares this mode: a setPrivileges that followed the link would turn 0600
    // into 0777.
    chmod(QFile::encodeName(outside + QStringLiteral("/target")).constData(), 0600);
    // Both links lie inside the scope and point out of it. A test of the path's text alone would
    // accept them, so the helper has to look at each component on disk.
    ASSERT_EQ(symlink(QFile::encodeName(outside + QStringLiteral("/target")).constData(),
                      QFile::encodeName(lib + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(lib + QStringLiteral("/ldir")).constData()), 0);

    // Starts from a scope that holds nothing, so the library and the one group added here are the
    // whole of what is permitted.
    HelperScope scope = HelperScope::none();
    scope.roots << lib;
    scope.groups << QStringLiteral("kandro-users");
    NuvekHelper helper(false, scope);
    const QString user = CurrentPosixUserName();
    const QString group = QStringLiteral("kandro-users");

    // The reason is checked along with the refusal, so that a case can't pass because some other
    // rule stopped it. The path with two dots begins with the library's path as text and still
    // leads out of it.
    struct Case
    {
        const char *name;
        int op; // 0 createFile, 1 createDirectory, 2 permitAccessToPath, 3 setPrivileges
        QString path;
        QString group;
        const char *reason;
    } cases[] = {
        {"outside the scope", 0, outside + QStringLiteral("/new"), group, "outside the scope"},
        {"relative path", 0, QStringLiteral("lib/new"), group, "not an absolute path"},
        {"dot-dot component", 1, lib + QStringLiteral("/../outside/made"), group, "'..' component"},
        {"link as last component", 2, lib + QStringLiteral("/link"), group, "symbolic link at"},
        {"link as last component, chmod", 3, lib + QStringLiteral("/link"), group, "symbolic link at"},
        {"link as middle component", 0, lib + QStringLiteral("/ldir/new"), group, "symbolic link at"},
        {"link in a new tree", 1, lib + QStringLiteral("/ldir/a/b"), group, "symbolic link at"},
        {"another group", 0, lib + QStringLiteral("/new"), QStringLiteral("sudo"), "not the shared group"},
        {"the root directory", 2, QStringLiteral("/"), group, "the root directory"},
    };
    const QStringList before = TreeSnapshot(outside);
    for (const Case &c : cases) {
        LogCapture log;
        // setPrivileges returns nothing, so for that case answer stays false and the log line, the
        // snapshot and the mode check at the end carry the proof.
        bool answer = false;
        switch (c.op) {
        case 0: answer = helper.createFile(c.path, user, c.group); break;
        case 1: answer = helper.createDirectory(c.path, user, c.group); break;
        case 2: answer = helper.permitAccessToPath(c.path, user, c.group); break;
        case 3: helper.setPrivileges(777, c.path); break;
        }
        EXPECT_FALSE(answer) << c.name;
        EXPECT_TRUE(log.contains(c.reason)) << c.name;
        EXPECT_EQ(TreeSnapshot(outside), before) << c.name;
    }
    // The case with the wrong group names a path within the scope, which the snapshot of outside
    // doesn't cover.
    EXPECT_FALSE(Exists(lib + QStringLiteral("/new")));
    EXPECT_EQ(StatOf(outside + QStringLiteral("/target")).st_mode & 07777, 0600u);
}

// A library, a directory beside it, and a helper scope that holds only the library.
class HelperInALibrary : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(lib) && QDir().mkpath(outside)); }

    // Members are built in the order they stand in: lib and outside need dir, and the scope's
    // lambda reads lib. Moving one up would use a member before it exists.
    SharedTempDir dir;
    const QString lib = dir.path(QStringLiteral("lib"));
    const QString outside = dir.path(QStringLiteral("outside"));
    const HelperScope scope = [this] {
        HelperScope s = HelperScope::none();
        s.roots << lib;
        s.groups << QStringLiteral("kandro-users");
        return s;
    }();
};

TEST_F(HelperInALibrary, DirectorySwappedForALinkBetweenCallsIsRefused)
{
    NuvekHelper helper(false, scope);
    const QString user = CurrentPosixUserName();
    // The first call has to succeed on a real directory; just then do the refusals below show that
    // its result isn't relied on once the name has become a link.
    ASSERT_TRUE(helper.createDirectory(lib + QStringLiteral("/d"), user, QStringLiteral("kandro-users")));
    ASSERT_TRUE(QDir(lib + QStringLiteral("/d")).removeRecursively());
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(lib + QStringLiteral("/d")).constData()), 0);
    LogCapture log;
    EXPECT_FALSE(helper.createFile(lib + QStringLiteral("/d/x"), user, QStringLiteral("kandro-users")));
    EXPECT_FALSE(helper.createDirectory(lib + QStringLiteral("/d/y"), user, QStringLiteral("kandro-users")));
    // One line for each of the two calls: the link is refused both as the parent of a new file and
    // on the way to a new directory.
    EXPECT_EQ(log.count("symbolic link at"), 2);
    EXPECT_TRUE(QDir(outside).isEmpty());
}

// A file the helper makes in this process comes open for writing; one that was there, or a link in its
// place, comes as before: by name, or refused.
TEST_F(HelperInALibrary, AFileMadeInThisProcessComesOpenForWriting)
{
    // The manager owns the helper handed to it, and the helper works in this process, so an open
    // descriptor can be passed back directly.
    NuvekHelperMgr mgr(std::make_unique<NuvekHelper>(false, scope));
    mgr.setupWithGroupName(QStringLiteral("kandro-users"));
    const QString made = lib + QStringLiteral("/d/made");
    int fd = -1;
    // The directory d isn't there yet: the manager has it made before the file. Calling the
    // helper's own createFile with a missing parent fails instead, as
    // OwnRightsCreateWithoutTheGroup shows.
    ASSERT_TRUE(mgr.createFile(made, &fd));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_WRONLY);
    // The descriptor must close on exec, or programs started by this process would inherit it.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    // The caller owns the descriptor it was given and has to close it.
    close(fd);
    EXPECT_EQ(ReadFile(made), QByteArray("abc"));

    // At this point fd still holds the number just closed, so the call must overwrite it. True
    // with -1 means that the file was already there and is to be opened by name; its contents stay
    // as they are.
    EXPECT_TRUE(mgr.createFile(made, &fd));
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(ReadFile(made), QByteArray("abc"));

    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/target"), "outside"));
    ASSERT_EQ(symlink(QFile::encodeName(outside + QStringLiteral("/target")).constData(),
                      QFile::encodeName(lib + QStringLiteral("/d/link")).constData()),
              0);
    // On failure fd is -1 as well, so the answer tells an existing file from a refusal.
    EXPECT_FALSE(mgr.createFile(lib + QStringLiteral("/d/link"), &fd));
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/target")), QByteArray("outside"));
}

namespace {
// Counts the directory requests that reach the helper.
class CountingHelper : public NuvekHelper
{
public:
    using NuvekHelper::NuvekHelper;
    // Overrides the virtual call, so it counts just those directory requests that the manager
    // passes on and not the ones it answers itself. The qualified call below runs the real work;
    // without the class name it would call itself.
    bool createDirectory(const QString &path, const QString &forUser, const QString &group) override
    {
        ++directoryCalls;
        return NuvekHelper::createDirectory(path, forUser, group);
    }
    int directoryCalls = 0;
};
}

// The client walks a directory once for all the files made in it, yet notices one removed or swapped for a
// link since: it is made again, or refused, as on the first call.
TEST_F(HelperInALibrary, KnownDirectoriesAreMadeAgainOrRefusedWhenTheyChange)
{
    auto owned = std::make_unique<CountingHelper>(false, scope);
    // Taken before the move. Moving a unique_ptr hands over the pointer and leaves the object in
    // place, so the reference is good for as long as mgr lives.
    CountingHelper &helper = *owned;
    NuvekHelperMgr mgr(std::move(owned));
    mgr.setupWithGroupName(QStringLiteral("kandro-users"));
    const QString d = lib + QStringLiteral("/d");
    EXPECT_TRUE(mgr.createFile(d + QStringLiteral("/1")));
    EXPECT_TRUE(mgr.createFile(d + QStringLiteral("/2")));
    EXPECT_TRUE(mgr.createDirectory(d));
    EXPECT_TRUE(QFileInfo(d + QStringLiteral("/2")).isFile());
    // The first createFile has d made; the second file and the explicit createDirectory find it
    // known and unchanged, so three calls cost one request.
    EXPECT_EQ(helper.directoryCalls, 1);
    ASSERT_TRUE(QDir(d).removeRecursively());
    EXPECT_TRUE(mgr.createFile(d + QStringLiteral("/3")));
    EXPECT_TRUE(QFileInfo(d + QStringLiteral("/3")).isFile());
    // The removal was noticed: the third file needed d again, which makes the second request.
    EXPECT_EQ(helper.directoryCalls, 2);
    ASSERT_TRUE(QDir(d).removeRecursively());
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(d).constData()), 0);
    LogCapture log;
    EXPECT_FALSE(mgr.createDirectory(d));
    EXPECT_FALSE(mgr.createFile(d + QStringLiteral("/4")));
    // At least one line per refused call. The known directory must not let either of them through
    // once its name is a link.
    EXPECT_GE(log.count("symbolic link at"), 2);
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST(NuvekHelperOps, VolumeRule)
{
    TestEnv env;
    SharedTempDir dir;
    const QString media = dir.path(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(media));
    // The prefix ends with a slash, and the volume is the prefix and the component after it: for
    // media/Library/Media/Bible that is media/Library.
    env.settings().volumePrefixes = {media + QLatin1Char('/')};
    NuvekHelper helper(false);
    const QString user = CurrentPosixUserName();
    {
        LogCapture log;
        EXPECT_FALSE(helper.createDirectory(media + QStringLiteral("/Library/Media/Bible"), user, QStringLiteral("kandro-users")));
        EXPECT_TRUE(log.contains("NuvekHelper createDirectory: dir doesn't exist"));
        EXPECT_TRUE(log.contains(("NuvekHelper::createDirectory: Error volume doesn't exist " + media + "/Library").toStdString()));
        // The missing volume isn't made either. A plain directory in its place would take files
        // meant for the volume.
        EXPECT_TRUE(QDir(media).isEmpty());
    }
    {
        LogCapture log;
        EXPECT_FALSE(helper.permitAccessToPath(media + QStringLiteral("/Library/Folder"), user, QStringLiteral("kandro-users")));
        EXPECT_TRUE(log.contains((" - prefix " + media + "/").toStdString()));
        EXPECT_TRUE(log.contains((" - testing " + media + "/Library").toStdString()));
        EXPECT_TRUE(log.contains("NuvekHelper ERROR permitAccessToPath: volume doesn't exist"));
    }
    {
        // The volume root itself: only the existence test of the full path.
        ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/Library")));
        LogCapture log;
        helper.permitAccessToPath(media + QStringLiteral("/Library"), user, QStringLiteral("kandro-users"));
        EXPECT_FALSE(log.contains(" - testing"));
        EXPECT_TRUE(log.contains((" - path " + media + "/Library exists").toStdString()));
    }
}

// With the process's own rights the tree is made even where the group can't be set.
TEST(NuvekHelperOps, OwnRightsCreateWithoutTheGroup)
{
    SharedTempDir dir;
    NuvekHelper helper(false);
    const QString user = CurrentPosixUserName();
    const QString group = QStringLiteral("zelvo-no-such-group");
    // Creates a, b and c in one call. Setting the group fails, since it doesn't exist, but with
    // the process's own rights the answer is still true.
    EXPECT_TRUE(helper.createDirectory(dir.path(QStringLiteral("a/b/c")), user, group));
    EXPECT_TRUE(QFileInfo(dir.path(QStringLiteral("a/b/c"))).isDir());
    EXPECT_TRUE(helper.createFile(dir.path(QStringLiteral("a/b/c/f.xml")), user, group));
    EXPECT_TRUE(QFileInfo(dir.path(QStringLiteral("a/b/c/f.xml"))).isFile());
    // A directory already has that name, so it can't count as the file. The next two calls fail
    // because their parent or the path itself is missing: createFile here makes no parents and
    // permitAccessToPath makes nothing.
    EXPECT_FALSE(helper.createFile(dir.path(QStringLiteral("a/b")), user, group));
    EXPECT_FALSE(helper.createFile(dir.path(QStringLiteral("missing/f.xml")), user, group));
    EXPECT_FALSE(helper.permitAccessToPath(dir.path(QStringLiteral("missing")), user, group));
    EXPECT_TRUE(helper.permitAccessToPath(dir.path(QStringLiteral("a")), user, group));
}

class PrivilegedHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running. The members are built before SetUp,
        // so whether the accounts could be made is asked here and not in a constructor.
        if (!RunningAsRoot())
            GTEST_SKIP() << "not root: these tests create a throw-away group and user and change file groups";
        ASSERT_TRUE(accounts.ok()) << "can't create the throw-away accounts";
        ASSERT_FALSE(dir.path().isEmpty());
    }
    // The word struct is needed: the function stat has the same name as the type and hides it.
    struct stat st(const QString &relative) { return StatOf(dir.path(relative)); }

    ThrowawayAccounts accounts;
    SharedTempDir dir;
    NuvekHelper helper{true};
};

TEST_F(PrivilegedHelperTest, CreateFileGivesRootOwnedSharedFileAndMembership)
{
    // A precondition: if the user were already a member, the last check would not show that the
    // call added them.
    ASSERT_FALSE(IsGroupMember(accounts.user(), accounts.group()));
    LogCapture log;
    EXPECT_TRUE(helper.createFile(dir.path(QStringLiteral("new.xml")), accounts.user(), accounts.group()));
    EXPECT_TRUE(log.contains("NuvekHelper createFile: file doesn't exist"));
    struct stat s = st(QStringLiteral("new.xml"));
    EXPECT_TRUE(S_ISREG(s.st_mode));
    EXPECT_EQ(s.st_size, 0);
    EXPECT_EQ(s.st_uid, 0u);
    EXPECT_EQ(s.st_gid, accounts.gid());
    // The mask 07777 takes in the set-ID and sticky bits too, so an unwanted one would fail the
    // check.
    EXPECT_EQ(s.st_mode & 07777, 0660u);
    EXPECT_TRUE(IsGroupMember(accounts.user(), accounts.group()));
}

TEST_F(PrivilegedHelperTest, ExistingFilesAndDirectories)
{
    ASSERT_TRUE(WriteFile(dir.path(QStringLiteral("other.xml")), "data"));
    // A mode and a group that both differ from the shared ones, so the call has to change the two
    // while keeping the contents.
    chmod(QFile::encodeName(dir.path(QStringLiteral("other.xml"))).constData(), 0644);
    {
        LogCapture log;
        EXPECT_TRUE(helper.createFile(dir.path(QStringLiteral("other.xml")), accounts.user(), accounts.group()));
        EXPECT_TRUE(log.contains("NuvekHelper changing file attributes"));
        EXPECT_EQ(st(QStringLiteral("other.xml")).st_gid, accounts.gid());
        EXPECT_EQ(st(QStringLiteral("other.xml")).st_mode & 07777, 0660u);
        EXPECT_EQ(ReadFile(dir.path(QStringLiteral("other.xml"))), QByteArray("data"));
    }
    {
        // Already the group's: nothing changes.
        chmod(QFile::encodeName(dir.path(QStringLiteral("other.xml"))).constData(), 0640);
        LogCapture log;
        EXPECT_TRUE(helper.createFile(dir.path(QStringLiteral("other.xml")), accounts.user(), accounts.group()));
        EXPECT_FALSE(log.contains("NuvekHelper changing file attributes"));
        // The group decides whether a file is taken over. As it is already right, the mode stays
        // 0640 even though a new file would get 0660.
        EXPECT_EQ(st(QStringLiteral("other.xml")).st_mode & 07777, 0640u);
    }
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("adir"))));
    EXPECT_FALSE(helper.createFile(dir.path(QStringLiteral("adir")), accounts.user(), accounts.group()));
    // A refused path keeps its group: the type is tested before anything is changed.
    EXPECT_EQ(st(QStringLiteral("adir")).st_gid, 0u);

    EXPECT_TRUE(helper.createDirectory(dir.path(QStringLiteral("one/two/three")), accounts.user(), accounts.group()));
    // Each directory made on the way gets the group and the mode, not the last one alone, or
    // members couldn't reach it.
    for (const char *p : {"one", "one/two", "one/two/three"}) {
        struct stat s = st(QString::fromLatin1(p));
        EXPECT_TRUE(S_ISDIR(s.st_mode)) << p;
        EXPECT_EQ(s.st_gid, accounts.gid()) << p;
        // The leading 2 is the set-group-ID bit: entries made inside later inherit the group. The
        // rest gives owner and group full access and others none.
        EXPECT_EQ(s.st_mode & 07777, 02770u) << p;
    }

    EXPECT_FALSE(helper.permitAccessToPath(dir.path(QStringLiteral("missing")), accounts.user(), accounts.group()));
    ASSERT_TRUE(WriteFile(dir.path(QStringLiteral("adir/inner")), "x"));
    EXPECT_TRUE(helper.permitAccessToPath(dir.path(QStringLiteral("adir")), accounts.user(), accounts.group()));
    EXPECT_EQ(st(QStringLiteral("adir")).st_gid, accounts.gid());
    EXPECT_EQ(st(QStringLiteral("adir")).st_mode & 07777, 02770u);
    EXPECT_EQ(st(QStringLiteral("adir/inner")).st_gid, 0u) << "only the path itself changes";
}

TEST_F(PrivilegedHelperTest, NewEntriesInASetGroupIDDirectoryGetTheSharedMode)
{
    // New entries inherit the group from such a directory; they still need the group's rights.
    const QByteArray inherit = QFile::encodeName(dir.path(QStringLiteral("inherit")));
    ASSERT_EQ(mkdir(inherit.constData(), 0770), 0);
    ASSERT_EQ(chown(inherit.constData(), 0, accounts.gid()), 0);
    // Comes last because the umask may take bits from the mode given to mkdir, and a change of
    // owner or group may clear special bits.
    ASSERT_EQ(chmod(inherit.constData(), 02770), 0);
    EXPECT_TRUE(helper.createFile(dir.path(QStringLiteral("inherit/new.xml")), accounts.user(), accounts.group()));
    EXPECT_TRUE(helper.createDirectory(dir.path(QStringLiteral("inherit/sub/deeper")), accounts.user(), accounts.group()));
    // Entries made in such a directory have the right group from the start. The rule that leaves
    // files of the right group alone must not apply to them, or they would keep the mode they were
    // created with. The file gets no set-group-ID bit, the directories do.
    const std::pair<const char *, mode_t> entries[] = {{"inherit/new.xml", 0660}, {"inherit/sub", 02770}, {"inherit/sub/deeper", 02770}};
    for (const auto &[p, mode] : entries) {
        struct stat s = st(QString::fromLatin1(p));
        EXPECT_EQ(s.st_gid, accounts.gid()) << p;
        EXPECT_EQ(s.st_mode & 07777, mode) << p;
    }
}

TEST_F(PrivilegedHelperTest, MissingGroupIsCreatedAndUnknownUserRefused)
{
    const QString fresh = accounts.unusedGroupName();
    LogCapture log;
    EXPECT_TRUE(helper.createDirectory(dir.path(QStringLiteral("g")), accounts.user(), fresh));
    EXPECT_TRUE(log.contains("NuvekHelper group not found"));
    // The group id of -1 stands for a group that doesn't exist. One call has thus created the
    // group, added the user and given the directory to it.
    EXPECT_NE(GroupId(fresh), static_cast<gid_t>(-1));
    EXPECT_TRUE(IsGroupMember(accounts.user(), fresh));
    EXPECT_EQ(st(QStringLiteral("g")).st_gid, GroupId(fresh));

    // Cleared so that the next check sees just what the call with the unknown user logs.
    log.clear();
    EXPECT_FALSE(helper.createFile(dir.path(QStringLiteral("u.xml")), QStringLiteral("zelvo-nobody-such"), accounts.group()));
    EXPECT_TRUE(log.contains("No identity"));
    // The user is looked up before the file is made, so a refusal leaves nothing behind.
    EXPECT_FALSE(Exists(dir.path(QStringLiteral("u.xml"))));
}

TEST_F(PrivilegedHelperTest, HardLinkedFileIsNotHandedOver)
{
    ASSERT_TRUE(WriteFile(dir.path(QStringLiteral("outside")), "x"));
    // Two names for one file: changing the group through the name linked would change outside as
    // well, wherever that other name lies. A link count above one is therefore refused.
    ASSERT_EQ(link(QFile::encodeName(dir.path(QStringLiteral("outside"))).constData(),
                   QFile::encodeName(dir.path(QStringLiteral("linked"))).constData()), 0);
    LogCapture log;
    EXPECT_FALSE(helper.permitAccessToPath(dir.path(QStringLiteral("linked")), accounts.user(), accounts.group()));
    EXPECT_TRUE(log.contains("hard links"));
    EXPECT_EQ(st(QStringLiteral("outside")).st_gid, 0u);
}

// Users, groups and memberships are looked up once per process, and again after a call that failed: a user
// taken out of the group behind the helper's back is put back only after a failure.
TEST_F(PrivilegedHelperTest, AccountsAreLookedUpOnceAndAgainAfterAFailedCall)
{
    // Adds the user to the group and fills what the helper remembers about both.
    ASSERT_TRUE(helper.createFile(dir.path(QStringLiteral("first.xml")), accounts.user(), accounts.group()));
    ASSERT_TRUE(IsGroupMember(accounts.user(), accounts.group()));
    // Takes the user out with another program, so the helper has no way of knowing that its
    // remembered membership is out of date.
    ASSERT_EQ(RunTestProgram({QStringLiteral("/usr/bin/gpasswd"), QStringLiteral("-d"), accounts.user(), accounts.group()}).status, 0);
    ASSERT_FALSE(IsGroupMember(accounts.user(), accounts.group()));
    // Fifteen successful calls of three kinds, none of which may look again. The files still get
    // the group, since that needs the group's id and not the user's membership.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(helper.createDirectory(dir.path(QStringLiteral("d%1").arg(i)), accounts.user(), accounts.group())) << i;
        EXPECT_TRUE(helper.createFile(dir.path(QStringLiteral("d%1/f.xml").arg(i)), accounts.user(), accounts.group())) << i;
        EXPECT_TRUE(helper.permitAccessToPath(dir.path(QStringLiteral("d%1").arg(i)), accounts.user(), accounts.group())) << i;
        EXPECT_EQ(st(QStringLiteral("d%1/f.xml").arg(i)).st_gid, accounts.gid()) << i;
    }
    EXPECT_FALSE(IsGroupMember(accounts.user(), accounts.group())) << "the membership was looked up again";
    // A call that fails (its directory is missing) makes the next one look again.
    EXPECT_FALSE(helper.createFile(dir.path(QStringLiteral("missing/f.xml")), accounts.user(), accounts.group()));
    EXPECT_TRUE(helper.createFile(dir.path(QStringLiteral("after.xml")), accounts.user(), accounts.group()));
    // The failed call made the helper forget what it knew; the next one finds the user missing
    // from the group and adds them again.
    EXPECT_TRUE(IsGroupMember(accounts.user(), accounts.group()));
}

// The client side of the socket: a dead or hung daemon costs at most the time-out.
TEST(NuvekHelperClient, DeadOrHungDaemonAnswersFalseWithinTheTimeOut)
{
    SharedTempDir dir;
    {
        NuvekHelperConnection missing(dir.path(QStringLiteral("none.sock")), 300);
        LogCapture log;
        // A version of 0 means that no helper answered, which differs from each real version and
        // counts as older than the current one.
        EXPECT_EQ(missing.version(), 0u);
        EXPECT_FALSE(missing.permitAccessToPath(dir.path(QStringLiteral("x")), QStringLiteral("u"), QStringLiteral("g")));
        EXPECT_TRUE(log.contains("can't reach"));
    }
    {
        // A socket file with nobody behind it.
        { StandInHelperServer gone(dir.path(QStringLiteral("stale.sock")), QStringLiteral("true")); }
        ASSERT_TRUE(Exists(dir.path(QStringLiteral("stale.sock"))));
        NuvekHelperConnection stale(dir.path(QStringLiteral("stale.sock")), 300);
        EXPECT_FALSE(stale.createFile(dir.path(QStringLiteral("x")), QStringLiteral("u"), QStringLiteral("g")));
    }
    {
        // This server takes the connection and never replies; a connection that is accepted must
        // not count as an answer.
        StandInHelperServer hung(dir.path(QStringLiteral("hung.sock")), QString(), true);
        NuvekHelperConnection connection(dir.path(QStringLiteral("hung.sock")), 300);
        LogCapture log;
        // The call returns by its time-out (a call without one would never return).
        EXPECT_FALSE(connection.createDirectory(dir.path(QStringLiteral("x")), QStringLiteral("u"), QStringLiteral("g")));
        EXPECT_TRUE(log.contains("NuvekHelper call createDirectory timed out"));
    }
    {
        StandInHelperServer answering(dir.path(QStringLiteral("ok.sock")), QStringLiteral("true"));
        // A longer time-out than above, because this server does answer and a slow machine must
        // not make the test fail.
        NuvekHelperConnection connection(dir.path(QStringLiteral("ok.sock")), 2000);
        EXPECT_TRUE(connection.createFile(dir.path(QStringLiteral("x")), QStringLiteral("u"), QStringLiteral("g")));
        EXPECT_TRUE(connection.answered());
        EXPECT_EQ(answering.requests(), 1);
    }
}

class HelperMgrServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The socket lies in the temporary directory, so the tests never reach a helper service
        // installed on the machine.
        env.settings().helperSocket = dir.path(QStringLiteral("helper.sock"));
        env.settings().helperTimeout = 1;
    }
    // The install command is static and would otherwise stay set for the tests that follow.
    void TearDown() override { NuvekHelper::setInstallCommand({}); }
    // Builds a command that leaves a marker and ends with the given status: for 126 it is echo ran
    // > '.../installed'; exit 126. The marker shows that the installation was tried, the status
    // decides how the manager takes it.
    QStringList installWritingMarker(int status)
    {
        return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("echo ran > '%1'; exit %2").arg(dir.path(QStringLiteral("installed"))).arg(status)};
    }
    TestEnv env;
    SharedTempDir dir;
};

// No helper reachable and the installation refused: the client has no helper and every request fails.
TEST_F(HelperMgrServiceTest, NoHelperAndRefusedInstallation)
{
    struct Case
    {
        int status;
        const char *logLine;
    } cases[] = {{1, "NuvekHelper Error blessing helper"}, {126, "NuvekHelper Error creating authRef, return code 126"}};
    for (const Case &c : cases) {
        // Set before the manager is built, because in service mode its constructor already looks
        // for a helper and tries the installation.
        NuvekHelper::setInstallCommand(installWritingMarker(c.status));
        LogCapture log;
        NuvekHelperMgr mgr(NuvekHelperMgr::Mode::Service);
        mgr.setupWithGroupName(QStringLiteral("kandro-users"));
        EXPECT_EQ(helperMgr, &mgr);
        EXPECT_EQ(mgr.helper(), nullptr);
        EXPECT_TRUE(Exists(dir.path(QStringLiteral("installed")))) << "the installation was tried";
        EXPECT_TRUE(log.contains(c.logLine)) << c.status;
        EXPECT_FALSE(mgr.permitAccessToPath(dir.path()));
        EXPECT_FALSE(mgr.createFile(dir.path(QStringLiteral("sub/f.xml"))));
        EXPECT_FALSE(mgr.createDirectory(dir.path(QStringLiteral("sub"))));
        // Without a helper the manager must not fall back to making the directory itself.
        EXPECT_FALSE(Exists(dir.path(QStringLiteral("sub"))));
        EXPECT_TRUE(log.contains("helperMgr::createFile"));
        // Removed so that the second case has to produce a marker of its own.
        QFile::remove(dir.path(QStringLiteral("installed")));
    }
}

TEST_F(HelperMgrServiceTest, OlderHelperIsReplacedCurrentOneKept)
{
    {
        StandInHelperServer old(env.settings().helperSocket, QStringLiteral("112"));
        NuvekHelper::setInstallCommand(installWritingMarker(0));
        LogCapture log;
        NuvekHelperMgr mgr(NuvekHelperMgr::Mode::Service);
        // Checked right after construction: the version 112 alone set off the installation, with
        // no request made yet.
        EXPECT_TRUE(Exists(dir.path(QStringLiteral("installed"))));
        // The stand-in still answers 112 after the "installation": not taken.
        EXPECT_EQ(mgr.helper(), nullptr);
        EXPECT_TRUE(log.contains("NuvekHelper Error blessing helper"));
    }
    QFile::remove(dir.path(QStringLiteral("installed")));
    // A server that has ended leaves its socket file, which would stop the next one from binding
    // to the same path.
    QFile::remove(env.settings().helperSocket);
    {
        StandInHelperServer current(env.settings().helperSocket, QStringLiteral("113"));
        NuvekHelper::setInstallCommand(installWritingMarker(0));
        LogCapture log;
        NuvekHelperMgr mgr(NuvekHelperMgr::Mode::Service);
        EXPECT_NE(mgr.helper(), nullptr);
        EXPECT_FALSE(Exists(dir.path(QStringLiteral("installed"))));
        EXPECT_FALSE(log.contains("NuvekHelper"));
        // The one request is the version query. A current helper needs no more than that, and the
        // log stays empty.
        EXPECT_EQ(current.requests(), 1);
    }
}

// A refusal of the account as a member reaches the user once, with what the administrator runs.
TEST_F(HelperMgrServiceTest, RefusedMembershipIsToldOnceWithTheCommandToRun)
{
    // The list is the answer to requests, a refusal with its reason; the last argument is the
    // answer to the version query, so the manager takes this helper.
    StandInHelperServer refusing(env.settings().helperSocket, {QStringLiteral("false"), QStringLiteral("notMember")},
                                 QStringLiteral("113"));
    AlertRecorder alerts;
    NuvekHelperMgr mgr(NuvekHelperMgr::Mode::Service);
    mgr.setupWithGroupName(QStringLiteral("kandro-users"));
    ASSERT_NE(mgr.helper(), nullptr);
    EXPECT_FALSE(mgr.createFile(dir.path(QStringLiteral("sub/f.xml"))));
    EXPECT_FALSE(mgr.createDirectory(dir.path(QStringLiteral("sub"))));
    EXPECT_FALSE(mgr.permitAccessToPath(dir.path()));
    // Three refused requests and one alert: the answers stay false each time, but the user isn't
    // told again.
    ASSERT_EQ(alerts.alerts().size(), 1);
    const AlertRecord &alert = alerts.alerts().first();
    EXPECT_TRUE(alert.info.contains(QStringLiteral("may not join the group kandro-users"))) << qPrintable(alert.info);
    // The command has to name the account the manager works for, so that it can be run as it is
    // shown.
    EXPECT_TRUE(alert.info.contains(QStringLiteral("--install --member ") + mgr.posixUserName())) << qPrintable(alert.info);
}

// Without the helper service the library's files stay the user's own: the user hears it once, with what to run.
TEST_F(HelperMgrServiceTest, FilesLeftUnsharedAreToldOnceWithWhatToRun)
{
    {
        // No service and the installation refused.
        NuvekHelper::setInstallCommand(installWritingMarker(1));
        AlertRecorder alerts;
        NuvekHelperMgr mgr(NuvekHelperMgr::Mode::Service);
        mgr.setupWithGroupName(QStringLiteral("kandro-users"));
        ASSERT_EQ(mgr.helper(), nullptr);
        // The answers don't matter here. The three calls are there to show that repeated failures
        // add no second alert.
        mgr.createDirectory(dir.path(QStringLiteral("a")));
        mgr.createFile(dir.path(QStringLiteral("a/f.xml")));
        mgr.permitAccessToPath(dir.path());
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_TRUE(alerts.alerts().first().info.contains(QStringLiteral("stay %1's own (mode 0644)").arg(mgr.posixUserName())))
            << qPrintable(alerts.alerts().first().info);
        EXPECT_TRUE(alerts.alerts().first().info.contains(QStringLiteral("--install --member ") + mgr.posixUserName()))
            << qPrintable(alerts.alerts().first().info);
    }
    {
        // The helper with the process's own rights, where the group can't be set.
        AlertRecorder alerts;
        // This helper works without the service, so nothing is installed; the files are made but
        // the group can't be given to them.
        NuvekHelperMgr mgr(std::make_unique<NuvekHelper>(false));
        mgr.setupWithGroupName(QStringLiteral("zelvo-no-such-group"));
        // The calls succeed and there is still something to tell: a true answer says that the file
        // exists, not that it is shared.
        EXPECT_TRUE(mgr.createDirectory(dir.path(QStringLiteral("b"))));
        EXPECT_TRUE(mgr.createFile(dir.path(QStringLiteral("b/f.xml"))));
        EXPECT_TRUE(QFileInfo(dir.path(QStringLiteral("b/f.xml"))).isFile());
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_TRUE(alerts.alerts().first().info.contains(QStringLiteral("not the group zelvo-no-such-group's")))
            << qPrintable(alerts.alerts().first().info);
        EXPECT_TRUE(alerts.alerts().first().info.contains(QStringLiteral("--install --member ")))
            << qPrintable(alerts.alerts().first().info);
    }
    {
        // Where the group is set, nothing is said.
        AlertRecorder alerts;
        NuvekHelperMgr mgr(std::make_unique<NuvekHelper>(false));
        // Uses the process's own effective group, which it may set without special rights. The
        // group needs an entry in the group database, since its name is read from there.
        mgr.setupWithGroupName(QString::fromUtf8(getgrgid(getegid())->gr_name));
        EXPECT_TRUE(mgr.createFile(dir.path(QStringLiteral("c.xml"))));
        EXPECT_TRUE(alerts.alerts().isEmpty());
    }
}

// The unshared alert in the user's language, its remedy too; the log line with the same remedy stays English.
TEST_F(HelperMgrServiceTest, TheUnsharedAlertSpeaksTheUsersLanguageTheLogEnglish)
{
    struct Case
    {
        bool serviceRuns; // the service answers while this program runs the helper itself
        const char *shown;
        const char *logged;
    } cases[] = {
        {false, "Um die Bibliothek mit der Gruppe zu teilen: ein Administrator muss den Hilfsdienst installieren: sudo ",
         "to share them, an administrator installs the helper service: sudo "},
        {true, "Um die Bibliothek mit der Gruppe zu teilen: in den Bereitstellungseinstellungen (",
         "to share them, set mode=service in the [helper] section of the deployment settings ("},
    };
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::German, QLocale::Germany), BinaryDir() + QStringLiteral("/translations")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serviceRuns);
        std::unique_ptr<StandInHelperServer> service;
        if (c.serviceRuns)
            service = std::make_unique<StandInHelperServer>(env.settings().helperSocket, QString::number(NuvekHelper::kVersion));
        AlertRecorder alerts;
        LogCapture log;
        NuvekHelperMgr mgr(std::make_unique<NuvekHelper>(false));
        mgr.setupWithGroupName(QStringLiteral("zelvo-no-such-group"));
        EXPECT_TRUE(mgr.createFile(dir.path(QStringLiteral("f%1.xml").arg(int(c.serviceRuns)))));
        ASSERT_EQ(alerts.alerts().size(), 1);
        const QString shown = alerts.alerts().first().info;
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.shown))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("helper service"))) << shown.toStdString();
        EXPECT_EQ(log.count(c.logged), 1);
    }
    InstallTranslations(QLocale::c(), BinaryDir() + QStringLiteral("/translations"));
    QLocale::setDefault(QLocale::c());
}
