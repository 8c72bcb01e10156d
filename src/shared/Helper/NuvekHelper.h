// The helper's operations: files and directories for the shared group, group membership, and the
// class operations that find, install and remove the helper daemon.
//
// The same class serves three callers: the daemon (as root, for its peers, inside the roots of its scope
// file), the in-process mode (the calling process with its own rights) and, through the subclass
// NuvekHelperConnection, the client of the running daemon.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

// What the helper may act on: read from the root-owned scope file, or unrestricted in-process.
struct HelperScope
{
    // False: every absolute path is in scope and every group is allowed (in-process mode).
    bool restricted = false;
    // Absolute directories without trailing slash; a path is in scope at or below one of them.
    QStringList roots;
    // Programs whose processes may call the daemon.
    QStringList clients;
    // Groups the daemon may create, hand paths to and add users to.
    QStringList groups;
    // Who may join them: user names, and "@GROUP" for the members of a group.
    QStringList members;
    // False when the scope file was refused as a whole.
    bool usable = true;

    // Everything allowed.
    static HelperScope unrestricted() { return HelperScope(); }
    // Nothing allowed (a refused scope file).
    static HelperScope none();
    // Reads the scope file; a file that is missing, not a regular file, not owned by root, writable by
    // group or others, or in a directory others may write is refused as a whole (one log line, none()).
    static HelperScope load(const QString &file);
    // Parses the directives of a scope file; lines it can't use are logged and skipped.
    static HelperScope parse(const QByteArray &text, const QString &file);

    bool allowsClient(const QString &program) const;
    bool allowsGroup(const QString &group) const;
    // Whether a member line names the user, directly or through one of its groups.
    bool allowsMember(const QString &user) const;
};

// The authority the class operations run installations and removals with.
struct HelperAuthorization
{
    // Program and arguments that run a command as root ("pkexec"); empty when this process is root.
    QStringList elevate;
    bool valid = false;
};

class NuvekHelper
{
public:
    static constexpr quint32 kVersion = 113;

    // privileged: the operations act as root for another user (membership first, every failure counts);
    // otherwise with the process's own rights (group and mode only where the process may set them).
    explicit NuvekHelper(bool privileged, HelperScope scope = HelperScope::unrestricted());
    virtual ~NuvekHelper();
    NuvekHelper(const NuvekHelper &) = delete;
    NuvekHelper &operator=(const NuvekHelper &) = delete;

    // A helper with this process's rights (privileged when it runs as root).
    static std::unique_ptr<NuvekHelper> createInProcess();

    virtual quint32 version();
    virtual bool createFile(const QString &path, const QString &forUser, const QString &group);
    // As createFile; for a file it has just made, *opened (when given) is a descriptor of it open for
    // writing that the caller closes (-1 otherwise). Only a helper in this process can hand one over.
    virtual bool createFileForWriting(const QString &path, const QString &forUser, const QString &group, int *opened);
    // Whether createFileForWriting hands over the files it makes (a helper in this process).
    virtual bool handsOverFiles() const { return true; }
    virtual bool createDirectory(const QString &path, const QString &forUser, const QString &group);
    virtual bool permitAccessToPath(const QString &path, const QString &forUser, const QString &group);
    virtual quint32 octToDec(quint32 n);
    virtual void setPrivileges(quint32 mode, const QString &forFileAtPath);
    // setPrivileges with its outcome: true when the entry has the wanted bits, false when it was refused
    // or could not be changed (the log line says which).
    bool changePrivileges(quint32 mode, const QString &forFileAtPath);

    // Makes user a member of the group, creating the group first when it is missing.
    static bool putUser(const QString &user, const QString &inGroup);
    // What the operations learn of users, groups and memberships lasts for the process and is looked up
    // again after a failed call; watching, also when the account files change (a long-lived daemon).
    static void setWatchAccountFiles(bool watch);
    // Whether the user may be made a member: root, an existing member, or named by the scope file
    // (anyone in-process). False with one log line naming the account.
    bool mayJoin(const QString &user, const QString &group) const;
    // Whether the last call was refused because the account may not join the group.
    virtual bool lastCallRefusedMembership() const { return false; }
    // Whether an entry was left without the group or its mode, with the process's own rights.
    virtual bool leftEntriesUnshared() const { return mUnshared; }

    // The class operations of the client: the connection to a running daemon of version 113 or more,
    // else install(); null when there is neither.
    static std::unique_ptr<NuvekHelper> create();
    // Runs the install command with an authorization and connects; null when either fails.
    static std::unique_ptr<NuvekHelper> install();
    // Connects to the freshly installed daemon; null when it does not answer.
    static std::unique_ptr<NuvekHelper> getHelper(const HelperAuthorization &authorization);
    // Stops and removes the installed daemon and its units.
    static bool remove(const HelperAuthorization &authorization);
    // An authorization for this process: itself when root, else pkexec; invalid when there is none.
    static HelperAuthorization createAuthorization();

    // The command install() runs (default: pkexec with the helper program and --install); tests run
    // their own installation instead.
    static void setInstallCommand(const QStringList &command);
    static QStringList installCommand();
    // Path of the NuvekHelper program beside this one, in the build tree or where it is installed.
    static QString helperProgram();

    bool privileged() const { return mPrivileged; }
    const HelperScope &scope() const { return mScope; }
    // The account the requests come from (the daemon's peer); this process's own by default.
    void setCaller(uid_t uid) { mCaller = uid; }
    uid_t caller() const { return mCaller; }

private:
    struct Target;
    bool checkRequest(const QString &path, const QString &group, Target &target) const;
    int groupId(const QString &group) const;
    // As root: whether an existing entry that is not in the group yet may be handed to it.
    bool mayHandOver(const Target &target, const struct stat &st) const;
    // As root: whether setPrivileges may give the entry the wanted bits.
    bool mayChangeMode(const Target &target, const struct stat &st, mode_t wanted) const;
    // The common start of the creating operations: the request is checked and, as root, the user made a member.
    bool prepareCreate(const QString &path, const QString &forUser, const QString &group, Target &target, int &gid);
    // The group's id (-1: none) once, as root, the user is its member; false when the user can't be one.
    bool prepareAccounts(const QString &forUser, const QString &group, int &gid);
    bool createFileNow(const QString &path, const QString &forUser, const QString &group, int *opened = nullptr);
    bool createDirectoryNow(const QString &path, const QString &forUser, const QString &group);
    bool permitAccessNow(const QString &path, const QString &forUser, const QString &group);
    // Gives what fd names the group and the shared mode (see HandOver); notes what it had to leave out.
    bool handOver(int fd, const struct stat &st, int gid, bool created = false);

    bool mPrivileged;
    HelperScope mScope;
    uid_t mCaller;
    bool mUnshared = false;
};
