// zelvo-update: the update from a terminal, cron or a systemd timer.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <syslog.h>

#include "App.h"
#include "CliOptions.h"
#include "DeploymentSettings.h"
#include "Log.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo-update"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));

    CliParseResult parsed = ParseCliOptions(application.arguments());
    switch (parsed.action) {
    case CliParse::Help:
    case CliParse::Version:
        std::fputs(qUtf8Printable(parsed.text), stdout);
        return 0;
    case CliParse::Error:
        std::fprintf(stderr, "zelvo-update: %s\nTry 'zelvo-update --help'.\n", qUtf8Printable(parsed.text));
        return 2;
    case CliParse::Run:
        break;
    }
    const CliOptions &options = parsed.options;

    LogOpen("zelvo-update", LOG_NOTICE);
    if (!LoadDeploymentSettings(options.configFile)) {
        std::fprintf(stderr, "zelvo-update: can't read the settings file %s\n", qUtf8Printable(options.configFile));
        return 2;
    }
    if (Deployment().helperMode.isEmpty())
        Deployment().helperMode = QStringLiteral("inprocess");

    App zelvo;
    zelvo.applicationDidFinishLaunching();
    zelvo.applicationShouldTerminate();
    return 0;
}
