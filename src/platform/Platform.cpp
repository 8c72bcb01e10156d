#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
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
    QString volume = rest.section(QLatin1Char('/'), 0, depth - 1);
    if (volume.isEmpty() || volume.count(QLatin1Char('/')) != depth - 1 || volume.endsWith(QLatin1Char('/')))
        return QStringLiteral("");
    return prefix + volume;
}

bool VolumeUnavailable(const QString &path, const QStringList &prefixes)
{
    QString root = VolumeRootOf(path, prefixes);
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
    return st.st_dev == parent.st_dev && st.st_ino != parent.st_ino;
}

QString CurrentPosixUserName()
{
    struct passwd pw;
    struct passwd *result = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result)
        return QString::fromLocal8Bit(result->pw_name);
    return QString::number(geteuid());
}

namespace {
bool gReadOnlyRun = false;
}

void SetReadOnlyRun(bool readOnly) { gReadOnlyRun = readOnly; }

bool ReadOnlyRun() { return gReadOnlyRun; }
