// zelvo-distserver: a small reference distribution server for tests, the demo and small deployments.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "DistServer.h"
#include "Log.h"
#include "NamedFile.h"
#include "ProgramOptions.h"

namespace {
// The handler writes to end 1 and the notifier in main reads end 0. Both stay -1 until main
// creates the pair, and the handlers are installed only after that, so OnSignal never sees -1.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where logging, allocating or calling Qt could deadlock. It therefore
// only calls write(), which is async-signal-safe, and leaves the real work to the notifier's
// lambda in the event loop.
void OnSignal(int signal)
{
    // One byte is enough for the signal number: SIGHUP is 1, SIGINT 2, SIGTERM 15.
    const char byte = char(signal);
    ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
    (void)ignored;
}

// Returns the exit status so that main can write "return Usage(...)". Status 2 means a command
// line or log file that cannot be used, 1 a failure to start or to write the help or version text,
// 0 a normal end.
int Usage(QCommandLineParser &parser, const QString &problem)
{
    std::fprintf(stderr, "zelvo-distserver: %s\n\n%s", qUtf8Printable(problem), qUtf8Printable(parser.helpText()));
    return 2;
}
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo-distserver"));
    LogOpen("zelvo-distserver", 5 /* LOG_NOTICE */);
    // The log is standard error unless --log names a file; either way its lines are stamped.
    LogSetSyslog(false);
    // Until --log has been handled further down, standard error is the place for log lines; that
    // step may switch the mirror off again.
    LogSetMirror(true);
    LogSetStamped(true);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference distribution server of Zelvo Media Updater."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QStringLiteral("Show the version."));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("With --log, write the log to standard error as well."));
    const QCommandLineOption mediaURL(QStringLiteral("media-url"), QStringLiteral("Base URL of the media server (ends with /)."),
                                      QStringLiteral("URL"));
    const QCommandLineOption mediaName(QStringLiteral("media-name"), QStringLiteral("Name of the media server."),
                                       QStringLiteral("NAME"), QStringLiteral("Zelvo Media Server"));
    const QCommandLineOption library(QStringLiteral("library"),
                                     QStringLiteral("The media server's tree, whose databases the clients' digests are compared with."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption registry(QStringLiteral("registry"),
                                      QStringLiteral("Registry file: one line per uuid with the words approved, enabled, held."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption approveAll(QStringLiteral("approve-all"), QStringLiteral("Approve and enable every installation."));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("UDP port (0: any free port)."), QStringLiteral("N"),
                                  QStringLiteral("12422"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("IPv4 address to listen on."),
                                  QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption logFile(QStringLiteral("log"),
                                     QStringLiteral("Append the log to FILE instead of standard error; SIGHUP reopens it."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption metrics(QStringLiteral("metrics"),
                                     QStringLiteral("Keep the counts for monitoring in FILE, in the node exporter's textfile "
                                                    "format (a name ending in .prom), replaced at most once a second."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption debug(QStringLiteral("debug"),
                                   QStringLiteral("Log every datagram received and sent whole, besides the line per request."));
    const QCommandLineOption sourceRate(
        QStringLiteral("source-rate"),
        QStringLiteral("Datagrams a minute taken from one address and port, 20 at once; more are dropped unanswered "
                       "(0: no limit)."),
        QStringLiteral("N"), QString::number(DistServerOptions::kDefaultSourceRate));
    const QCommandLineOption addressRate(
        QStringLiteral("address-rate"),
        QStringLiteral("Datagrams a minute taken from one address over all its ports, a third of that at once; more "
                       "are dropped unanswered (0: no limit)."),
        QStringLiteral("N"), QString::number(DistServerOptions::kDefaultAddressRate));
    const QCommandLineOption trust(
        QStringLiteral("trust"),
        QStringLiteral("An IPv4 address that speaks for many installations (the balancer in front): no limit per source "
                       "applies to it. May be given more than once."),
        QStringLiteral("ADDRESS"));
    parser.addOptions({help, version, verbose, mediaURL, mediaName, library, registry, approveAll, port, bind, logFile,
                       debug, sourceRate, addressRate, trust, metrics});
    // Help and version are answered from the raw arguments before anything is parsed or checked,
    // so --help works without --media-url and the other required options.
    switch (FindStandardRequest(QCoreApplication::arguments())) {
    case StandardRequest::Help:
        return WriteToStandardOutput("zelvo-distserver", parser.helpText()) ? 0 : 1;
    case StandardRequest::Version:
        return WriteToStandardOutput("zelvo-distserver", VersionText(QStringLiteral("zelvo-distserver"))) ? 0 : 1;
    case StandardRequest::None:
        break;
    }
    // parse() reports a mistake and returns, where process() would end the program itself with its
    // own message and status.
    if (!parser.parse(QCoreApplication::arguments()))
        return Usage(parser, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Usage(parser, QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    DistServerOptions options;
    options.mediaURL = parser.value(mediaURL);
    options.mediaName = parser.value(mediaName);
    options.libraryDir = parser.value(library);
    options.registryFile = parser.value(registry);
    options.approveAll = parser.isSet(approveAll);
    if (options.mediaURL.isEmpty())
        return Usage(parser, QStringLiteral("--media-url is required"));
    if (options.libraryDir.isEmpty())
        return Usage(parser, QStringLiteral("--library is required"));
    if (!QFileInfo(options.libraryDir).isDir())
        return Usage(parser, QStringLiteral("--library %1 is not a directory").arg(options.libraryDir));
    // Made absolute once it is known to be a directory, so that the path no longer depends on the
    // working directory: "media" given in /srv becomes /srv/media.
    options.libraryDir = QDir(options.libraryDir).absolutePath();
    // Both sides are booleans, and they are equal exactly when both options or neither were given.
    // With neither, false == false is refused; with --approve-all alone, true == false goes on. An
    // empty --registry value counts as not given.
    if (options.approveAll == !options.registryFile.isEmpty())
        return Usage(parser, QStringLiteral("give exactly one of --registry FILE and --approve-all"));
    bool ok = false;
    // Text such as "abc" or "-1" clears ok, while 70000 parses and is caught by the range check.
    // After both tests the cast to 16 bits cannot lose anything.
    const uint portValue = parser.value(port).toUInt(&ok);
    if (!ok || portValue > 65535)
        return Usage(parser, QStringLiteral("--port %1 is not a port number").arg(parser.value(port)));
    options.port = static_cast<uint16_t>(portValue);
    QHostAddress address;
    // setAddress() takes only literal addresses, so a host name is refused. "::1" does parse,
    // hence the second test: the options hold an address as a 32-bit number, which has room for
    // IPv4 only.
    if (!address.setAddress(parser.value(bind)) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return Usage(parser, QStringLiteral("--bind %1 is not an IPv4 address").arg(parser.value(bind)));
    options.bindAddress = address.toIPv4Address();
    // toUInt() sets ok afresh on each call, so the result for the port does not carry over. 0
    // passes the check, as it stands for no limit.
    const uint rate = parser.value(sourceRate).toUInt(&ok);
    if (!ok || rate > 1000000)
        return Usage(parser, QStringLiteral("--source-rate %1 is not a number of datagrams a minute from 0 to 1000000")
                                 .arg(parser.value(sourceRate)));
    options.sourceRate = rate;
    const uint perAddress = parser.value(addressRate).toUInt(&ok);
    if (!ok || perAddress > 100000000)
        return Usage(parser, QStringLiteral("--address-rate %1 is not a number of datagrams a minute from 0 to 100000000")
                                 .arg(parser.value(addressRate)));
    options.addressRate = perAddress;
    options.debug = parser.isSet(debug);
    // One bad address ends the start, instead of being skipped. Without --trust the loop does not
    // run and the list stays empty.
    for (const QString &value : parser.values(trust)) {
        QHostAddress trusted;
        if (!trusted.setAddress(value) || trusted.protocol() != QAbstractSocket::IPv4Protocol)
            return Usage(parser, QStringLiteral("--trust %1 is not an IPv4 address").arg(value));
        options.trusted.append(trusted.toIPv4Address());
    }
    options.metricsFile = parser.value(metrics);
    // The file need not exist yet; only its name is checked, and that it is not a directory.
    // "zelvo.prom" passes, "zelvo.txt" does not.
    if (!options.metricsFile.isEmpty()
        && (!options.metricsFile.endsWith(QLatin1String(".prom")) || QFileInfo(options.metricsFile).isDir()))
        return Usage(parser, QStringLiteral("--metrics %1: the node exporter reads only files whose name ends in .prom")
                                 .arg(options.metricsFile));

    // Kept until the program ends, because the SIGHUP branch below uses it. It is empty without
    // --log, which tells that branch there is no file to reopen.
    const std::string logPath = QFile::encodeName(parser.value(logFile)).toStdString();
    if (parser.isSet(logFile)) {
        // Never through a link at the name nor onto a FIFO or another account's file (see NamedFile.h). Every
        // module's lines go there, and to standard error as well with --verbose.
        std::string problem;
        // Done only after every option has passed its checks, so a mistaken command line leaves
        // the log file untouched.
        if (!LogUseOwnFile(logPath, &problem)) {
            std::fprintf(stderr, "zelvo-distserver: cannot open log file %s: %s\n", qUtf8Printable(parser.value(logFile)),
                         problem.c_str());
            return 2;
        }
        LogSetMirror(parser.isSet(verbose));
    }

    // SIGTERM and SIGINT end the event loop through a pipe, so the server stops between requests; SIGHUP
    // reopens the log file there, after logrotate has moved it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        std::perror("zelvo-distserver: socketpair");
        return 1;
    }
    // The handlers go in after the socket pair exists, since OnSignal writes to it. SA_RESTART
    // lets system calls that a signal interrupts carry on where possible, instead of failing with
    // EINTR.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Writing to a pipe whose reader has gone, such as a piped standard error, then fails with
    // EPIPE instead of killing the server.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared before the notifier, whose lambda refers to it, so it is destroyed after the
    // notifier.
    DistServer server(options);
    if (!server.start())
        return 1;
    int stopSignal = 0;
    // A signal that arrives during start() is not lost: its byte waits in the socket, and the
    // notifier reports it once the event loop runs.
    QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        // Takes one byte per activation. If more are waiting, the notifier fires again, so SIGHUP
        // followed by SIGTERM first reopens the log and then stops the server.
        if (::read(gSignalPipe[0], &byte, 1) != 1)
            return;
        if (static_cast<unsigned char>(byte) == SIGHUP) {
            // A path that cannot be opened as the server's own file leaves the old file in use.
            if (logPath.empty())
                return;
            std::string problem;
            if (!LogReopenOwnFile(&problem)) {
                server.logLine("cannot reopen log file %s: %s; writing on to the file open", logPath.c_str(),
                               problem.c_str());
                return;
            }
            server.logLine("log reopened (signal %d)", SIGHUP);
            return;
        }
        // Every signal but SIGHUP ends up here. The number is kept for the last log line, and
        // quit() makes exec() below return 0.
        stopSignal = static_cast<unsigned char>(byte);
        QCoreApplication::quit();
    });
    const int status = QCoreApplication::exec();
    if (status != 0)
        return status;
    // The loop has ended, so no request is being handled any more and the counts written next are
    // final. A failed start or a nonzero status returns earlier and skips both calls.
    server.logLine("stopped (signal %d)", stopSignal);
    server.writeMetrics();
    return 0;
}
