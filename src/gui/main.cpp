// zelvo-updater: the desktop program.
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <syslog.h>

#include "App.h"
#include "DeploymentSettings.h"
#include "Log.h"
#include "MainWindow.h"
#include "MessageBoxAlertPresenter.h"
#include "PasswordView.h"
#include "PasswordWinCon.h"
#include "PreferencesView.h"
#include "PreferencesWinCon.h"
#include "ProgramOptions.h"
#include "ProgressView.h"
#include "ProgressWinCon.h"
#include "SignalWatcher.h"
#include "Translations.h"
#include "UpdateMediaView.h"
#include "UpdateMediaWinCon.h"

int main(int argc, char **argv)
{
    // The options are read before the application exists: help, version and wrong usage need no display.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Keeps the congregation's media library up to date."));
    QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QStringLiteral("Show the version."));
    QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Deployment settings file."),
                              QStringLiteral("FILE"));
    QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QStringLiteral("Mirror the log to standard error."));
    parser.addOptions({help, version, config, verbose});
    switch (FindStandardRequest(argc, argv)) {
    case StandardRequest::Help: {
        QCoreApplication core(argc, argv); // the help text names the program from the arguments
        return WriteToStandardOutput("zelvo-updater", parser.helpText()) ? 0 : 1;
    }
    case StandardRequest::Version:
        return WriteToStandardOutput("zelvo-updater", VersionText(QStringLiteral("zelvo-updater"))) ? 0 : 1;
    case StandardRequest::None:
        break;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString problem = parser.positionalArguments().isEmpty()
                                    ? parser.errorText()
                                    : QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        std::fprintf(stderr, "zelvo-updater: %s\nTry 'zelvo-updater --help'.\n", qUtf8Printable(problem));
        return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo Media Updater"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(QStringLiteral("zelvo-updater"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zelvo-updater"),
                                                 application.style()->standardIcon(QStyle::SP_DriveNetIcon)));

    LogOpen("zelvo-updater", LOG_NOTICE, true);
    InstallTranslations(QLocale(), InstalledTranslationsDir());
    if (parser.isSet(verbose))
        LogSetMirror(true);
    QStringList settingsWarnings;
    QString settingsError;
    if (!LoadDeploymentSettings(parser.value(config), &settingsWarnings, &settingsError)) {
        std::fprintf(stderr, "zelvo-updater: %s\n", qUtf8Printable(settingsError));
        MessageBoxAlertPresenter alerts;
        SetAlertPresenter(&alerts);
        ShowAlert(AlertStyle::Critical, QCoreApplication::translate("main", "The deployment settings cannot be read"),
                  settingsError, QCoreApplication::translate("General", "OK"));
        SetAlertPresenter(nullptr);
        return 2;
    }
    if (Deployment().helperMode.isEmpty())
        Deployment().helperMode = QStringLiteral("service");

    MessageBoxAlertPresenter alerts;
    SetAlertPresenter(&alerts);
    // Everyone's log gets the warnings; the alert only those who can mend the file.
    const QString settingsFile = Deployment().sourceFile.isEmpty() ? QString::fromLatin1(kDefaultDeploymentFile)
                                                                   : Deployment().sourceFile;
    ReportDeploymentWarnings(settingsWarnings, MayChangeSettingsFile(settingsFile, ProcessIds()));
    int status;
    {
        App zelvo;
        // The views of the windows whose controllers App created; the dialogs stay above the main window.
        MainWindow mainWindow(updateMediaWinCon);
        ProgressView progressView(progressWinCon);
        mainWindow.updateView()->setProgressPanel(&progressView);
        PasswordView passwordView(passwordWinCon, &mainWindow);
        PreferencesView preferencesView(preferencesWinCon, &mainWindow);

        // Closing the update window leaves the program running where a tray icon can bring it back;
        // without a tray there would be no way back, so closing it quits.
        if (!mainWindow.installTrayIcon()) {
            QObject::connect(&mainWindow, &MainWindow::closedByUser, &application, &QCoreApplication::quit,
                             Qt::QueuedConnection);
        }
        // A logout or kill ends the program the orderly way: check-out and the settings saved.
        SignalWatcher signalWatcher;
        QObject::connect(&signalWatcher, &SignalWatcher::received, &application, [](int) { QCoreApplication::quit(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &zelvo, [&zelvo] { zelvo.applicationShouldTerminate(); });
        QTimer::singleShot(0, &zelvo, [&zelvo] { zelvo.applicationDidFinishLaunching(); });
        status = application.exec();
    }
    SetAlertPresenter(nullptr);
    return status;
}
