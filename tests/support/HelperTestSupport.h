// Fixtures for the helper's tests: throw-away accounts (as root), a directory other users may traverse,
// running a program as another user, and a stand-in daemon that answers, or hangs, on a socket.
#pragma once

#include "WakeableThread.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <sys/stat.h>
#include <sys/types.h>

bool RunningAsRoot();

// The path's own attributes (never through a link); all zero when it does not exist.
struct stat StatOf(const QString &path);
bool Exists(const QString &path);
// Everything below dir as it stands: names, types, owners, modes, sizes, times, contents and link targets.
QStringList TreeSnapshot(const QString &dir);

// A group and a user (primary group "nogroup", not a member of the group) that exist while it lives.
// Groups made later through trackGroup are removed too. Leftovers of crashed runs are removed first.
class ThrowawayAccounts
{
public:
    ThrowawayAccounts();
    ~ThrowawayAccounts();
    ThrowawayAccounts(const ThrowawayAccounts &) = delete;
    ThrowawayAccounts &operator=(const ThrowawayAccounts &) = delete;

    bool ok() const { return mOk; }
    QString user() const { return mUser; }
    QString group() const { return mGroup; }
    uid_t uid() const { return mUid; }
    gid_t gid() const { return mGid; }
    // A fresh group name that does not exist yet; removed afterwards if something creates it.
    QString unusedGroupName();
    // A second throw-away user.
    QString otherUser();

private:
    QString freshName(const char *kind);
    bool mOk = false;
    QString mUser, mGroup;
    uid_t mUid = 0;
    gid_t mGid = 0;
    QStringList mUsers, mGroups;
};

bool IsGroupMember(const QString &user, const QString &group);
gid_t GroupId(const QString &group);

// A temporary directory with mode 0755 that other users may traverse; removed with everything below it.
class SharedTempDir
{
public:
    SharedTempDir();
    ~SharedTempDir();
    SharedTempDir(const SharedTempDir &) = delete;
    SharedTempDir &operator=(const SharedTempDir &) = delete;
    QString path() const { return mPath; }
    QString path(const QString &relative) const { return mPath + QLatin1Char('/') + relative; }

private:
    QString mPath;
};

struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the program and waits at most timeoutMs; with a user name, as that user (setpriv).
ProgramRun RunTestProgram(const QStringList &argv, const QString &asUser = QString(), int timeoutMs = 30000,
                          const QStringList &extraEnv = {});

// The NuvekHelper program of this build.
QString HelperProgramPath();

// A server on a Unix socket that answers every request with one fixed answer, or (hang) accepts
// connections and never answers; with a version answer, "version" requests get that one.
class StandInHelperServer
{
public:
    StandInHelperServer(const QString &socketPath, const QString &answer, bool hang = false);
    StandInHelperServer(const QString &socketPath, const QStringList &answer, const QString &versionAnswer);
    ~StandInHelperServer();
    int requests() const { return mRequests; }

private:
    void start(const QString &socketPath);
    void run();
    QStringList mAnswer;
    QString mVersionAnswer;
    bool mHang;
    int mFd = -1;
    std::atomic<int> mRequests{0};
    WakeableThread mWorker;
};
