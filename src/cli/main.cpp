// zelvo-update: the update from a terminal, cron or a systemd timer.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <syslog.h>

#include "App.h"
#include "DeploymentSettings.h"
#include "Log.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo-update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brings the media library up to date."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Deployment settings file."),
                              QStringLiteral("FILE"));
    parser.addOption(config);
    if (!parser.parse(application.arguments())) {
        std::fprintf(stderr, "zelvo-update: %s\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    LogOpen("zelvo-update", LOG_NOTICE);
    if (!LoadDeploymentSettings(parser.value(config))) {
        std::fprintf(stderr, "zelvo-update: can't read the settings file %s\n", qUtf8Printable(parser.value(config)));
        return 2;
    }
    if (Deployment().helperMode.isEmpty())
        Deployment().helperMode = QStringLiteral("inprocess");

    App zelvo;
    zelvo.applicationDidFinishLaunching();
    zelvo.applicationShouldTerminate();
    return 0;
}
