// NuvekHelper: the root daemon that creates the library's files for the shared group, its client
// command for administrators, and its installation.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include "DeploymentSettings.h"
#include "NuvekHelperConnection.h"
#include "HelperDaemon.h"
#include "HelperInstall.h"
#include "Log.h"
#include "NuvekHelper.h"
#include "NuvekHelperMgr.h"
#include "Platform.h"
#include "ProgramOptions.h"

namespace {
// Printed on standard output for help and, after the problem text, on standard error by Usage. It
// is kept by hand, so an option or operation added to Parse or Call has to be added here too.
const char kUsage[] =
    "Usage:\n"
    "  NuvekHelper                                  serve the socket systemd hands over\n"
    "  NuvekHelper --socket PATH [--scope FILE]     serve PATH (scope file default /etc/zelvo/helper.conf)\n"
    "  NuvekHelper --call OPERATION [ARG] [--socket PATH] [--group NAME] [--user NAME] [--mode N]\n"
    "                                               ask the running daemon as the calling user; OPERATION is\n"
    "                                               version, createFile, createDirectory, permitAccessToPath,\n"
    "                                               octToDec (ARG a number) or setPrivileges (--mode N, ARG a path)\n"
    "  NuvekHelper --install [--prefix DIR] [--root DIR]... [--client PROGRAM]... [--group NAME]\n"
    "                        [--member USER|@GROUP]...\n"
    "                                               install the daemon, its units, scope file and polkit action;\n"
    "                                               the administrator who runs it (through pkexec or sudo) and\n"
    "                                               each --member may join the shared group\n"
    "  NuvekHelper --remove [--prefix DIR]          stop and remove the installed daemon and units\n"
    "Common options: --config FILE (deployment settings), -v/--verbose (log to standard error too),\n"
    "-h/--help, -V/--version\n";

// The initial values are what a mode runs with when an option is absent. An empty socket has two
// readings: serving then takes the socket from systemd, while Call uses the helper socket path of
// the deployment settings. arg starts null, and both Parse and Call test for null to see whether
// it was given.
struct Options
{
    QString socket, scope = QString::fromLatin1(kHelperScopeFile), call, arg, group = QStringLiteral("kandro-users"),
                    user, mode, prefix = QStringLiteral("/"), config;
    QStringList roots, clients, members;
    bool install = false, remove = false, help = false, verbose = false, groupGiven = false;
};

// Returns exit status 2 so that callers can write "return Usage(...)". main also uses 2 for
// settings that can't be loaded.
int Usage(const char *problem)
{
    std::fprintf(stderr, "NuvekHelper: %s\n%s", problem, kUsage);
    return 2;
}

bool Parse(int argc, char **argv, Options &o, QByteArray &problem)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    auto valued = [](const char *name) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    };
    const QCommandLineOption socket = valued("socket"), scope = valued("scope"), call = valued("call"),
                             group = valued("group"), user = valued("user"), mode = valued("mode"),
                             prefix = valued("prefix"), config = valued("config"), root = valued("root"),
                             client = valued("client"), member = valued("member");
    const QCommandLineOption install(QStringLiteral("install")), remove(QStringLiteral("remove")),
        help(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
        verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    QCommandLineParser parser;
    parser.addOptions({socket, scope, call, group, user, mode, prefix, config, root, client, member, install, remove,
                       help, verbose});
    if (!parser.parse(arguments)) {
        // An option the helper does not know, or a last option without its value.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.first();
            problem = QByteArray("unknown argument ") + (name.size() == 1 ? "-" : "--") + name.toLocal8Bit();
        } else {
            problem = arguments.last().toLocal8Bit() + " needs a value";
        }
        return false;
    }
    auto take = [&](const QCommandLineOption &option, QString &into) {
        if (parser.isSet(option))
            into = parser.value(option);
    };
    take(socket, o.socket);
    take(scope, o.scope);
    take(call, o.call);
    take(group, o.group);
    take(user, o.user);
    take(mode, o.mode);
    take(prefix, o.prefix);
    take(config, o.config);
    o.groupGiven = parser.isSet(group);
    o.roots = parser.values(root);
    o.clients = parser.values(client);
    o.members = parser.values(member);
    o.install = parser.isSet(install);
    o.remove = parser.isSet(remove);
    o.help = parser.isSet(help);
    o.verbose = parser.isSet(verbose);
    // One argument after the operation of --call, and none without it.
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && !o.call.isEmpty())
        o.arg = positional.first();
    const int allowed = o.call.isEmpty() ? 0 : 1;
    if (positional.size() > allowed) {
        problem = "unknown argument " + positional.at(allowed).toLocal8Bit();
        return false;
    }
    int modes = (o.install ? 1 : 0) + (o.remove ? 1 : 0) + (o.call.isEmpty() ? 0 : 1);
    if (modes > 1) {
        problem = "--call, --install and --remove exclude each other";
        return false;
    }
    return true;
}

// Sends one operation to the daemon and prints its answer. The exit status is 0 for success, 1 for
// an answer of "false" or "0", 2 for a wrong command line and 3 when no answer came. It reads the
// deployment settings, so main has to load them first.
int Call(const Options &o)
{
    const DeploymentSettings &s = Deployment();
    NuvekHelperConnection connection(o.socket.isEmpty() ? s.helperSocketPath() : o.socket,
                                     DeploymentSettings::toMillis(s.helperTimeout));
    // Without --user the operation is asked for the account running this command. The same name
    // goes to the membership alert below.
    const QString user = o.user.isEmpty() ? CurrentPosixUserName() : o.user;
    QString answer;
    if (o.call == QLatin1String("version")) {
        answer = QString::number(connection.version());
    } else if (o.call == QLatin1String("createFile") || o.call == QLatin1String("createDirectory")
               || o.call == QLatin1String("permitAccessToPath")) {
        if (o.arg.isNull())
            return Usage("the operation needs a path");
        // The path operations send the user and group along with the path; octToDec and
        // setPrivileges send neither.
        answer = connection.call({o.call, o.arg, user, o.group});
    } else if (o.call == QLatin1String("octToDec")) {
        if (o.arg.isNull())
            return Usage("octToDec needs a number");
        answer = connection.call({o.call, o.arg});
    } else if (o.call == QLatin1String("setPrivileges")) {
        if (o.arg.isNull() || o.mode.isEmpty())
            return Usage("setPrivileges needs --mode N and a path");
        answer = connection.call({o.call, o.mode, o.arg});
    } else {
        return Usage("unknown operation");
    }
    // Standard output says "false" here as well, so only status 3 tells a missing answer from a
    // refusal by the daemon, which ends with 1.
    if (!connection.answered()) {
        std::printf("false\n");
        return 3;
    }
    if (connection.lastCallRefusedMembership())
        ShowMembershipAlert(user, o.group);
    std::printf("%s\n", qUtf8Printable(answer));
    return answer == QLatin1String("false") || answer == QLatin1String("0") ? 1 : 0;
}

// Looks up the login name of a uid; the result is empty when the lookup fails or no such account
// exists.
QString AccountName(uid_t uid)
{
    struct passwd pw;
    struct passwd *result = nullptr;
    char buffer[16384];
    // getpwuid_r returns 0 with a null result when the uid is unknown, so both have to be tested.
    // The name points into the local buffer and must be copied into the QString before returning.
    if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &result) != 0 || !result)
        return QString();
    return QString::fromLocal8Bit(result->pw_name);
}

int Install(const Options &o)
{
    // Each value is parsed as a member directive and has to come back as that single, unchanged
    // entry. One that the parser splits, alters or drops is refused with status 2, before the root
    // check and before anything is installed.
    for (const QString &m : o.members) {
        // Exactly the directive the daemon reads back, nothing more.
        if (HelperScope::parse("member " + m.toUtf8(), QStringLiteral("--member")).members != QStringList{m})
            return Usage("--member needs a user name or @GROUP");
    }
    if (geteuid() != 0) {
        std::fprintf(stderr, "NuvekHelper: --install must run as root (through pkexec or sudo)\n");
        return 1;
    }
    HelperInstallOptions options;
    options.prefix = o.prefix;
    options.roots = o.roots;
    options.clients = o.clients;
    options.group = o.group;
    options.members = o.members;
    // The administrator who asked for the installation may join the group.
    for (const char *variable : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        // An unset or non-numeric variable leaves ok false. That, uid 0 or a uid without an
        // account leaves name empty, and the loop goes on: with PKEXEC_UID unset and
        // SUDO_UID=1000, the account with uid 1000 is used.
        const uint uid = qEnvironmentVariable(variable).toUInt(&ok);
        const QString name = ok && uid != 0 ? AccountName(static_cast<uid_t>(uid)) : QString();
        if (!name.isEmpty()) {
            // The first account found goes ahead of the --member entries, and the break keeps
            // SUDO_UID from adding a second one.
            options.members.prepend(name);
            break;
        }
    }
    QStringList changed;
    if (!InstallHelper(options, changed)) {
        std::fprintf(stderr, "NuvekHelper: the installation failed (see the log)\n");
        return 1;
    }
    for (const QString &c : changed)
        std::printf("installed %s\n", qUtf8Printable(c));
    // An empty list after a successful run still counts as success, so repeating an installation
    // that changes nothing ends with status 0.
    if (changed.isEmpty())
        std::printf("nothing to change\n");
    return 0;
}
}

int main(int argc, char **argv)
{
    // Help and version requests found here are answered before the arguments are parsed or the
    // settings loaded, so a bad configuration can't block them. A failed write gives status 1.
    switch (FindStandardRequest(argc, argv)) {
    case StandardRequest::Help:
        return WriteToStandardOutput("NuvekHelper", QString::fromUtf8(kUsage)) ? 0 : 1;
    case StandardRequest::Version:
        return WriteToStandardOutput("NuvekHelper", QStringLiteral("NuvekHelper " ZELVO_VERSION " (helper interface %1)\n")
                                                        .arg(NuvekHelper::kVersion))
                   ? 0
                   : 1;
    case StandardRequest::None:
        break;
    }
    Options o;
    QByteArray problem;
    if (!Parse(argc, argv, o, problem))
        return Usage(problem.constData());
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The log is opened, and mirrored if asked, before the settings are loaded so that their
    // warnings can reach it.
    LogOpen("NuvekHelper", LOG_NOTICE);
    if (o.verbose)
        LogSetMirror(true);
    QStringList warnings;
    QString error;
    // A settings error ends every mode below, including --install and --remove; warnings are only
    // reported.
    if (!LoadDeploymentSettings(o.config, &warnings, &error)) {
        std::fprintf(stderr, "NuvekHelper: %s\n", qUtf8Printable(error));
        return 2;
    }
    for (const QString &w : warnings) {
        // With --verbose the log already goes to standard error, so the direct print is skipped to
        // avoid showing the warning twice.
        Log("DeploymentSettings %s", qUtf8Printable(w));
        if (!o.verbose)
            std::fprintf(stderr, "NuvekHelper: %s\n", qUtf8Printable(w));
    }
    if (!o.call.isEmpty())
        return Call(o);
    if (o.install)
        return Install(o);
    if (o.remove) {
        if (geteuid() != 0) {
            std::fprintf(stderr, "NuvekHelper: --remove must run as root\n");
            return 1;
        }
        return RemoveHelper(o.prefix) ? 0 : 1;
    }
    // Both calls give -1 on failure, after which the message depends on which of the two ways was
    // taken.
    int fd = o.socket.isEmpty() ? SocketFromSystemd() : CreateHelperSocket(o.socket);
    if (fd < 0) {
        const char *text = o.socket.isEmpty()
                               ? "NuvekHelper no socket to serve: start it through zelvo-helper.socket or with --socket PATH"
                               : "NuvekHelper can't serve the socket";
        Log("%s", text);
        std::fprintf(stderr, "%s\n", text);
        return 1;
    }
    Log("NuvekHelper serving version %u", NuvekHelper::kVersion);
    int status = ServeHelperSocket(fd, o.scope);
    close(fd);
    // Only a socket created at a given path is removed from the file system; one handed over by
    // systemd has no path here and is left to systemd.
    if (!o.socket.isEmpty())
        unlink(QFile::encodeName(o.socket).constData());
    return status;
}
