/*
 * Creates files and directories, shares them with a group and sets their modes, with the process's
 * own rights or as root on behalf of a user. An operation first checks its path against the scope,
 * then walks to the place without following links and works on descriptors, so that the entry
 * checked is the entry changed. The creating and sharing calls also see to the user's group
 * membership through a process-wide cache, which drops an entry when a call fails. The class
 * functions at the end connect to a running daemon or install one.
 */
#include "NuvekHelper.h"

#include <syslog.h>

#include "DeploymentSettings.h"
#include "NuvekHelperConnection.h"
#include "HelperInstall.h"
#include "HelperProcess.h"
#include "Log.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// A path the operations may act on: its components below "/", and the first one they may create.
struct NuvekHelper::Target
{
    QString path;
    std::vector<std::string> components;
    // An index into components. checkRequest sets it to the last component of the matching root,
    // so a root itself may be created but not the directories above it; without a scope it stays
    // 0.
    size_t firstCreatable = 0;
    // The path is one of the scope file's roots: its group is the library's to set.
    bool scopeRoot = false;

    // The first count components as a path for log lines: of a, b, c the count 2 gives "/a/b".
    // Count 0 gives "/", and a count past the end stops at the last one.
    QString prefix(size_t count) const
    {
        std::string p;
        for (size_t i = 0; i < count && i < components.size(); ++i)
            p += "/" + components[i];
        return p.empty() ? QStringLiteral("/") : QString::fromStdString(p);
    }
};

namespace {
// The group's rights: read and write on files, which are data and never run; search on directories, whose
// set-group-ID bit gives what members create in them the group as well.
constexpr mode_t kSharedMode = 0770;
constexpr mode_t kSharedFileMode = 0660;
constexpr mode_t kSharedDirectoryMode = 02770;

// Sole owner of a descriptor: moving empties the source and copying is off, so no number is closed
// twice, by when another open may have got it. The many early returns below rely on the
// destructor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : mFd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    Fd &operator=(Fd &&other) noexcept
    {
        // Without this test a move onto itself would close the descriptor and leave -1.
        if (this != &other) {
            reset();
            mFd = other.mFd;
            other.mFd = -1;
        }
        return *this;
    }
    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    // The caller takes over the duty to close; createFileNow hands out a new file this way.
    int release()
    {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }
    void reset()
    {
        if (mFd >= 0)
            close(mFd);
        mFd = -1;
    }

private:
    int mFd = -1;
};

// Splits an absolute path; empty and "." components are dropped. False (with the reason) for anything else.
bool SplitPath(const QString &path, std::vector<std::string> &components, const char *&reason)
{
    components.clear();
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
        reason = "not an absolute path";
        return false;
    }
    QByteArray bytes = QFile::encodeName(path);
    // A NUL would end the C string early, and the kernel would act on a shorter path than the one
    // checked.
    if (bytes.contains('\0') || bytes.size() > 4096) {
        reason = "not a usable path";
        return false;
    }
    // "/var//lib/./Zelvo/" gives var, lib, Zelvo. "/" gives no component and still counts as
    // split; callers test for that themselves.
    for (const QByteArray &part : bytes.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // Refused instead of resolved: the scope is compared component by component, and a later
        // ".." would climb out of a root that had matched.
        if (part == "..") {
            reason = "'..' component";
            return false;
        }
        if (part.size() > 255) {
            reason = "not a usable path";
            return false;
        }
        components.emplace_back(part.constData(), static_cast<size_t>(part.size()));
    }
    return true;
}

// User and group names as the system tools accept them; nothing that could read as an option.
bool ValidName(const QString &name)
{
    if (name.isEmpty() || name.size() > 32)
        return false;
    // The first character must be an ASCII letter or "_"; digits, "-" and "." may follow, and "$"
    // may stand at the end. "web-1$" passes, "-a" and "1web" don't.
    for (int i = 0; i < name.size(); ++i) {
        QChar c = name[i];
        bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                  || c == QLatin1Char('_') || (i > 0 && ((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                                         || c == QLatin1Char('-') || c == QLatin1Char('.')))
                  || (i > 0 && i == name.size() - 1 && c == QLatin1Char('$'));
        if (!ok)
            return false;
    }
    return true;
}

// How a walk ended: Link and NotDir tell what blocked it, Missing that nothing was there, Error
// the rest, such as missing search rights or an entry that changed meanwhile.
enum class Walk { Ok, Missing, Link, NotDir, Error };

// Opens the first count components as directories from "/", never through a symbolic link. On Missing,
// out is the last directory reached and reached the index of the missing component.
Walk OpenDirs(const std::vector<std::string> &components, size_t count, Fd &out, size_t &reached)
{
    // The kernel refuses every link on the way in one call; only a path it refuses is walked again a
    // component at a time, which tells the caller where and why.
    std::string joined;
    for (size_t i = 0; i < count; ++i)
        joined += "/" + components[i];
    // The kernel rejects nonzero fields it doesn't know, hence the zeroed struct. O_PATH needs no
    // read right on the directory itself.
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Called by number, without relying on a wrapper in the C library. A kernel that lacks the
    // call fails here too, and the loop below then keeps the same rule with O_NOFOLLOW.
    const long whole = syscall(SYS_openat2, AT_FDCWD, joined.empty() ? "/" : joined.c_str(), &how, sizeof how);
    if (whole >= 0) {
        reached = count;
        out = Fd(int(whole));
        return Walk::Ok;
    }
    Fd current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    reached = 0;
    if (!current.valid())
        return Walk::Error;
    for (size_t i = 0; i < count; ++i) {
        reached = i;
        // Each step looks up one name from a descriptor already held, so a directory renamed
        // during the walk can't redirect the steps behind it.
        int next = openat(current.get(), components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int err = errno;
            struct stat st;
            // Missing needs both looks to find nothing. An entry that vanished or turned into a
            // directory between them gives Error, so that createDirectory doesn't build on a state
            // that has just changed.
            Walk result = Walk::Error;
            if (fstatat(current.get(), components[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                result = S_ISLNK(st.st_mode) ? Walk::Link : S_ISDIR(st.st_mode) ? Walk::Error : Walk::NotDir;
            else if (errno == ENOENT && err == ENOENT)
                result = Walk::Missing;
            // reached stays at the failing index: for /a/b/c with b missing, out is /a and reached
            // is 1, so prefix(reached + 1) names "/a/b".
            out = std::move(current);
            return result;
        }
        current = Fd(next);
    }
    reached = count;
    out = std::move(current);
    return Walk::Ok;
}

bool ChmodFd(int fd, mode_t mode)
{
    // The descriptor names the very inode that was opened; no path is looked up again. A descriptor opened
    // only as a path (O_PATH) cannot be changed itself: then through its name in /proc.
    if (fchmod(fd, mode) == 0)
        return true;
    // EBADF is the answer for an O_PATH descriptor. Other errors are real refusals, and errno is
    // left as it is for HandOver, which treats EPERM apart.
    if (errno != EBADF)
        return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return chmod(path, mode) == 0;
}

// The strings of pw point into buffer, so the caller must keep buffer as long as it uses pw.
// ERANGE means that the entry doesn't fit, and the buffer doubles from 16 KiB up to 1 MiB. An
// unknown name comes back as rc 0 with a null result, which is false here as well.
bool LookupUser(const QString &user, struct passwd &pw, std::vector<char> &buffer)
{
    QByteArray name = user.toUtf8();
    buffer.resize(16384);
    struct passwd *result = nullptr;
    for (;;) {
        int rc = getpwnam_r(name.constData(), &pw, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 && result;
    }
}

// Works like LookupUser, but grows up to 16 MiB, since a group's entry carries the names of its
// members.
bool LookupGroup(const QString &group, struct group &gr, std::vector<char> &buffer)
{
    QByteArray name = group.toUtf8();
    buffer.resize(16384);
    struct group *result = nullptr;
    for (;;) {
        int rc = getgrnam_r(name.constData(), &gr, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 && result;
    }
}

// -1: no such group; 0: the user is not a member; 1: member (also through the primary group).
int Membership(const QString &user, const QString &group)
{
    struct passwd pw;
    struct group gr;
    std::vector<char> pwBuffer, grBuffer;
    if (!LookupGroup(group, gr, grBuffer))
        return -1;
    // Primary members usually don't appear in the group's own list, so they are found by id. A
    // user without an account entry is still looked for by name below.
    if (LookupUser(user, pw, pwBuffer) && pw.pw_gid == gr.gr_gid)
        return 1;
    QByteArray name = user.toUtf8();
    for (char **m = gr.gr_mem; m && *m; ++m)
        if (name == *m)
            return 1;
    return 0;
}

// What one call of the account files found, kept for the next calls: a user's membership in a group
// (with the group's id), or a group's id alone. The process trusts it until a call fails; a process
// that serves many users for a long time also drops it when the account files change.
class AccountCache
{
public:
    // One cache for the whole process, shared by its helper objects and built once on first use,
    // also when threads race for it.
    static AccountCache &instance()
    {
        static AccountCache cache;
        return cache;
    }
    void setWatchFiles(bool watch)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mWatch = watch;
    }
    // The stamp to remember an entry with, taken before the lookups it stands for.
    std::string stamp() const
    {
        // With watching off, stamps are empty and equal, so an entry stays until forget removes
        // it.
        if (!watching())
            return std::string();
        std::string s;
        for (const char *file : {"/etc/group", "/etc/passwd"}) {
            struct stat st;
            if (stat(file, &st) != 0)
                return "-";
            char part[128];
            // A tool that replaces the file by a rename changes its inode; an edit in place
            // changes the size or the time.
            snprintf(part, sizeof part, "%lu:%lu:%lld:%ld.%ld;", (unsigned long)st.st_dev, (unsigned long)st.st_ino,
                     (long long)st.st_size, (long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
            s += part;
        }
        return s;
    }
    bool find(const QString &key, int &gid)
    {
        // stamp() locks mMutex itself through watching(), so it must run before the lock below:
        // the mutex isn't recursive, and the thread would wait for itself.
        const std::string now = stamp();
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mEntries.find(key);
        if (it == mEntries.end())
            return false;
        // An entry from before a change of the account files is dropped, and the caller looks the
        // accounts up anew.
        if (it->second.stamp != now) {
            mEntries.erase(it);
            return false;
        }
        gid = it->second.gid;
        return true;
    }
    void remember(const QString &key, int gid, const std::string &stamp)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries[key] = Entry{gid, stamp};
    }
    // Both keys go, so the caller needn't know which of them prepareAccounts used.
    void forget(const QString &user, const QString &group)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.erase(MemberKey(user, group));
        mEntries.erase(GroupKey(group));
    }
    // The NUL can't occur in a valid name, so user "ab" with group "c" and user "a" with group
    // "bc" get different keys.
    static QString MemberKey(const QString &user, const QString &group) { return user + QChar(0) + group; }
    // Starts with the NUL, which no key of a nonempty user name does, so the two kinds of key
    // don't meet in the map.
    static QString GroupKey(const QString &group) { return QChar(0) + group; }
private:
    bool watching() const { std::lock_guard<std::mutex> lock(mMutex); return mWatch; }
    struct Entry { int gid; std::string stamp; };
    mutable std::mutex mMutex;
    bool mWatch = false;
    std::map<QString, Entry> mEntries;
};

// The account tools lock the group files; when another process holds the lock, they fail and are tried again.
constexpr int kAccountToolTries = 20;

// Tries again after 100 ms, so 20 tries add about two seconds to the tool's own time. done asks
// the account database: when another process has made the same change meanwhile, a failed result
// is returned as it is, and putUser judges by the database. A program that didn't start is not
// tried again.
ProgramResult RunAccountTool(const QStringList &argv, const std::function<bool()> &done)
{
    ProgramResult r;
    for (int attempt = 0; attempt < kAccountToolTries; ++attempt) {
        r = RunProgram(argv, 30000, true);
        if (r.ok() || !r.started || done())
            return r;
        QThread::msleep(100);
    }
    return r;
}

// The result is false in each case, so that a caller can log and leave in one statement.
bool RefuseLink(const QString &path, const QString &at)
{
    Log("NuvekHelper refusing %s: symbolic link at %s", qUtf8Printable(path), qUtf8Printable(at));
    return false;
}
}

// The closed starting point: restricted with empty lists, which refuses each client, group and
// path until parse adds some.
HelperScope HelperScope::none()
{
    HelperScope s;
    s.restricted = true;
    return s;
}

bool HelperScope::allowsClient(const QString &program) const
{
    return !restricted || clients.contains(program);
}

bool HelperScope::allowsGroup(const QString &group) const
{
    return !restricted || groups.contains(group);
}

// Has no way out for an unrestricted scope, unlike the two tests above; mayJoin settles that
// before it asks. "@media" asks for membership in the group media, where a group that doesn't
// exist gives -1 and no match; a plain line must equal the name.
bool HelperScope::allowsMember(const QString &user) const
{
    for (const QString &m : members) {
        if (m.startsWith(QLatin1Char('@')) ? Membership(user, m.mid(1)) > 0 : m == user)
            return true;
    }
    return false;
}

// Starts from none(), so an empty text allows no root and no client. A line that doesn't fit is
// logged with its number and skipped, and the others still count.
HelperScope HelperScope::parse(const QByteArray &text, const QString &file)
{
    HelperScope scope = none();
    int number = 0;
    for (QByteArray line : text.split('\n')) {
        ++number;
        int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.simplified();
        if (line.isEmpty())
            continue;
        // Only the first space separates, so "root /srv/My Films" keeps the one in its path. Runs
        // of blanks have already become one in simplified().
        int space = line.indexOf(' ');
        QByteArray directive = space < 0 ? line : line.left(space);
        QString value = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
        std::vector<std::string> components;
        const char *reason = nullptr;
        bool absolute = SplitPath(value, components, reason);
        // The test for components refuses "root /", which would put the whole file system in the
        // scope.
        if (directive == "root" && absolute && !components.empty()) {
            // Rebuilt from its components, "/srv//media/" is stored as "/srv/media". A client
            // below is stored as written, since allowsClient compares the whole text.
            QString normal;
            for (const std::string &c : components)
                normal += QLatin1Char('/') + QString::fromStdString(c);
            scope.roots << normal;
        } else if (directive == "client" && absolute && !components.empty()) {
            scope.clients << value;
        } else if (directive == "group" && ValidName(value)) {
            scope.groups << value;
        } else if (directive == "member" && ValidName(value.startsWith(QLatin1Char('@')) ? value.mid(1) : value)) {
            scope.members << value;
        } else {
            Log("NuvekHelper scope file %s line %d ignored", qUtf8Printable(file), number);
        }
    }
    // The shared group of every installation, unless the file names its own.
    if (scope.groups.isEmpty())
        scope.groups << QStringLiteral("kandro-users");
    return scope;
}

// Accepts the file only when its owner and modes show that root alone could write it. The tests
// use the open descriptor, so the file judged is the file read. A refused file gives a closed
// scope with usable false, which tells it from a good file that lists nothing.
HelperScope HelperScope::load(const QString &file)
{
    QByteArray path = QFile::encodeName(file);
    QByteArray dir = QFile::encodeName(QFileInfo(file).path());
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO lies at the path; O_NOFOLLOW
    // makes a link fail with ELOOP.
    Fd fd(open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // The order of the tests below counts: the fstat of the second fills st for the later ones.
    // 022 stands for write by group and others. The directory is tested too, because whoever may
    // write there can put another file under this name.
    struct stat st, dirSt;
    const char *reason = nullptr;
    if (!fd.valid())
        reason = errno == ELOOP ? "a symbolic link" : "missing or unreadable";
    else if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        reason = "not a regular file";
    else if (st.st_uid != 0)
        reason = "not owned by root";
    else if (st.st_mode & 022)
        reason = "writable by others";
    else if (stat(dir.constData(), &dirSt) != 0 || dirSt.st_uid != 0 || (dirSt.st_mode & 022))
        reason = "in a directory others may write";
    else if (st.st_size > 1024 * 1024)
        reason = "too large";
    if (reason) {
        Log("NuvekHelper refusing scope file %s: %s", path.constData(), reason);
        HelperScope refused = none();
        refused.usable = false;
        return refused;
    }
    QByteArray text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<int>(n));
        // The file may grow after the fstat, so the size is held in check while reading as well.
        if (text.size() > 1024 * 1024)
            break;
    }
    return parse(text, file);
}

// mCaller starts as the user of this process; mayHandOver and mayChangeMode compare the owner of
// an entry with it.
NuvekHelper::NuvekHelper(bool privileged, HelperScope scope)
    : mPrivileged(privileged), mScope(std::move(scope)), mCaller(geteuid())
{
}

NuvekHelper::~NuvekHelper() = default;

// Works without a daemon and counts as privileged exactly when the process runs as root.
std::unique_ptr<NuvekHelper> NuvekHelper::createInProcess()
{
    return std::make_unique<NuvekHelper>(geteuid() == 0);
}

quint32 NuvekHelper::version() { return kVersion; }

// The gate the operations pass before they look at the file system. It fills target with the split
// path and with what the scope lets them create.
bool NuvekHelper::checkRequest(const QString &path, const QString &group, Target &target) const
{
    target.path = path;
    const char *reason = nullptr;
    if (!SplitPath(path, target.components, reason)) {
        Log("NuvekHelper refusing %s: %s", qUtf8Printable(path), reason);
        return false;
    }
    // The operations use components.back() and size() - 1, so an empty list must not get past this
    // point.
    if (target.components.empty()) {
        Log("NuvekHelper refusing %s: the root directory", qUtf8Printable(path));
        return false;
    }
    if (mScope.restricted) {
        bool inside = false;
        for (const QString &root : mScope.roots) {
            std::vector<std::string> rootComponents;
            // A root with more components than the path can't contain it, and this test also keeps
            // std::equal from reading past the end of the path's.
            if (!SplitPath(root, rootComponents, reason) || rootComponents.empty()
                || rootComponents.size() > target.components.size())
                continue;
            // Whole components are compared: root /srv/media covers /srv/media/a but not
            // /srv/media2. Of nested roots the one that allows more wins: /srv and /srv/media give
            // min(0, 1) = 0.
            if (std::equal(rootComponents.begin(), rootComponents.end(), target.components.begin())) {
                target.scopeRoot = target.scopeRoot || rootComponents.size() == target.components.size();
                size_t creatable = rootComponents.size() - 1;
                target.firstCreatable = inside ? std::min(target.firstCreatable, creatable) : creatable;
                inside = true;
            }
        }
        if (!inside) {
            Log("NuvekHelper refusing %s: outside the scope", qUtf8Printable(path));
            return false;
        }
    }
    // A null group means that the request names none, as in changePrivileges. An empty text that
    // isn't null goes on and fails as a name.
    if (!group.isNull()) {
        if (!ValidName(group)) {
            Log("NuvekHelper refusing group %s: not a valid name", qUtf8Printable(group));
            return false;
        }
        if (!mScope.allowsGroup(group)) {
            Log("NuvekHelper refusing group %s: not the shared group", qUtf8Printable(group));
            return false;
        }
    }
    return true;
}

// The id comes as an int so that -1 can stand for a group that doesn't exist; HandOver takes it
// that way.
int NuvekHelper::groupId(const QString &group) const
{
    struct group gr;
    std::vector<char> buffer;
    return LookupGroup(group, gr, buffer) ? static_cast<int>(gr.gr_gid) : -1;
}

namespace {
// Gives what fd names the group and its shared mode (files 0660, directories 02770). With the process's own
// rights, a change the process may not
// make is left out; as root every failure counts. An existing entry of the group stays as it is; a new one
// always gets the mode, also when it inherited the group from a set-group-ID directory.
bool HandOver(int fd, const struct stat &st, int gid, bool privileged, bool created, bool &leftOut)
{
    // Without such a group, root reports a failure. Other users keep the entry with the group it
    // has, and leftOut tells that it isn't shared.
    if (gid < 0) {
        leftOut = true;
        return !privileged;
    }
    // The empty name with AT_EMPTY_PATH makes fchownat act on what fd itself names, which works
    // for an O_PATH descriptor where fchown would fail. The uid -1 leaves the owner as it is.
    if (st.st_gid == static_cast<gid_t>(gid)) {
        if (!created)
            return true;
    } else if (fchownat(fd, "", static_cast<uid_t>(-1), static_cast<gid_t>(gid), AT_EMPTY_PATH) != 0) {
        leftOut = true;
        return !privileged && errno == EPERM;
    }
    // The mode follows the group, so the new group rights are not granted to the group the entry
    // had before.
    if (!ChmodFd(fd, S_ISDIR(st.st_mode) ? kSharedDirectoryMode : kSharedFileMode)) {
        leftOut = true;
        return !privileged && errno == EPERM;
    }
    return true;
}

// Root never changes a file that has other names: one of them may lie outside the library.
bool RefuseUnsafeEntry(const QString &path, const struct stat &st, bool privileged)
{
    // True means refused. Links, devices, FIFOs and sockets end here.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        Log("NuvekHelper refusing %s: not a regular file or directory", qUtf8Printable(path));
        return true;
    }
    // Directories are left out of the count, since on many file systems each subdirectory adds a
    // link to its parent.
    if (privileged && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        Log("NuvekHelper refusing %s: a file with other hard links", qUtf8Printable(path));
        return true;
    }
    return false;
}
}

namespace {
// Whether the account is in the group, as a supplementary member or through its primary group.
bool AccountInGroup(uid_t uid, gid_t gid)
{
    struct passwd pw;
    struct passwd *pwResult = nullptr;
    std::vector<char> pwBuffer(16384);
    // A lookup that fails answers "not a member", here and below, so a doubt leads to a refusal.
    if (getpwuid_r(uid, &pw, pwBuffer.data(), pwBuffer.size(), &pwResult) != 0 || !pwResult)
        return false;
    if (pw.pw_gid == gid)
        return true;
    struct group gr;
    struct group *grResult = nullptr;
    std::vector<char> grBuffer(16384);
    for (;;) {
        int rc = getgrgid_r(gid, &gr, grBuffer.data(), grBuffer.size(), &grResult);
        if (rc == ERANGE && grBuffer.size() < (1u << 24)) {
            grBuffer.resize(grBuffer.size() * 2);
            continue;
        }
        if (rc != 0 || !grResult)
            return false;
        break;
    }
    for (char **m = gr.gr_mem; m && *m; ++m)
        if (strcmp(*m, pw.pw_name) == 0)
            return true;
    return false;
}
}

// Decides whether root may give an existing entry to the shared group. The callers ask only when
// the entry's group isn't the wanted one yet, so entries already shared don't come here. Without
// root the answer is yes, and the kernel's own rules on ownership decide.
bool NuvekHelper::mayHandOver(const Target &target, const struct stat &st) const
{
    // What the caller owns and what the scope file names as a root are the library's; the rest is not.
    if (!mPrivileged || target.scopeRoot || st.st_uid == mCaller)
        return true;
    if (st.st_uid != 0)
        Log("NuvekHelper refusing %s: owned by another user", qUtf8Printable(target.path));
    else
        Log("NuvekHelper refusing %s: a root entry outside the shared group", qUtf8Printable(target.path));
    return false;
}

// The owner may set the mode; others need an entry of a shared group, and membership in it unless
// the caller is root. The last test looks at the bits that would be new: 0660 on a file with 0640
// leaves 0020 and is refused, 0640 on one with 0660 leaves 0 and passes.
bool NuvekHelper::mayChangeMode(const Target &target, const struct stat &st, mode_t wanted) const
{
    if (!mPrivileged || st.st_uid == mCaller)
        return true;
    bool shared = false;
    // An empty list falls back to the group that HelperScope::parse fills in. A group that doesn't
    // exist has the id -1 and is passed over.
    const QStringList groups = mScope.groups.isEmpty() ? QStringList{QStringLiteral("kandro-users")} : mScope.groups;
    for (const QString &g : groups) {
        int gid = groupId(g);
        if (gid >= 0 && st.st_gid == static_cast<gid_t>(gid))
            shared = true;
    }
    // The group's entries are for its members to set.
    if (!shared || (mCaller != 0 && !AccountInGroup(mCaller, st.st_gid))) {
        Log("NuvekHelper refusing %s: neither the caller's nor the shared group's", qUtf8Printable(target.path));
        return false;
    }
    // Another user's entry of the group may lose bits, never gain them.
    if (st.st_uid != 0 && (wanted & ~st.st_mode & 07777) != 0) {
        Log("NuvekHelper refusing %s: owned by another user", qUtf8Printable(target.path));
        return false;
    }
    return true;
}

bool NuvekHelper::handOver(int fd, const struct stat &st, int gid, bool created)
{
    bool leftOut = false;
    const bool ok = HandOver(fd, st, gid, mPrivileged, created, leftOut);
    // Adds up over calls and isn't reset here, so a single entry left out marks the object. As
    // root nothing is noted, because there the call fails instead.
    mUnshared = mUnshared || (leftOut && !mPrivileged);
    return ok;
}

// The cache belongs to the process, so this applies to its other helper objects as well.
void NuvekHelper::setWatchAccountFiles(bool watch) { AccountCache::instance().setWatchFiles(watch); }

// Finds the group's id and, as root, first makes the user a member. Without root nobody is added,
// so the key then holds the group alone.
bool NuvekHelper::prepareAccounts(const QString &forUser, const QString &group, int &gid)
{
    AccountCache &cache = AccountCache::instance();
    const QString key = mPrivileged ? AccountCache::MemberKey(forUser, group) : AccountCache::GroupKey(group);
    if (cache.find(key, gid))
        return true;
    // Taken before the lookups: if the account files change meanwhile, the entry fails its next
    // comparison instead of giving old data a new stamp. When putUser changes them itself, a
    // watched entry misses once and is then made again.
    const std::string stamp = cache.stamp();
    if (mPrivileged && !putUser(forUser, group))
        return false;
    // Without root this may be -1; it is remembered too, and HandOver then leaves the group out.
    gid = groupId(group);
    cache.remember(key, gid, stamp);
    return true;
}

bool NuvekHelper::prepareCreate(const QString &path, const QString &forUser, const QString &group, Target &target,
                                int &gid)
{
    // The order keeps a refused path or group from changing accounts: putUser may create a group.
    return checkRequest(path, group, target) && prepareAccounts(forUser, group, gid);
}

bool NuvekHelper::createFile(const QString &path, const QString &forUser, const QString &group)
{
    // The qualified name stays with this class even if a derived one has its own version. With a
    // null pointer the new file is closed before the return.
    return NuvekHelper::createFileForWriting(path, forUser, group, nullptr);
}

bool NuvekHelper::createFileForWriting(const QString &path, const QString &forUser, const QString &group, int *opened)
{
    // -1 stays when the file was already there: the call then succeeds without a descriptor, and
    // the caller has to open the file itself.
    if (opened)
        *opened = -1;
    const bool ok = createFileNow(path, forUser, group, opened);
    // Outdated account data may be the cause of the failure, so the next call asks the system
    // again.
    if (!ok)
        AccountCache::instance().forget(forUser, group);
    return ok;
}

bool NuvekHelper::createDirectory(const QString &path, const QString &forUser, const QString &group)
{
    const bool ok = createDirectoryNow(path, forUser, group);
    if (!ok)
        AccountCache::instance().forget(forUser, group);
    return ok;
}

bool NuvekHelper::permitAccessToPath(const QString &path, const QString &forUser, const QString &group)
{
    const bool ok = permitAccessNow(path, forUser, group);
    if (!ok)
        AccountCache::instance().forget(forUser, group);
    return ok;
}

// Makes the last component only; a missing parent directory is a failure.
bool NuvekHelper::createFileNow(const QString &path, const QString &forUser, const QString &group, int *opened)
{
    Target t;
    int gid = -1;
    if (!prepareCreate(path, forUser, group, t, gid))
        return false;
    Fd parent;
    size_t reached = 0;
    Walk w = OpenDirs(t.components, t.components.size() - 1, parent, reached);
    if (w == Walk::Link)
        return RefuseLink(path, t.prefix(reached + 1));
    if (w != Walk::Ok) {
        Log("NuvekHelper Error creating file");
        return false;
    }
    const char *leaf = t.components.back().c_str();
    // Most files are new: made at once, the one already there (or a link in its place) looked at after.
    Fd created(openat(parent.get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                      mPrivileged ? 0600 : 0666));
    // As root the file starts with 0600, so no other user can open it before handOver has set its
    // group and mode. Otherwise it starts with 0666 less the umask, which stays if the change is
    // left out.
    if (created.valid()) {
        LogAt(LOG_DEBUG, "NuvekHelper createFile: file doesn't exist");
        struct stat st;
        if (fstat(created.get(), &st) != 0 || !handOver(created.get(), st, gid, true)) {
            Log("NuvekHelper Error creating file");
            return false;
        }
        if (opened)
            *opened = created.release();
        return true;
    }
    // O_EXCL gives EEXIST for a link as well, even one that leads nowhere, so links reach the
    // check below.
    if (errno != EEXIST) {
        Log("NuvekHelper Error creating file");
        return false;
    }
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so that fstat can recognise
    // it. It also needs no read right on the file.
    Fd existing(openat(parent.get(), leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (existing.valid()) {
        struct stat st;
        if (fstat(existing.get(), &st) != 0) {
            Log("NuvekHelper Error getting file privileges");
            return false;
        }
        if (S_ISLNK(st.st_mode))
            return RefuseLink(path, path);
        if (S_ISDIR(st.st_mode))
            return false;
        if (RefuseUnsafeEntry(path, st, mPrivileged))
            return false;
        // A file that already has the group is accepted as it is, whatever its mode.
        if (gid >= 0 && st.st_gid != static_cast<gid_t>(gid)) {
            if (!mayHandOver(t, st))
                return false;
            LogAt(LOG_DEBUG, "NuvekHelper changing file attributes");
            if (!handOver(existing.get(), st, gid)) {
                Log("Error setting file privileges");
                return false;
            }
        }
        return true;
    }
    // Gone again between the two looks: someone else is at work in the scratch directory.
    Log("NuvekHelper Error getting file privileges");
    return false;
}

bool NuvekHelper::createDirectoryNow(const QString &path, const QString &forUser, const QString &group)
{
    Target t;
    int gid = -1;
    if (!prepareCreate(path, forUser, group, t, gid))
        return false;
    const size_t count = t.components.size();
    Fd dir;
    size_t reached = 0;
    // The whole path is walked, so Ok means that the directory itself exists. Of a, b, c, NotDir
    // at index 2 is an entry of another kind at the path; at a lower index it blocks the way and
    // ends as an error further down.
    Walk w = OpenDirs(t.components, count, dir, reached);
    if (w == Walk::Link)
        return RefuseLink(path, t.prefix(reached + 1));
    if (w == Walk::Ok || (w == Walk::NotDir && reached == count - 1)) {
        // Something exists at the path: a directory, or a file.
        Fd entry;
        if (w == Walk::NotDir)
            entry = Fd(openat(dir.get(), t.components.back().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        int fd = w == Walk::Ok ? dir.get() : entry.get();
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            Log("NuvekHelper Error getting dir privileges");
            return false;
        }
        // The entry was opened after the walk and may have become a link since.
        if (S_ISLNK(st.st_mode))
            return RefuseLink(path, path);
        if (RefuseUnsafeEntry(path, st, mPrivileged))
            return false;
        if (gid >= 0 && st.st_gid != static_cast<gid_t>(gid) && !mayHandOver(t, st))
            return false;
        if (!handOver(fd, st, gid)) {
            Log("NuvekHelper Error setting dir privileges");
            return false;
        }
        return true;
    }
    if (w != Walk::Missing) {
        Log("NuvekHelper Error creating folder");
        return false;
    }
    LogAt(LOG_DEBUG, "NuvekHelper createDirectory: dir doesn't exist");
    const QStringList &prefixes = Deployment().volumePrefixes;
    // Asked before the first mkdir: with the volume absent, the folders would land on the file
    // system below its mount point.
    QString volume = VolumeRootOf(path, prefixes);
    if (!volume.isNull() && VolumeUnavailable(path, prefixes)) {
        Log("NuvekHelper::createDirectory: Error volume doesn't exist %s",
            qUtf8Printable(volume.isEmpty() ? path : volume));
        return false;
    }
    // With the root /var/lib/Zelvo, firstCreatable is 2: a missing lib (index 1) is refused, a
    // missing Zelvo (index 2) is made.
    if (reached < t.firstCreatable) {
        Log("NuvekHelper Error creating folder");
        return false;
    }
    // At the start of each turn dir is the parent of component i: the walk left it at the last
    // directory that exists, and each turn moves it one down. A folder is handed over before the
    // next one is made in it. Folders made before a failure stay.
    for (size_t i = reached; i < count; ++i) {
        const char *name = t.components[i].c_str();
        // As root 0700 keeps others out until the hand-over. An entry that has appeared since the
        // walk makes this fail, too.
        if (mkdirat(dir.get(), name, mPrivileged ? 0700 : 0777) != 0) {
            Log("NuvekHelper Error creating folder");
            return false;
        }
        Fd made(openat(dir.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!made.valid() || fstat(made.get(), &st) != 0 || !handOver(made.get(), st, gid, true)) {
            Log("NuvekHelper Error creating folder");
            return false;
        }
        dir = std::move(made);
    }
    return true;
}

// Shares an entry that exists and creates none. The accounts come after the look at the path, so a
// request for a missing path leaves users and groups unchanged.
bool NuvekHelper::permitAccessNow(const QString &path, const QString &forUser, const QString &group)
{
    QByteArray p = path.toUtf8();
    LogAt(LOG_DEBUG, "NuvekHelper permitAccessToPath %s", p.constData());
    Target t;
    if (!checkRequest(path, group, t))
        return false;
    const QStringList &prefixes = Deployment().volumePrefixes;
    QString prefix = VolumePrefixOf(path, prefixes);
    if (!prefix.isNull()) {
        LogAt(LOG_DEBUG, " - prefix %s", qUtf8Printable(prefix));
        QString volume = VolumeRootOf(path, prefixes);
        // Below a volume root the volume must be there; the root itself only has to exist.
        if (!volume.isEmpty() && path.size() > volume.size()) {
            LogAt(LOG_DEBUG, " - testing %s", qUtf8Printable(volume));
            if (VolumeUnavailable(path, prefixes)) {
                Log("NuvekHelper ERROR permitAccessToPath: volume doesn't exist %s", qUtf8Printable(volume));
                return false;
            }
        }
    }
    LogAt(LOG_DEBUG, " - checking full path %s", p.constData());
    Fd parent;
    size_t reached = 0;
    Walk w = OpenDirs(t.components, t.components.size() - 1, parent, reached);
    if (w == Walk::Link)
        return RefuseLink(path, t.prefix(reached + 1));
    // A path that isn't there is an ordinary answer here: false without an error in the log.
    if (w == Walk::Missing || w == Walk::NotDir)
        return false;
    if (w != Walk::Ok) {
        Log("NuvekHelper Error getting path privileges");
        return false;
    }
    Fd entry(openat(parent.get(), t.components.back().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) {
        if (errno == ENOENT)
            return false;
        Log("NuvekHelper Error getting path privileges");
        return false;
    }
    struct stat st;
    if (fstat(entry.get(), &st) != 0) {
        Log("NuvekHelper Error getting path privileges");
        return false;
    }
    if (S_ISLNK(st.st_mode))
        return RefuseLink(path, path);
    LogAt(LOG_DEBUG, " - path %s exists", p.constData());
    // The entry stays open during the account work, which may take a while; what is handed over
    // below is still the inode that was examined.
    int gid = -1;
    if (!prepareAccounts(forUser, group, gid))
        return false;
    if (mPrivileged)
        LogAt(LOG_DEBUG, " - user %s member of group %s", qUtf8Printable(forUser), qUtf8Printable(group));
    if (RefuseUnsafeEntry(path, st, mPrivileged))
        return false;
    if (gid >= 0 && st.st_gid != static_cast<gid_t>(gid) && !mayHandOver(t, st))
        return false;
    if (!handOver(entry.get(), st, gid)) {
        Log("Error setting path privileges");
        return false;
    }
    return true;
}

// Reads the decimal digits of n as octal ones: 660 gives 0*1 + 6*8 + 6*64 = 432, which is 0660. A
// digit 8 or 9 gives 0 and a log line. A 32-bit n has at most ten digits of three bits each, so
// the sum can't overflow.
quint32 NuvekHelper::octToDec(quint32 n)
{
    quint32 result = 0;
    quint32 weight = 1;
    for (quint32 rest = n; rest > 0; rest /= 10) {
        quint32 digit = rest % 10;
        if (digit >= 8) {
            Log("octToDec non octal number: %lu", static_cast<unsigned long>(n));
            return 0;
        }
        result += digit * weight;
        weight *= 8;
    }
    return result;
}

// For callers that don't ask for the result; a failure shows in the log alone.
void NuvekHelper::setPrivileges(quint32 mode, const QString &forFileAtPath) { changePrivileges(mode, forFileAtPath); }

// mode comes as digits in the form octToDec reads: 775 becomes 0775 and is cut to 0770. The null
// group skips the group tests of checkRequest, and mayChangeMode looks at the entry's own group
// instead.
bool NuvekHelper::changePrivileges(quint32 mode, const QString &forFileAtPath)
{
    Target t;
    if (!checkRequest(forFileAtPath, QString(), t))
        return false;
    QByteArray p = forFileAtPath.toUtf8();
    // Owner and group bits only: nothing for others, and never set-user-ID, set-group-ID or sticky bits.
    mode_t wanted = static_cast<mode_t>(octToDec(mode)) & 0777 & kSharedMode;
    Fd parent;
    size_t reached = 0;
    Walk w = OpenDirs(t.components, t.components.size() - 1, parent, reached);
    if (w == Walk::Link) {
        RefuseLink(forFileAtPath, t.prefix(reached + 1));
        return false;
    }
    Fd entry;
    if (w == Walk::Ok)
        entry = Fd(openat(parent.get(), t.components.back().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // Saved before later calls can change it; where it is 0, the messages use ENOENT.
    int err = errno;
    struct stat st;
    if (!entry.valid() || fstat(entry.get(), &st) != 0) {
        Log("NuvekHelper Error getting %s attributes: %s", p.constData(), strerror(err ? err : ENOENT));
        Log("NuvekHelper Error setting %s privileges: %s", p.constData(), strerror(err ? err : ENOENT));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        RefuseLink(forFileAtPath, forFileAtPath);
        return false;
    }
    if (RefuseUnsafeEntry(forFileAtPath, st, mPrivileged) || !mayChangeMode(t, st, wanted))
        return false;
    // An entry that already has the mode needs no call. Set-ID and sticky bits are compared too,
    // so 02770 differs from a wanted 0770.
    if ((st.st_mode & 07777) != wanted && !ChmodFd(entry.get(), wanted)) {
        Log("NuvekHelper Error setting %s privileges: %s", p.constData(), strerror(errno));
        return false;
    }
    return true;
}

// Tells whether the scope lets user into the group, without adding anyone. An existing member
// needs no member line.
bool NuvekHelper::mayJoin(const QString &user, const QString &group) const
{
    if (!mScope.restricted)
        return true;
    struct passwd pw;
    std::vector<char> buffer;
    // An unknown account is left to the operation, which says "No identity".
    if (!ValidName(user) || !LookupUser(user, pw, buffer) || pw.pw_uid == 0)
        return true;
    // The cache is asked first, then the group itself, and the member lines last, since each "@"
    // line costs lookups of its own.
    int gid = -1;
    if (AccountCache::instance().find(AccountCache::MemberKey(user, group), gid) || Membership(user, group) > 0
        || mScope.allowsMember(user))
        return true;
    Log("NuvekHelper refusing account %s: it may not join %s (no member line names it)", qUtf8Printable(user),
        qUtf8Printable(group));
    return false;
}

// Makes user a member of inGroup and creates the group if it is missing. What counts is the
// account database after each tool has run, not the exit code, so a change that another process
// made at the same time is a success.
bool NuvekHelper::putUser(const QString &user, const QString &inGroup)
{
    struct passwd pw;
    std::vector<char> buffer;
    if (!ValidName(user) || !LookupUser(user, pw, buffer)) {
        Log("No identity");
        return false;
    }
    if (!ValidName(inGroup)) {
        Log("NuvekHelper group not found");
        Log("NuvekHelper putUser could not create group");
        return false;
    }
    // -1 leads through groupadd, 0 straight to gpasswd, and 1 ends the work.
    int member = Membership(user, inGroup);
    if (member < 0) {
        Log("NuvekHelper group not found");
        QString groupadd = FindSystemProgram(QStringLiteral("groupadd"));
        if (groupadd.isNull()) {
            Log("NuvekHelper putUser could not create group");
            return false;
        }
        ProgramResult r = RunAccountTool({groupadd, QStringLiteral("--"), inGroup},
                                         [&] { return Membership(user, inGroup) >= 0; });
        // A group just made gives 0 here, unless it has come with the user in it, and the way goes
        // on to gpasswd.
        member = Membership(user, inGroup);
        if (member < 0) {
            if (!r.started)
                Log("NuvekHelper putUser could not create group");
            else
                Log("NuvekHelper error committing new group %s code %ld", qUtf8Printable(r.description()),
                    static_cast<long>(r.status));
            return false;
        }
    }
    if (member > 0)
        return true;
    QString gpasswd = FindSystemProgram(QStringLiteral("gpasswd"));
    if (gpasswd.isNull()) {
        Log("No identityRef");
        return false;
    }
    // gpasswd -a adds the user to this one group and leaves the other memberships as they are.
    ProgramResult r = RunAccountTool({gpasswd, QStringLiteral("-a"), user, inGroup},
                                     [&] { return Membership(user, inGroup) > 0; });
    if (Membership(user, inGroup) > 0)
        return true;
    Log("NuvekHelper error committing %s code %ld", qUtf8Printable(r.description()), static_cast<long>(r.status));
    return false;
}

// The class operations of the client.

namespace {
// Empty means that there is no override. It holds for the whole process and has no lock, so it
// should be set before other threads ask for it.
QStringList &InstallCommandOverride()
{
    static QStringList command;
    return command;
}

bool IsExecutable(const QString &path)
{
    QFileInfo info(path);
    // The first test keeps out directories, whose execute bit means search.
    return info.isFile() && info.isExecutable();
}
}

void NuvekHelper::setInstallCommand(const QStringList &command) { InstallCommandOverride() = command; }

// A helper near the running program wins over the installed one. When no candidate can be run, the
// installed path is returned all the same, and starting it then reports the failure.
QString NuvekHelper::helperProgram()
{
    QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QString dir = QFileInfo(self).path();
    const QString candidates[] = {dir + QStringLiteral("/NuvekHelper"),
                                  dir + QStringLiteral("/../NuvekHelper/NuvekHelper"),
                                  dir + QStringLiteral("/../libexec/zelvo/NuvekHelper"),
                                  QString::fromLatin1(kInstalledHelperProgram)};
    // The canonical path has no ".." and no links in it, a form that can equal the exec.path of
    // the polkit action.
    for (const QString &c : candidates)
        if (IsExecutable(c))
            return QFileInfo(c).canonicalFilePath();
    return QString::fromLatin1(kInstalledHelperProgram);
}

// valid with an empty elevate means that the process is root already; valid with pkexec in it
// gives the start of a command line. Without either it stays invalid. The user isn't asked for
// anything yet.
HelperAuthorization NuvekHelper::createAuthorization()
{
    HelperAuthorization auth;
    if (geteuid() == 0) {
        auth.valid = true;
        return auth;
    }
    QString pkexec = FindSystemProgram(QStringLiteral("pkexec"));
    if (!pkexec.isNull()) {
        auth.elevate << pkexec;
        auth.valid = true;
    }
    return auth;
}

// Gives "pkexec HELPER --install --client SELF", or the same without pkexec as root. An invalid
// authorization has an empty elevate as well, so install() tests it before it runs this command.
QStringList NuvekHelper::installCommand()
{
    if (!InstallCommandOverride().isEmpty())
        return InstallCommandOverride();
    HelperAuthorization auth = createAuthorization();
    // The program that asks for the installation becomes a client of the daemon.
    QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return auth.elevate + QStringList{helperProgram(), QStringLiteral("--install"), QStringLiteral("--client"), self};
}

// Uses a daemon of this version or a newer one. Otherwise it goes on to install(), which may wait
// for minutes on the user.
std::unique_ptr<NuvekHelper> NuvekHelper::create()
{
    const DeploymentSettings &s = Deployment();
    auto connection = std::make_unique<NuvekHelperConnection>(s.helperSocketPath(),
                                                              DeploymentSettings::toMillis(s.helperTimeout));
    // No daemon, no answer, or a refused call: the version reads as 0.
    if (connection->version() >= kVersion)
        return connection;
    return install();
}

std::unique_ptr<NuvekHelper> NuvekHelper::install()
{
    HelperAuthorization auth = createAuthorization();
    // An override brings its own command and needs no authorization.
    if (!auth.valid && InstallCommandOverride().isEmpty()) {
        Log("NuvekHelper Error authRef nil");
        return nullptr;
    }
    // The user answers the authorization dialog meanwhile; five minutes is the most we wait.
    ProgramResult r = RunProgram(installCommand(), 300000, false, true);
    if (r.started && !r.timedOut && (r.status == 126 || r.status == 127)) {
        // pkexec: the dialog was dismissed, or the user is not authorized.
        Log("NuvekHelper Error creating authRef, return code %ld", static_cast<long>(r.status));
        Log("NuvekHelper Error authRef nil");
        return nullptr;
    }
    // What is left here is a failed start, a timeout or another nonzero status.
    if (!r.ok()) {
        Log("NuvekHelper Error blessing helper");
        return nullptr;
    }
    return getHelper(auth);
}

// Asks for the version up to 20 times, 100 ms apart, so an installation gets about two seconds to
// come up besides the calls' own time.
std::unique_ptr<NuvekHelper> NuvekHelper::getHelper(const HelperAuthorization &authorization)
{
    Q_UNUSED(authorization);
    const DeploymentSettings &s = Deployment();
    int timeout = DeploymentSettings::toMillis(s.helperTimeout);
    auto connection = std::make_unique<NuvekHelperConnection>(s.helperSocketPath(), timeout);
    // The socket unit may need a moment after the installation.
    constexpr int kInstalledVersionTries = 20;
    for (int attempt = 0; attempt < kInstalledVersionTries; ++attempt) {
        if (connection->version() >= kVersion)
            return connection;
        // A daemon that answers with too low a version won't change by waiting, so only silence is
        // tried again.
        if (connection->answered())
            break;
        QThread::msleep(100);
    }
    Log("NuvekHelper Error blessing helper");
    return nullptr;
}

bool NuvekHelper::remove(const HelperAuthorization &authorization)
{
    // Must come before the look at elevate: an invalid authorization has none either and would be
    // taken for root.
    if (!authorization.valid) {
        Log("NuvekHelper Error authRef nil");
        return false;
    }
    // As root the files are removed in this process; otherwise the helper program does it under
    // pkexec, with up to five minutes for the dialog.
    if (authorization.elevate.isEmpty())
        return RemoveHelper(QStringLiteral("/"));
    ProgramResult r = RunProgram(authorization.elevate + QStringList{helperProgram(), QStringLiteral("--remove")},
                                 300000, false, true);
    if (!r.ok())
        Log("NuvekHelper removal failed: %s", qUtf8Printable(r.description()));
    return r.ok();
}
