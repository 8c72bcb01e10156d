/*
 * Builds a complete update environment on the loopback address and runs the updater in it: a
 * sample library, nginx, a publisher service and one or more distribution servers as child
 * processes. start() keeps a fixed order, because nginx's address goes into the distribution
 * servers' arguments and the ports the servers report go into the settings file. runUpdate()
 * writes that file again, runs the program under a time limit and parts its messages from its log
 * lines. It then waits for the distribution servers' logs to catch up, since the methods that read
 * a run back parse those logs and the library tree.
 */
#include "E2eWorld.h"

#include <pwd.h>
#include <QHash>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>
#include <QUrl>
#include <csignal>
#include <sys/prctl.h>

#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {
QString Program(const QString &relative) { return BinaryDir() + QLatin1Char('/') + relative; }

// Gives null when the program has not started within 10 seconds, so callers test the pointer
// before they wait for a port. A started server says nothing yet about listening; that is found
// out later from its port file or log.
std::unique_ptr<QProcess> StartServerProcess(const QString &program, const QStringList &arguments)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The servers end with the test process, also when it crashes.
    p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p->start(program, arguments);
    if (!p->waitForStarted(10000))
        return nullptr;
    return p;
}

// Takes a null pointer and leaves one behind, so stopping twice is harmless: a test may call
// stopServers() itself and the destructor calls it again.
void StopProcess(std::unique_ptr<QProcess> &p)
{
    if (!p)
        return;
    StopProgram(*p);
    p.reset();
}

QStringList ReadLines(const QString &path)
{
    QStringList lines;
    // Empty lines are dropped, among them the piece split() yields after the last newline:
    // "a\nb\n" gives a and b, not a third, empty line.
    for (const QByteArray &l : ReadFile(path).split('\n'))
        if (!l.isEmpty())
            lines << QString::fromUtf8(l);
    return lines;
}
}

E2eWorld::E2eWorld() : mLibrary(SampleLibrary::createDefault())
{
    // Short timings: nothing here waits through the real pauses.
    mSettings[QStringLiteral("timing/tick")] = QStringLiteral("0.01");
    mSettings[QStringLiteral("timing/retryPause")] = QStringLiteral("0.05");
    mSettings[QStringLiteral("timing/saveDelay")] = QStringLiteral("0.2");
    mSettings[QStringLiteral("timing/saveCap")] = QStringLiteral("1");
    mSettings[QStringLiteral("timing/progressPoll")] = QStringLiteral("0.02");
    mSettings[QStringLiteral("timing/resolveRetry")] = QStringLiteral("0.1");
    mSettings[QStringLiteral("helper/mode")] = QStringLiteral("inprocess");
    // The distribution server gets this address as the uuid of a check-in, so a registry line set
    // by a test has to begin with it.
    mSettings[QStringLiteral("identity/macAddress")] = QStringLiteral("02:00:00:00:00:01");
    mSettings[QStringLiteral("publisher/siteName")] = QStringLiteral("the fake publisher");
}

// The body runs before the members are destroyed, so the servers are stopped before QTemporaryDir
// removes the directory that holds their logs and port file.
E2eWorld::~E2eWorld() { stopServers(); }

void E2eWorld::stopServers()
{
    mBalancer.stop();
    // The entries become null but stay in the list, which is why stopDistInstance() and
    // settleDistServers() test each pointer.
    for (auto &d : mDists)
        StopProcess(d);
    StopProcess(mPublisher);
    mNginx.stop();
}

bool E2eWorld::publish(QString *error) { return mLibrary.write(mNginx.root(), publisherDir(), error); }

bool E2eWorld::start(QString *error)
{
    if (!mDir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return false;
    }
    if (!publish(error))
        return false;
    if (!mNginx.start()) {
        *error = QStringLiteral("nginx: ") + mNginx.error();
        return false;
    }
    if (!startPublisher(error))
        return false;
    // startDistServer() leaves the port of the latest server in mDistPort, so each one is
    // collected before the next start overwrites it.
    QList<quint16> ports;
    for (int i = 0; i < mDistCount; ++i) {
        if (!startDistServer(i, error))
            return false;
        ports << mDistPort;
    }
    if (mDistCount > 1) {
        if (!mBalancer.start(ports)) {
            *error = QStringLiteral("the UDP balancer: ") + mBalancer.error();
            return false;
        }
        // From here mDistPort is the balancer's port and no longer a server's, so the settings
        // file written next sends the installations to the balancer. With one server it stays that
        // server's own port.
        mDistPort = mBalancer.port();
    }
    return writeSettings(error);
}

QString E2eWorld::distLog(int instance) const
{
    // The first instance has no number, the others count from 2: instance 0 logs to
    // distserver.log, instance 1 to distserver-2.log.
    return root() + (instance == 0 ? QStringLiteral("/distserver.log") : QStringLiteral("/distserver-%1.log").arg(instance + 1));
}

// The process object stays in mDists after its end, and settleDistServers() passes over it by its
// state. A second call for the same instance gives false, because waitForFinished() does so for a
// process that has already ended.
bool E2eWorld::stopDistInstance(int instance)
{
    if (instance < 0 || instance >= int(mDists.size()) || !mDists[size_t(instance)])
        return false;
    QProcess &p = *mDists[size_t(instance)];
    p.terminate();
    const bool ended = p.waitForFinished(10000);
    // A process that the signal itself kills counts as CrashExit. True therefore means that the
    // server caught SIGTERM and left with status 0.
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool E2eWorld::startPublisher(QString *error)
{
    const QString portFile = root() + QStringLiteral("/publisher.port");
    // Port 0 lets the system choose a free port, so that test processes running side by side don't
    // collide. The service tells the chosen one through the port file.
    mPublisher = StartServerProcess(Program(QStringLiteral("tools/fakepublisher/zelvo-fakepublisher")),
                                    {QStringLiteral("--dir"), publisherDir(), QStringLiteral("--port"), QStringLiteral("0"),
                                     QStringLiteral("--port-file"), portFile, QStringLiteral("--log"),
                                     root() + QStringLiteral("/publisher.log")});
    // Waits for content and not for the file's existence, since a file can be seen after its
    // creation and before the number is in it.
    if (!mPublisher || !WaitUntil([&] { return QFileInfo(portFile).size() > 0; }, 10000)) {
        *error = QStringLiteral("the fake publisher service did not start");
        return false;
    }
    mPublisherPort = quint16(ReadFile(portFile).trimmed().toUInt());
    return mPublisherPort != 0;
}

// Has to be called for instances 0, 1, 2 in this order, because the number is also the index into
// mDists and mDistPorts. A failed start leaves an entry in mDists without a port, so the two lists
// can differ in length.
bool E2eWorld::startDistServer(int instance, QString *error)
{
    const QString log = distLog(instance);
    // A URL set by the test wins over the host: mMediaHost counts only while mMediaURL is empty.
    // In the same way the databases are judged against nginx's own tree unless the test named
    // another.
    QStringList args = {QStringLiteral("--media-url"), mMediaURL.isEmpty() ? mNginx.baseURL(mMediaHost) : mMediaURL,
                        QStringLiteral("--media-name"),
                        QStringLiteral("E2E media server"), QStringLiteral("--library"),
                        mDistLibrary.isEmpty() ? mNginx.root() : mDistLibrary, QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--log"), log,
                        // The tests read the datagrams whole. Every installation here, and the balancer, is
                        // at the loopback address, and runs follow each other faster than an installation's.
                        QStringLiteral("--debug"), QStringLiteral("--trust"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--metrics"), distMetricsFile(instance)};
    if (mRegistry.isEmpty()) {
        args << QStringLiteral("--approve-all");
    } else {
        // The instances share one registry file. Each start writes the same text to it again.
        const QString registry = root() + QStringLiteral("/registry");
        WriteFile(registry, mRegistry.toUtf8());
        args << QStringLiteral("--registry") << registry;
    }
    mDists.push_back(StartServerProcess(Program(QStringLiteral("src/distserver/zelvo-distserver")), args));
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch m;
    // The pointer is tested first, so a program that could not be started fails at once and not
    // after the 10 seconds. The match is kept outside the lambda because the port is taken from it
    // below.
    const bool up = mDists.back() && WaitUntil([&] {
        m = listening.match(QString::fromUtf8(ReadFile(log)));
        return m.hasMatch();
    }, 10000);
    if (!up) {
        *error = QStringLiteral("zelvo-distserver did not start: ") + QString::fromUtf8(ReadFile(log));
        return false;
    }
    mDistPort = quint16(m.captured(1).toUInt());
    mDistPorts.append(mDistPort);
    return true;
}

// Sends to each server's own port and not to mDistPort: behind the balancer a probe could reach
// another instance than the one whose log is read.
bool E2eWorld::settleDistServers()
{
    // The server reads its socket in order: once a probe of no JSON sent now is logged, everything the
    // run sent to it before is.
    for (int i = 0; i < int(mDists.size()) && i < mDistPorts.size(); ++i) {
        // Passes over servers that can't answer: null after stopServers(), not running after
        // stopDistInstance().
        if (!mDists[size_t(i)] || mDists[size_t(i)]->state() != QProcess::Running)
            continue;
        QUdpSocket probe;
        // The probe's text has six bytes, so any other result means that it was not sent whole.
        if (!probe.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0)
            || probe.writeDatagram("settle", QHostAddress(QStringLiteral("127.0.0.1")), mDistPorts[i]) != 6)
            return false;
        // The probe's own port is part of the line looked for, so that a probe sent from another
        // port by an earlier run doesn't pass for this one.
        const QByteArray logged = "from 127.0.0.1:" + QByteArray::number(probe.localPort()) + ": no JSON object";
        if (!WaitUntil([&] { return ReadFile(distLog(i)).contains(logged); }))
            return false;
    }
    return true;
}

bool E2eWorld::writeSettings(QString *error)
{
    // Starts from the test's settings, puts the values of the running servers over them, and then
    // lays the test's settings on top once more. A test that sets distribution/port thus keeps its
    // value, and one that doesn't gets mDistPort.
    QMap<QString, QString> s = mSettings;
    s[QStringLiteral("distribution/host")] = QStringLiteral("127.0.0.1");
    s[QStringLiteral("distribution/port")] = QString::number(mDistPort);
    s[QStringLiteral("mediaServer/user")] = QString::fromUtf8(mNginx.user());
    s[QStringLiteral("mediaServer/password")] = QString::fromUtf8(mNginx.password());
    s[QStringLiteral("publisher/baseURL")] = QStringLiteral("http://127.0.0.1:%1").arg(mPublisherPort);
    s[QStringLiteral("paths/supportDir")] = supportDir();
    // What a test set holds over the servers' own (a test may point the program elsewhere).
    for (auto it = mSettings.begin(); it != mSettings.end(); ++it)
        s[it.key()] = it.value();
    QMap<QString, QStringList> groups;
    // The part before the first slash is the group, the rest the key: timing/tick with the value
    // 0.01 becomes the line tick=0.01 under [timing].
    for (auto it = s.begin(); it != s.end(); ++it)
        groups[it.key().section(QLatin1Char('/'), 0, 0)] << it.key().section(QLatin1Char('/'), 1) + QLatin1Char('=') + it.value();
    QString text;
    for (auto it = groups.begin(); it != groups.end(); ++it)
        text += QLatin1Char('[') + it.key() + QStringLiteral("]\n") + it.value().join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (!WriteFile(root() + QStringLiteral("/zelvo.conf"), text.toUtf8())) {
        *error = QStringLiteral("can't write the settings file");
        return false;
    }
    return true;
}

// Needed for an installation's first run. Later runs find these choices in the saved configuration
// and can pass no arguments.
QStringList E2eWorld::firstRunArguments() const
{
    return {QStringLiteral("--base-dir"), baseDir(), QStringLiteral("--system-type"), QStringLiteral("KH"),
            QStringLiteral("--language"), QStringLiteral("ASL")};
}

// A run that could not be started comes back with finished false, exitCode -1 and the reason in
// err, so a test can print text() in each case.
UpdateRun E2eWorld::runUpdate(const QStringList &arguments, int timeoutMs,
                              const std::function<bool(const QString &, QProcess &)> &during)
{
    UpdateRun run;
    QString problem;
    // Written before each run, so that setSetting() and useInstallation() take effect between two
    // runs without a new start().
    if (!writeSettings(&problem)) {
        run.err = problem;
        return run;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With a file set, nothing arrives through the pipe and run.out stays empty; the test reads
    // the file itself.
    if (!mOutputFile.isEmpty())
        p.setStandardOutputFile(mOutputFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVO_LOG_DIR"), logDir());
    p.setProcessEnvironment(env);
    // The log file grows from run to run, so its size now marks where this run's lines will begin.
    // A file that doesn't exist yet has size 0.
    const qint64 logStart = QFileInfo(logFile()).size();
    const QStringList args = QStringList{QStringLiteral("--config"), root() + QStringLiteral("/zelvo.conf")} + arguments;
    if (mRunAs.isEmpty()) {
        p.start(Program(QStringLiteral("src/cli/zelvo-update")), args);
    } else {
        // setpriv gets the account's primary group by number. For a name the system doesn't know,
        // getpwnam() gives null and nogroup takes its place.
        const struct passwd *pw = getpwnam(mRunAs.toUtf8().constData());
        // The test's current directory may be one the other account can't enter; the root
        // directory is open to it.
        p.setWorkingDirectory(QStringLiteral("/"));
        p.start(QStringLiteral("/usr/bin/setpriv"),
                QStringList{QStringLiteral("--reuid=") + mRunAs,
                            QStringLiteral("--regid=") + (pw ? QString::number(pw->pw_gid) : QStringLiteral("nogroup")),
                            QStringLiteral("--init-groups"), QStringLiteral("--"), Program(QStringLiteral("src/cli/zelvo-update"))}
                    + args);
    }
    if (!p.waitForStarted(10000)) {
        run.err = QStringLiteral("zelvo-update did not start");
        return run;
    }
    QByteArray err;
    // Once during has returned false it isn't called again, but the wait goes on until the program
    // ends.
    bool watching = bool(during);
    run.finished = WaitUntil([&] {
        err += p.readAllStandardError();
        if (watching)
            watching = during(QString::fromUtf8(err), p);
        return p.state() == QProcess::NotRunning;
    }, timeoutMs);
    // A run over its time limit is killed and then waited for, so that no updater goes on writing
    // to the library while the test examines it.
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // Takes what the program wrote between the last poll and its end.
    err += p.readAllStandardError();
    // A program ended by a signal has no exit status of its own; -1 keeps it apart from the
    // statuses the tests expect.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    // The log's lines apart, so that a message the test looks for is the program's own and not a log line.
    static const QRegularExpression logLine(QStringLiteral("^zelvo-update\\[\\d+\\]: "));
    QStringList said, logged;
    for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n')))
        (logLine.match(line).hasMatch() ? logged : said) << line;
    run.err = said.join(QLatin1Char('\n'));
    run.logOnStandardError = logged.join(QLatin1Char('\n'));
    // What the log file took during this run (it starts anew when it was moved aside).
    QByteArray file = ReadFile(logFile());
    // With 5000 bytes before the run and 7000 after it, the last 2000 are this run's. A file of
    // 300 bytes is shorter than the mark, so it is a new one and is taken whole.
    file = file.size() >= logStart ? file.mid(logStart) : file;
    run.log = QString::fromUtf8(file) + run.logOnStandardError;
    // Done before returning, so that datagrams() read right after a run also holds the last ones
    // sent. A server that lags is noted in err and leaves the exit code alone.
    if (!settleDistServers())
        run.err += QStringLiteral("\n(the test: a distribution server did not log a probe in time)");
    return run;
}

QList<Datagram> E2eWorld::datagrams() const { return datagramsOf(0); }

QList<Datagram> E2eWorld::datagramsOf(int instance) const
{
    // Captures the type, the sender's address with port, and the JSON body. The probes of
    // settleDistServers() are logged without a body in braces, so they don't count as datagrams.
    static const QRegularExpression received(QStringLiteral("zelvo-distserver: (\\S+) from ([0-9.]+:\\d+): (\\{.*\\})\\s*$"));
    QList<Datagram> list;
    // A resend is the request again, the same bytes from the same port: it counts once.
    QHash<QString, QString> lastFrom;
    for (const QString &line : ReadLines(distLog(instance))) {
        QRegularExpressionMatch m = received.match(line);
        if (!m.hasMatch())
            continue;
        const QString text = m.captured(1) + QLatin1Char(' ') + m.captured(3);
        // One text is kept for each sender, the latest. From one port, A A B gives A and B, while
        // A B A gives all three. A new sender starts with an empty string, which can't equal a
        // text that has a space in it.
        QString &last = lastFrom[m.captured(2)];
        if (last == text)
            continue;
        last = text;
        Datagram d;
        d.type = m.captured(1);
        d.body = QJsonDocument::fromJson(m.captured(3).toUtf8()).object();
        list << d;
    }
    return list;
}

QStringList E2eWorld::Types(const QList<Datagram> &datagrams)
{
    QStringList types;
    for (const Datagram &d : datagrams)
        types << d.type;
    return types;
}

// Keeps one entry for each log line, so its size taken before a run can serve as the skip of
// servedPaths() after it.
QStringList E2eWorld::accessLog() const
{
    QStringList lines;
    for (const QString &l : mNginx.accessLog())
        lines << QUrl::fromPercentEncoding(l.toUtf8());
    return lines;
}

QStringList E2eWorld::servedPaths(int skip) const
{
    QStringList paths;
    const QStringList log = accessLog();
    for (int i = skip; i < log.size(); ++i) {
        const QStringList f = log[i].split(QLatin1Char(' '));
        // A decoded path may hold spaces, so the path is what lies between the second field and
        // the last: "200 GET /Songs/a b.mp4 user" gives "Songs/a b.mp4". Answers with another
        // status, 206 for a part of a file among them, are left out.
        if (f.size() >= 3 && f[0] == QLatin1String("200") && f[1] == QLatin1String("GET"))
            paths << log[i].section(QLatin1Char(' '), 2, -2).mid(1); // without the leading "/" and the user
    }
    return paths;
}

QStringList E2eWorld::publisherLog() const { return ReadLines(root() + QStringLiteral("/publisher.log")); }

QStringList E2eWorld::mediaFilesOnDisk() const
{
    QStringList files;
    for (const QString &dir : {mediaDir(), markerDir()}) {
        // Hidden files are listed too, so that a leftover partial file with a leading dot is
        // found.
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(baseDir()).relativeFilePath(it.next());
    }
    // The iterator promises no order; sorting makes the list the same for the same tree.
    files.sort();
    return files;
}

::testing::AssertionResult E2eWorld::libraryMatches(const SampleLibrary &library, const QSet<QString> &except) const
{
    // Differences are gathered and not returned at the first one, so that a failed test names them
    // together.
    QStringList problems;
    QStringList expected;
    for (const SampleFile &f : library.files()) {
        const QString media = mediaDir() + QLatin1Char('/') + f.relativePath();
        const QString marker = markerDir() + QLatin1Char('/') + f.markerRelativePath();
        // Filled before the exceptions are looked at, so an excepted file of the library may be on
        // disk or not: neither is a problem.
        expected << QDir(baseDir()).relativeFilePath(media) << QDir(baseDir()).relativeFilePath(marker);
        if (except.contains(f.relativePath()))
            continue;
        if (ReadFile(media) != f.content)
            problems << QStringLiteral("content of ") + f.relativePath();
        else if (QFileInfo(media).lastModified().toUTC() != f.modDate)
            problems << QStringLiteral("date of %1: %2 instead of %3")
                            .arg(f.relativePath(), QFileInfo(media).lastModified().toUTC().toString(Qt::ISODate),
                                 f.modDate.toString(Qt::ISODate));
        if (ReadFile(marker) != library.markerFileBytes(f))
            problems << QStringLiteral("marker file of ") + f.relativePath();
    }
    // These are compared with the files nginx serves at this moment, while Languages.xml is
    // compared with the library passed in. After a change to the library, publish() has to run
    // before the two can agree.
    for (const QString &name : {QStringLiteral("Publications.xml"), QStringLiteral("Bible.xml"), QStringLiteral("Lookup.xml")})
        if (ReadFile(databasesDir() + QLatin1Char('/') + name)
            != ReadFile(mNginx.root() + QLatin1Char('/') + library.serverDatabasesDir() + QLatin1Char('/') + name))
            problems << name;
    if (ReadFile(baseDir() + QStringLiteral("/KH/Languages.xml")) != library.languagesXML())
        problems << QStringLiteral("Languages.xml");
    // Nothing else in the media and marker trees (except files the test keeps out of the comparison).
    for (const QString &onDisk : mediaFilesOnDisk()) {
        if (expected.contains(onDisk))
            continue;
        bool excepted = false;
        // The exceptions are paths below the media directory, the listed files are relative to the
        // base directory. Hence the comparison of endings: KH/ASL/Media/Songs/x.mp4 ends with
        // Songs/x.mp4.
        for (const QString &e : except)
            excepted = excepted || onDisk.endsWith(e);
        if (!excepted)
            problems << QStringLiteral("unexpected ") + onDisk;
    }
    if (problems.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problems.join(QStringLiteral("; ")).toStdString();
}
