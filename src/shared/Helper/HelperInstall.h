// Installation of the helper daemon: the program, its systemd socket and service units, the scope file
// and a polkit action, under a prefix ("/" on a real system, a temporary root in tests).
#pragma once

#include <QString>
#include <QStringList>

inline constexpr const char *kInstalledHelperProgram = "/usr/local/libexec/zelvo/NuvekHelper";
inline constexpr const char *kHelperSocketUnit = "zelvo-helper.socket";
inline constexpr const char *kHelperServiceUnit = "zelvo-helper.service";
inline constexpr const char *kHelperUnitDir = "/etc/systemd/system";
inline constexpr const char *kHelperScopeFile = "/etc/zelvo/helper.conf";
inline constexpr const char *kHelperPolicyDir = "/usr/share/polkit-1/actions";

struct HelperInstallOptions
{
    QString prefix = QStringLiteral("/");
    // The program to install; empty: this process's own executable.
    QString program;
    // Library roots and client programs the scope file must list (added to an existing file).
    QStringList roots;
    QStringList clients;
    QString group = QStringLiteral("kandro-users");
    // Who may join the group: user names and "@GROUP" (added to an existing file).
    QStringList members;
    QString label;        // empty: the deployment's helper label
    QString socketPath;   // empty: the deployment's helper socket
};

// Lays out every file; files that already have the right content, owner and mode are left untouched.
// changed receives the paths it wrote. On a live system it enables and starts the socket.
bool InstallHelper(const HelperInstallOptions &options, QStringList &changed);

// Stops the daemon and removes its program, units and polkit action (the scope file stays).
bool RemoveHelper(const QString &prefix);

// The unit texts, for the installation and for packages that install the program elsewhere.
QString HelperSocketUnitText(const QString &socketPath);
QString HelperServiceUnitText(const QString &program = QString::fromLatin1(kInstalledHelperProgram));
// The scope file: existing with the directives of options added; and the polkit action of the label.
// The Debian package installs the same texts with its own paths.
QByteArray HelperScopeText(const QByteArray &existing, const HelperInstallOptions &options);
QString HelperPolicyText(const QString &label);
