// zelvo-update: the update from a terminal, cron or a systemd timer.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "App.h"
#include "CliOptions.h"
#include "DeploymentSettings.h"
#include "LastUpdateRep.h"
#include "Log.h"
#include "MetricsFile.h"
#include "Platform.h"
#include "Preferences.h"
#include "ProgramOptions.h"
#include "SignalWatcher.h"
#include "SystemConfig.h"
#include "TerminalProgress.h"
#include "Translations.h"
#include "UpdateMetrics.h"
#include "UpdateRunner.h"

namespace {
// Applies the options that change the system configuration, and saves it, before the layout is computed.
void ApplyConfiguration(const CliOptions &options)
{
    if (!options.baseDir.isEmpty() || options.systemType || !options.language.isEmpty()) {
        if (!options.baseDir.isEmpty())
            systemConfig->setBaseDir(options.baseDir);
        if (options.systemType)
            systemConfig->setSystemType(options.systemType);
        if (!options.language.isEmpty())
            systemConfig->setLanguageAbbrev(options.language);
        systemConfig->touch();
        systemConfig->save();
    }
    // Only for this run: the preferences file keeps the user's choice.
    prefs->setAutoStart(!options.checkOnly);
}

// --status: the record of the last update, for a person or as JSON; 0 only when it ended up to date.
int PrintLastUpdate(bool json)
{
    LastUpdateRep record;
    const QString path = LastUpdateRep::PathIn(SupportDirectory());
    const bool found = record.load(path);
    if (json) {
        QJsonObject object = found ? record.toJson() : QJsonObject{{QStringLiteral("outcome"), QStringLiteral("none")},
                                                                   {QStringLiteral("upToDate"), false}};
        std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        std::fputs(qUtf8Printable(record.toText()), stdout);
        if (!found)
            std::fprintf(stderr, "zelvo-update: %s\n",
                         qUtf8Printable(QCoreApplication::translate("zelvo-update", "no record of an update in %1").arg(path)));
    }
    // The newer of the last update and the last check tells the library's state.
    return found && record.upToDateNow() ? kExitUpToDate : kExitNotUpToDate;
}
}

int main(int argc, char **argv)
{
    // Qt's own event loop rather than glib's, which wakes itself with a write for every socket watch it adds
    // or removes (a few for every file fetched); nothing in this program needs glib's main context.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo-update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));

    LogOpen("zelvo-update", LOG_NOTICE, true);
    // The texts in the user's language from the first one on; a language without a translation is
    // noted in the log, not on the terminal.
    LogSetMirror(false);
    InstallTranslations(QLocale(), InstalledTranslationsDir());

    CliParseResult parsed = ParseCliOptions(application.arguments());
    switch (parsed.action) {
    case CliParse::Help:
    case CliParse::Version:
        return WriteToStandardOutput("zelvo-update", parsed.text) ? kExitUpToDate : kExitNotUpToDate;
    case CliParse::Error:
        std::fprintf(stderr, "zelvo-update: %s\n%s\n", qUtf8Printable(parsed.text),
                     qUtf8Printable(QCoreApplication::translate("zelvo-update", "Try 'zelvo-update --help'.")));
        return kExitUsage;
    case CliParse::Run:
        break;
    }
    const CliOptions options = parsed.options;

    // The log goes to the journal, syslog or the log file; on the terminal only its warnings, all of it
    // when asked, so that it does not break the progress line.
    LogSetMirror(options.verbose);
    QStringList warnings;
    QString error;
    if (!LoadDeploymentSettings(options.configFile, &warnings, &error)) {
        std::fprintf(stderr, "zelvo-update: %s\n", qUtf8Printable(error));
        return kExitUsage;
    }
    for (const QString &w : warnings) {
        // On standard error once: the mirrored log line is the one when --verbose mirrors it.
        if (!options.verbose)
            std::fprintf(stderr, "zelvo-update: %s\n", qUtf8Printable(w));
        Log("DeploymentSettings %s", qUtf8Printable(w));
    }
    if (!options.helperMode.isEmpty())
        Deployment().helperMode = options.helperMode;
    if (Deployment().helperMode.isEmpty())
        Deployment().helperMode = QStringLiteral("inprocess");
    if (options.limitRate >= 0)
        Deployment().maxRate = quint64(options.limitRate);
    if (!options.mirror.isNull())
        Deployment().mirrorURL = options.mirror;
    if (options.status)
        return PrintLastUpdate(options.json);
    // An installation nobody configured would wait for a server on localhost and lay out a library.
    const QString systemConfigFile = QDir(SupportDirectory()).filePath(QStringLiteral("SystemConfig.xml"));
    if (!Deployment().distributionHostConfigured && !QFileInfo::exists(systemConfigFile)) {
        std::fprintf(stderr, "zelvo-update: %s\n",
                     qUtf8Printable(QCoreApplication::translate("zelvo-update", "not configured: no distribution host "
                                                                           "(distribution/host in %1) and no system "
                                                                           "configuration (%2)")
                                        .arg(Deployment().sourceFile.isEmpty() ? QString::fromLatin1(kDefaultDeploymentFile)
                                                                               : Deployment().sourceFile,
                                             systemConfigFile)));
        return kExitUsage;
    }
    // Without a system type the library's directory would be "Unknown System": refuse before anything is made.
    if (!options.systemType && !QFileInfo::exists(systemConfigFile)) {
        std::fprintf(stderr, "zelvo-update: %s\n",
                     qUtf8Printable(QCoreApplication::translate("zelvo-update",
                                                           "no system type is chosen yet (there is no %1): choose one "
                                                           "with --system-type KH, AH, DC or Personal on this run, or in "
                                                           "the desktop program's preferences (Settings → Base "
                                                           "Settings…); nothing was created or changed")
                                        .arg(systemConfigFile)));
        return kExitUsage;
    }
    // --check-only looks and reports; it creates and writes nothing.
    SetReadOnlyRun(options.checkOnly);

    TerminalProgress out(stderr, options.quiet);
    CliAlertPresenter alerts(out);
    SignalWatcher signalWatcher;
    int status;
    {
        App zelvo([&options] { ApplyConfiguration(options); });
        UpdateRunner runner(options, out, &alerts);
        QObject::connect(&signalWatcher, &SignalWatcher::received, &runner, &UpdateRunner::interrupt);
        QObject::connect(&runner, &UpdateRunner::finished, &application, [](int code) {
            // Leave the event loop after the current callback has returned.
            QTimer::singleShot(0, [code] { QCoreApplication::exit(code); });
        });
        QTimer::singleShot(0, &runner, [&zelvo, &runner] {
            runner.begin();
            if (!runner.isFinished())
                zelvo.applicationDidFinishLaunching();
        });
        // The log file's lines go in one write a tenth of a second after the loop first waits with lines
        // held: a busy fill writes its lines in a few large writes, and an idle loop is not woken.
        QTimer logFlush;
        logFlush.setSingleShot(true);
        logFlush.setInterval(100);
        QObject::connect(&logFlush, &QTimer::timeout, [] { LogFlush(); });
        LogHoldFileLines(true);
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &logFlush,
                         [&logFlush] {
                             if (!logFlush.isActive() && LogHasHeldLines())
                                 logFlush.start();
                         });
        status = application.exec();
        LogHoldFileLines(false);
        out.clear();
        // Check-out and the settings files, whatever ended the update.
        zelvo.applicationShouldTerminate();
    }
    // For monitoring: the record as it now stands, and how this run ended.
    if (!Deployment().monitoringTextfile.isEmpty()) {
        LastUpdateRep record;
        record.load(LastUpdateRep::PathIn(SupportDirectory()));
        WriteMetricsFile(Deployment().monitoringTextfile,
                         UpdateMetricsText(record, status, QDateTime::currentDateTimeUtc()));
    }
    return status;
}
