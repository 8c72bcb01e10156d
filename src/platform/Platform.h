// Small services of the Linux platform: the support directory, volumes, identity.
#pragma once

#include <QString>
#include <QStringList>

// The support directory: the configured one as it stands, else systemBase joined with "Zelvo" when that
// is usable, else the temporary directory joined with "Zelvo". systemBase empty means the lookup found nothing.
QString SupportDirectoryFor(const QString &configured, const QString &systemBase, bool helperCreatesIt);
// The rule above with this machine's values (/var/lib, the deployment settings, the helper mode).
QString SupportDirectory();

// The volume prefix that path lies below ("/Volumes/", "/media/", ...), or a null string.
QString VolumePrefixOf(const QString &path, const QStringList &prefixes);
// The root of the external volume that path lies on ("/media/Name", "/run/media/user/Name"); a null
// string when path is below no prefix, an empty one when it names no whole volume.
QString VolumeRootOf(const QString &path, const QStringList &prefixes);
// Whether path lies on an external volume that is not available: its volume root is missing or,
// for the Linux prefixes, not a mount point.
bool VolumeUnavailable(const QString &path, const QStringList &prefixes);

// Why path cannot hold a library, or empty when it can: it must be a directory, or not exist yet below a
// directory in which one can be made; not a file, not on a read-only file system nor on one of the
// kernel's pseudo file systems (/proc, /sys, ...). Nothing is created to find out.
QString BaseDirectoryProblem(const QString &path);

// A run that only looks (zelvo-update --check-only): nothing is created or written, neither the support
// directory, the scratch directory, the settings files nor the database set.
void SetReadOnlyRun(bool readOnly);
bool ReadOnlyRun();

// POSIX name of the user running the process.
QString CurrentPosixUserName();
