/*
 * Answers where the support directory lies, whether a path's external volume is mounted, whether a
 * path can hold a library, and who runs the process. The path checks only look and create nothing.
 * VolumeUnavailable builds on VolumeRootOf, which builds on VolumePrefixOf, and along that chain a
 * null string and an empty one mean different things.
 */
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DeploymentSettings.h"

QString SupportDirectoryFor(const QString &configured, const QString &systemBase, bool helperCreatesIt)
{
    if (!configured.isEmpty())
        return configured;
    if (!systemBase.isEmpty()) {
        QString dir = QDir(systemBase).filePath(QStringLiteral("Zelvo"));
        QFileInfo d(dir);
        QFileInfo base(systemBase);
        // With /var/lib/Zelvo missing and /var/lib not writable, the directory still counts as
        // usable when a helper creates it. A plain file at that name rules it out in either case.
        bool usable = (d.isDir() && d.isWritable()) || (!d.exists() && base.isDir() && (base.isWritable() || helperCreatesIt))
                      || (d.isDir() && helperCreatesIt);
        if (usable)
            return dir;
    }
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Zelvo"));
}

QString SupportDirectory()
{
    const DeploymentSettings &s = Deployment();
    return SupportDirectoryFor(s.supportDir, QStringLiteral("/var/lib"), !s.helperInProcess());
}

QString VolumePrefixOf(const QString &path, const QStringList &prefixes)
{
    // The first match in list order wins, so a prefix that begins with another one has to come
    // before it.
    for (const QString &p : prefixes)
        if (path.startsWith(p))
            return p;
    return QString();
}

QString VolumeRootOf(const QString &path, const QStringList &prefixes)
{
    QString prefix = VolumePrefixOf(path, prefixes);
    if (prefix.isNull())
        return QString();
    QString rest = path.mid(prefix.size());
    // Below /run/media/ each user has a folder of their own volumes.
    int depth = prefix == QLatin1String("/run/media/") ? 2 : 1;
    // "/media/Disk/Music" gives "Disk" at depth 1; "/run/media/user/Disk/Music" gives "user/Disk"
    // at depth 2. "/run/media/user" has too few parts and yields the empty string.
    QString volume = rest.section(QLatin1Char('/'), 0, depth - 1);
    if (volume.isEmpty() || volume.count(QLatin1Char('/')) != depth - 1 || volume.endsWith(QLatin1Char('/')))
        return QStringLiteral("");
    return prefix + volume;
}

bool VolumeUnavailable(const QString &path, const QStringList &prefixes)
{
    QString root = VolumeRootOf(path, prefixes);
    // Null is tested first because isEmpty() is also true for a null string: a path below no
    // prefix would otherwise count as unavailable.
    if (root.isNull())
        return false;
    if (root.isEmpty())
        return true;
    QString prefix = VolumePrefixOf(path, prefixes);
    QString parentDir = QFileInfo(root).path();
    struct stat st;
    if (stat(QFile::encodeName(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    if (prefix == QLatin1String("/Volumes/"))
        return false;
    // A mount point lives on another device than its parent (or is the parent's own root).
    struct stat parent;
    if (stat(QFile::encodeName(parentDir).constData(), &parent) != 0)
        return true;
    // An unmounted /media/Disk that remains as a plain folder has the device of /media but another
    // inode, so it counts as unavailable.
    return st.st_dev == parent.st_dev && st.st_ino != parent.st_ino;
}

QString BaseDirectoryProblem(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QStringLiteral("it is not an absolute path");
    // The nearest part of the path that exists decides.
    QString existing = QDir::cleanPath(path);
    struct stat st;
    while (::stat(QFile::encodeName(existing).constData(), &st) != 0) {
        // Only ENOENT climbs: with just /srv present, /srv/a/b is judged by /srv. A file in the
        // middle of the path gives ENOTDIR and is reported here.
        if (errno != ENOENT)
            return QStringLiteral("%1 cannot be read: %2").arg(existing, QString::fromLocal8Bit(std::strerror(errno)));
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return QStringLiteral("no part of it exists");
        existing = parent;
    }
    if (!S_ISDIR(st.st_mode))
        return existing == QDir::cleanPath(path) ? QStringLiteral("it is not a directory")
                                                 : QStringLiteral("%1 is not a directory").arg(existing);
    struct statfs fs;
    if (::statfs(QFile::encodeName(existing).constData(), &fs) == 0) {
        // The kernel's own trees take no library (a directory cannot even be made in /proc).
        static const struct { long magic; const char *name; } kPseudo[] = {
            {PROC_SUPER_MAGIC, "proc"}, {SYSFS_MAGIC, "sysfs"}, {DEVPTS_SUPER_MAGIC, "devpts"},
            {CGROUP_SUPER_MAGIC, "cgroup"}, {CGROUP2_SUPER_MAGIC, "cgroup2"}, {DEBUGFS_MAGIC, "debugfs"},
            {SECURITYFS_MAGIC, "securityfs"}, {TRACEFS_MAGIC, "tracefs"}, {BPF_FS_MAGIC, "bpf"},
        };
        for (const auto &p : kPseudo)
            if (long(fs.f_type) == p.magic)
                return QStringLiteral("%1 lies on the kernel's %2 file system").arg(existing, QString::fromLatin1(p.name));
    }
    struct statvfs vfs;
    if (::statvfs(QFile::encodeName(existing).constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return QStringLiteral("%1 lies on a read-only file system").arg(existing);
    return QString();
}

QString CurrentPosixUserName()
{
    struct passwd pw;
    struct passwd *result = nullptr;
    char buffer[4096];
    // A user without an entry gives 0 with a null result, so both are tested. The name points into
    // buffer and is copied before the function returns.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result)
        return QString::fromLocal8Bit(result->pw_name);
    return QString::number(geteuid());
}

namespace {
// Only recorded here: the functions above do not consult it, so holding back writes is up to the
// callers.
bool gReadOnlyRun = false;
}

void SetReadOnlyRun(bool readOnly) { gReadOnlyRun = readOnly; }

bool ReadOnlyRun() { return gReadOnlyRun; }
