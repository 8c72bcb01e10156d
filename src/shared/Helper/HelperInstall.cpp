/*
 * Puts the helper daemon's program, systemd units, scope file and polkit action in place under a
 * prefix, and takes them out again. The texts are built from the options and go through writers
 * that compare what is on disk and append to a shared list of changed paths only after a change.
 * InstallHelper chains these steps up to the first failure and reads that list to decide whether
 * the socket needs a restart. systemctl runs only when the prefix is the root of a system under
 * systemd, so a test root leaves the host's units alone.
 */
#include "HelperInstall.h"

#include "DeploymentSettings.h"
#include "HelperProcess.h"
#include "HelperUnits.h"
#include "Log.h"
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Prefix "/tmp/root" and "/etc/zelvo/helper.conf" give "/tmp/root/etc/zelvo/helper.conf";
// cleanPath takes out the doubled slash of the join. An empty prefix and "/" return the path
// unchanged.
QString Under(const QString &prefix, const char *path)
{
    QString p = QString::fromLatin1(path);
    if (prefix.isEmpty() || prefix == QLatin1String("/"))
        return p;
    return QDir::cleanPath(prefix + QLatin1Char('/') + p);
}

// /run/systemd/system is there only while systemd is the init, so a chroot or container without it
// gets the files but no systemctl calls. An empty prefix doesn't count as live; InstallHelper has
// replaced it by "/" before it asks.
bool LiveSystem(const QString &prefix)
{
    struct stat st;
    return QDir::cleanPath(prefix) == QLatin1String("/") && stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

// Best effort: a missing systemctl returns silently and a failed call leaves a log line, so the
// results of the callers depend on the files alone.
void Systemctl(const QStringList &args)
{
    QString systemctl = FindSystemProgram(QStringLiteral("systemctl"));
    if (systemctl.isNull())
        return;
    ProgramResult r = RunProgram(QStringList{systemctl} + args, 60000, true);
    if (!r.ok())
        Log("NuvekHelper systemctl %s: %s", qUtf8Printable(args.join(QLatin1Char(' '))), qUtf8Printable(r.description()));
}

// A directory owned by root, searchable by all and writable only by root.
bool EnsureDirectory(const QString &dir, QStringList &changed)
{
    QByteArray p = QFile::encodeName(dir);
    struct stat st;
    // lstat sees a symbolic link as the link, which then falls to the refusal below even when it
    // points to a directory.
    if (lstat(p.constData(), &st) != 0) {
        // Parents first, by recursion: with only /usr/local there, /usr/local/libexec/zelvo makes
        // libexec and then zelvo. The comparison ends the recursion at "/", which is its own
        // parent.
        QString parent = QFileInfo(dir).path();
        if (parent != dir && !EnsureDirectory(parent, changed))
            return false;
        if (mkdir(p.constData(), 0755) != 0 && errno != EEXIST) {
            Log("NuvekHelper install can't create %s: %s", p.constData(), strerror(errno));
            return false;
        }
        // The umask cuts the mode given to mkdir: under umask 077 the directory would stay 0700
        // and nobody but root could reach what is in it.
        if (chown(p.constData(), 0, 0) != 0 || chmod(p.constData(), 0755) != 0) {
            Log("NuvekHelper install can't set up %s: %s", p.constData(), strerror(errno));
            return false;
        }
        changed << dir;
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        Log("NuvekHelper install: %s is not a directory", p.constData());
        return false;
    }
    // A directory that was there before keeps its owner and mode; SecureDirectory is the one that
    // corrects them.
    return true;
}

// The directories the installation owns must not be writable by anyone but root.
bool SecureDirectory(const QString &dir, QStringList &changed)
{
    if (!EnsureDirectory(dir, changed))
        return false;
    QByteArray p = QFile::encodeName(dir);
    struct stat st;
    if (lstat(p.constData(), &st) != 0)
        return false;
    // The mask takes in the set-ID and sticky bits, so 02755 counts as different and is set back
    // to 0755.
    if (st.st_uid == 0 && st.st_gid == 0 && (st.st_mode & 07777) == 0755)
        return true;
    if (chown(p.constData(), 0, 0) != 0 || chmod(p.constData(), 0755) != 0) {
        Log("NuvekHelper install can't set up %s: %s", p.constData(), strerror(errno));
        return false;
    }
    changed << dir;
    return true;
}

// ok tells a missing or unreadable file from an empty one, since both give empty bytes.
QByteArray ReadAll(const QString &path, bool &ok)
{
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    return ok ? f.readAll() : QByteArray();
}

// Writes the file through a temporary one beside it, unless it already has this content, root as owner and mode.
bool PutFile(const QString &path, const QByteArray &content, mode_t mode, QStringList &changed)
{
    if (!EnsureDirectory(QFileInfo(path).path(), changed))
        return false;
    QByteArray p = QFile::encodeName(path);
    struct stat st;
    // The cheap tests come first and the content is read last. A link or a file of another owner
    // fails here and is replaced below, even if its content matches.
    if (lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_gid == 0
        && (st.st_mode & 07777) == mode && st.st_size == content.size()) {
        bool ok = false;
        // The left side runs first and sets ok. An unreadable file gives empty bytes, which would
        // pass for an empty content without the second test.
        if (ReadAll(path, ok) == content && ok)
            return true;
    }
    QByteArray temp = p + ".new";
    // A leftover of an interrupted run would make O_EXCL fail, so it goes first. O_EXCL then
    // guarantees that the file written is one this call created, readable by its owner alone until
    // it is complete.
    unlink(temp.constData());
    int fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log("NuvekHelper install can't write %s: %s", temp.constData(), strerror(errno));
        return false;
    }
    const char *data = content.constData();
    qsizetype left = content.size();
    bool ok = true;
    while (left > 0 && ok) {
        // write may take less than it was given, so data and left move by what it took. An
        // interrupted call is repeated; a result of 0 ends the loop as a failure instead of
        // spinning.
        ssize_t n = write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= n;
        }
    }
    // Owner, mode and data are settled before the name changes, so the path holds either the old
    // file or the complete new one. fsync keeps that true across a crash, where the rename could
    // reach the disk ahead of the data.
    ok = ok && fchown(fd, 0, 0) == 0 && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // close stands on the left of && so that it runs after an earlier failure too; its own error
    // counts as well.
    ok = close(fd) == 0 && ok;
    // A rename replaces even a program that is running, where opening it for writing would fail
    // with ETXTBSY; the old process keeps its old inode.
    if (!ok || rename(temp.constData(), p.constData()) != 0) {
        Log("NuvekHelper install can't write %s: %s", p.constData(), strerror(errno));
        unlink(temp.constData());
        return false;
    }
    changed << path;
    return true;
}

// Makes a link whose text is target, taken literally: under a prefix it still names
// /etc/systemd/system, which is right once the prefix has become the root.
bool PutLink(const QString &path, const QString &target, QStringList &changed)
{
    if (!EnsureDirectory(QFileInfo(path).path(), changed))
        return false;
    QByteArray p = QFile::encodeName(path);
    QByteArray t = QFile::encodeName(target);
    char buffer[4096];
    // readlink writes no terminating zero, so the length comes from n. -1 means that nothing or
    // something other than a link is there, and it is replaced.
    ssize_t n = readlink(p.constData(), buffer, sizeof buffer);
    if (n >= 0 && QByteArray(buffer, static_cast<int>(n)) == t)
        return true;
    // symlink doesn't overwrite. The result of unlink isn't needed: if the old entry is still
    // there, symlink fails and reports it.
    unlink(p.constData());
    if (symlink(t.constData(), p.constData()) != 0) {
        Log("NuvekHelper install can't link %s: %s", p.constData(), strerror(errno));
        return false;
    }
    // The link is root's already when root made it; an installation under a prefix by another user keeps
    // its own, which is worth a line but not a failure.
    if (lchown(p.constData(), 0, 0) != 0)
        Log("NuvekHelper install can't give %s to root: %s", p.constData(), strerror(errno));
    changed << path;
    return true;
}

}

// Keeps the existing text and appends the directives it lacks, so lines and comments made by hand
// survive and a repeated installation changes nothing. Directives are not taken out: one that a
// later call no longer asks for keeps its line.
QByteArray HelperScopeText(const QByteArray &existing, const HelperInstallOptions &options)
{
    QByteArray text = existing;
    if (text.isEmpty()) {
        text = "# Scope of the helper daemon NuvekHelper. It acts only on and below the roots listed here, for the\n"
               "# processes of the client programs listed here, and hands paths only to the groups listed here.\n"
               "# Only root, existing members and the accounts that member lines name (a user, or @GROUP for the\n"
               "# members of a group) may join a group: add one with NuvekHelper --install --member USER.\n"
               "# This file must stay owned by root and writable only by root, or the daemon refuses every request.\n"
               "#   root ABSOLUTE-DIRECTORY | client ABSOLUTE-PROGRAM-PATH | group NAME | member USER | member @GROUP\n";
    }
    // Lines are reduced as HelperScope::parse reduces them, so "root   /srv/media  # films" counts
    // as "root /srv/media" and isn't added twice. A directive that is commented out counts as
    // absent.
    QList<QByteArray> present;
    for (QByteArray line : existing.split('\n')) {
        int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        present << line.simplified();
    }
    // The fixed root and the fixed clients are wanted whatever the options say; the options come
    // on top.
    QStringList roots = options.roots;
    roots.prepend(QStringLiteral("/var/lib/Zelvo"));
    QStringList clients = {QStringLiteral("/usr/local/bin/zelvo-updater"), QStringLiteral("/usr/local/bin/zelvo-update"),
                           QString::fromLatin1(kInstalledHelperProgram)};
    clients += options.clients;
    // cleanPath turns "/srv/media/" into "/srv/media", so that two spellings of one directory give
    // one line.
    QList<QByteArray> wanted;
    for (const QString &r : roots)
        wanted << "root " + QDir::cleanPath(r).toUtf8();
    for (const QString &c : clients)
        wanted << "client " + QDir::cleanPath(c).toUtf8();
    wanted << "group " + options.group.toUtf8();
    for (const QString &m : options.members)
        wanted << "member " + m.toUtf8();
    // Without this, a file that lacks its last line feed would get the first new directive glued
    // to its last line.
    if (!text.endsWith('\n'))
        text += '\n';
    for (const QByteArray &line : wanted)
        if (!present.contains(line)) {
            // The line joins present at once, so an option that repeats a default is written a
            // single time.
            text += line + '\n';
            present << line;
        }
    return text;
}

// Both places are filled in one arg() call, so a "%2" inside the label isn't expanded in its turn.
// pkexec picks the action by the exec.path annotation, which ties it to the installed path; a copy
// of the program elsewhere doesn't match it.
QString HelperPolicyText(const QString &label)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
               "<policyconfig>\n"
               "  <vendor>Zelvo Media Updater</vendor>\n"
               "  <action id=\"%1.install\">\n"
               "    <description>Install the Zelvo Media Updater helper</description>\n"
               "    <message>Authentication is required to install the helper that shares the media library with its group.</message>\n"
               "    <defaults>\n"
               "      <allow_any>auth_admin</allow_any>\n"
               "      <allow_inactive>auth_admin</allow_inactive>\n"
               "      <allow_active>auth_admin</allow_active>\n"
               "    </defaults>\n"
               "    <annotate key=\"org.freedesktop.policykit.exec.path\">%2</annotate>\n"
               "  </action>\n"
               "</policyconfig>\n")
        .arg(label, QString::fromLatin1(kInstalledHelperProgram));
}

// The units are packaging/systemd/zelvo-helper.{socket,service}.in, carried as texts (HelperUnits.h).
QString HelperSocketUnitText(const QString &socketPath)
{
    return QString::fromUtf8(kHelperSocketUnitTemplate).replace(QStringLiteral("@SOCKET_PATH@"), socketPath);
}

QString HelperServiceUnitText(const QString &program)
{
    // Root with only the capabilities the file and group operations need; everything else closed.
    return QString::fromUtf8(kHelperServiceUnitTemplate).replace(QStringLiteral("@HELPER_PROGRAM@"), program);
}

bool InstallHelper(const HelperInstallOptions &options, QStringList &changed)
{
    // The restart below depends on whether this list holds the socket unit; an entry from an
    // earlier call would cause one for nothing.
    changed.clear();
    const QString prefix = options.prefix.isEmpty() ? QStringLiteral("/") : options.prefix;
    const DeploymentSettings &s = Deployment();
    const QString label = options.label.isEmpty() ? s.helperLabel : options.label;
    const QString socketPath = options.socketPath.isEmpty() ? s.helperSocketPath() : options.socketPath;
    const bool live = LiveSystem(prefix);

    Log("NuvekHelper removing older version");
    // Stopped before the program is replaced, so that no process of the old one goes on serving.
    // The socket unit isn't stopped here.
    if (live)
        Systemctl({QStringLiteral("stop"), QString::fromLatin1(kHelperServiceUnit)});

    // /proc/self/exe opens the running executable even when its file has been renamed or deleted
    // since.
    QString source = options.program.isEmpty() ? QStringLiteral("/proc/self/exe") : options.program;
    bool readOk = false;
    QByteArray program = ReadAll(source, readOk);
    if (!readOk || program.isEmpty()) {
        Log("NuvekHelper install can't read %s", qUtf8Printable(source));
        return false;
    }
    const QString programPath = Under(prefix, kInstalledHelperProgram);
    const QString unitDir = Under(prefix, kHelperUnitDir);
    const QString socketUnit = unitDir + QLatin1Char('/') + QLatin1String(kHelperSocketUnit);
    const QString scopeFile = Under(prefix, kHelperScopeFile);
    // The order counts: the program's directory is secured before the program goes in, and the
    // link follows the unit it names. That link is what "systemctl enable" would make, so it also
    // works under a prefix where no systemd runs. The first failure ends the chain; what was
    // written by then stays and is in changed.
    bool ok = SecureDirectory(QFileInfo(programPath).path(), changed)
              && PutFile(programPath, program, 0755, changed)
              && PutFile(socketUnit, HelperSocketUnitText(socketPath).toUtf8(), 0644, changed)
              && PutFile(unitDir + QLatin1Char('/') + QLatin1String(kHelperServiceUnit), HelperServiceUnitText().toUtf8(),
                         0644, changed)
              && PutLink(unitDir + QStringLiteral("/sockets.target.wants/") + QLatin1String(kHelperSocketUnit),
                         QLatin1String(kHelperUnitDir) + QLatin1Char('/') + QLatin1String(kHelperSocketUnit), changed)
              && SecureDirectory(QFileInfo(scopeFile).path(), changed);
    if (ok) {
        // The old scope file is read before it is written, so that its lines carry over; without
        // one, the text starts with the default header.
        bool exists = false;
        QByteArray existing = ReadAll(scopeFile, exists);
        ok = PutFile(scopeFile, HelperScopeText(exists ? existing : QByteArray(), options), 0644, changed)
             && PutFile(Under(prefix, kHelperPolicyDir) + QLatin1Char('/') + label + QStringLiteral(".policy"),
                        HelperPolicyText(label).toUtf8(), 0644, changed);
    }
    if (!ok)
        return false;
    if (live) {
        // systemd works with the units it has read until it is told to reload. A changed socket
        // unit needs the restart to listen on a new path; the start after it does nothing when the
        // socket already listens.
        Systemctl({QStringLiteral("daemon-reload")});
        if (changed.contains(socketUnit))
            Systemctl({QStringLiteral("restart"), QString::fromLatin1(kHelperSocketUnit)});
        Systemctl({QStringLiteral("start"), QString::fromLatin1(kHelperSocketUnit)});
    }
    return true;
}

// Stops and disables the units while their files are still there for systemctl to read, then
// deletes the files and lets systemd forget them. Directories stay.
bool RemoveHelper(const QString &prefix)
{
    Log("NuvekHelper removing older version");
    const bool live = LiveSystem(prefix);
    if (live)
        Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), QString::fromLatin1(kHelperSocketUnit),
                   QString::fromLatin1(kHelperServiceUnit)});
    const QString unitDir = Under(prefix, kHelperUnitDir);
    const QString label = Deployment().helperLabel;
    const QString files[] = {unitDir + QStringLiteral("/sockets.target.wants/") + QLatin1String(kHelperSocketUnit),
                             unitDir + QLatin1Char('/') + QLatin1String(kHelperSocketUnit),
                             unitDir + QLatin1Char('/') + QLatin1String(kHelperServiceUnit),
                             Under(prefix, kHelperPolicyDir) + QLatin1Char('/') + label + QStringLiteral(".policy"),
                             Under(prefix, kInstalledHelperProgram)};
    bool ok = true;
    int removed = 0;
    // A file that is already gone is no failure, so a second removal succeeds. Another error is
    // logged and the loop goes on, so that one stuck file doesn't keep the rest installed.
    for (const QString &f : files) {
        QByteArray p = QFile::encodeName(f);
        if (unlink(p.constData()) == 0)
            ++removed;
        else if (errno != ENOENT) {
            Log("NuvekHelper can't remove %s: %s", p.constData(), strerror(errno));
            ok = false;
        }
    }
    if (removed == 0)
        Log("NuvekHelper no helper installed under %s", qUtf8Printable(prefix));
    if (live)
        Systemctl({QStringLiteral("daemon-reload")});
    return ok;
}
