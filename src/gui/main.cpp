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

namespace {
// The options, their texts in the language of the translators installed when they are made.
struct UpdaterOptions
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QCoreApplication::translate("zelvo-updater", "Show this help.")};
    QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                               QCoreApplication::translate("zelvo-updater", "Show the version.")};
    QCommandLineOption config{QStringLiteral("config"), QCoreApplication::translate("zelvo-updater", "Deployment settings file."),
                              QStringLiteral("FILE")};
    QCommandLineOption verbose{{QStringLiteral("v"), QStringLiteral("verbose")},
                               QCoreApplication::translate("zelvo-updater", "Mirror the log to standard error.")};
    QCommandLineParser parser;

    UpdaterOptions()
    {
        parser.setApplicationDescription(
            QCoreApplication::translate("zelvo-updater", "Keeps the congregation's media library up to date."));
        parser.addOptions({help, version, config, verbose});
    }

    // Why the arguments are wrong, or empty.
    QString problem(const QStringList &arguments)
    {
        if (!parser.parse(arguments))
            return parser.errorText();
        if (!parser.positionalArguments().isEmpty())
            return QCoreApplication::translate("zelvo-updater", "unexpected argument '%1'").arg(parser.positionalArguments().first());
        return QString();
    }
};
}

int main(int argc, char **argv)
{
    // The options are read before the application exists: help, version and wrong usage need no display.
    const StandardRequest request = FindStandardRequest(argc, argv);
    if (request == StandardRequest::Version)
        return WriteToStandardOutput("zelvo-updater", VersionText(QStringLiteral("zelvo-updater"))) ? 0 : 1;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    UpdaterOptions options;
    if (request == StandardRequest::Help || !options.problem(arguments).isEmpty()) {
        // Said in the user's language: a core application carries the translators (and names the program
        // in the help from the arguments); a language without a translation is noted in the log only.
        QCoreApplication core(argc, argv);
        LogOpen("zelvo-updater", LOG_NOTICE, true);
        LogSetMirror(false);
        InstallTranslations(QLocale(), InstalledTranslationsDir());
        UpdaterOptions translated;
        if (request == StandardRequest::Help)
            return WriteToStandardOutput("zelvo-updater", translated.parser.helpText()) ? 0 : 1;
        std::fprintf(stderr, "zelvo-updater: %s\n%s\n", qUtf8Printable(translated.problem(arguments)),
                     qUtf8Printable(QCoreApplication::translate("zelvo-updater", "Try 'zelvo-updater --help'.")));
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
    if (options.parser.isSet(options.verbose))
        LogSetMirror(true);
    QStringList settingsWarnings;
    QString settingsError;
    if (!LoadDeploymentSettings(options.parser.value(options.config), &settingsWarnings, &settingsError)) {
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
