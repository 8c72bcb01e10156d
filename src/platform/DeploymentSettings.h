// The deployment's settings: one INI file, read once at start-up; every value has a default.
#pragma once

#include <QString>
#include <QStringList>

struct DeploymentSettings
{
    QString distributionHost = QStringLiteral("localhost");
    quint16 distributionPort = 12422;

    // Held in memory only; never logged, never written anywhere.
    QString mediaServerUser;
    QString mediaServerPassword;

    QString publisherBaseURL = QStringLiteral("http://localhost:8099");
    QString publisherSiteName = QStringLiteral("publisher");

    QString helperLabel = QStringLiteral("org.zelvo.NuvekHelper");
    QString helperSocket;   // empty: /run/zelvo/<label>.sock
    QString helperMode;     // "service" or "inprocess"; empty: the program's own default

    QString supportDir;     // empty: the system rule (see SupportDirectory)
    QStringList volumePrefixes = {QStringLiteral("/Volumes/"), QStringLiteral("/media/"),
                                  QStringLiteral("/run/media/"), QStringLiteral("/mnt/")};

    QString macAddress;     // overrides the primary interface's address
    // The library's base directory until the administrator chooses one.
    QString defaultBaseDir = QStringLiteral("/Zelvo");
    QString factoryPassword = QStringLiteral("4718");

    // Seconds.
    double tick = 0.1;
    double retryPause = 30;
    double saveDelay = 20;
    double saveCap = 300;
    double progressPoll = 0.1;
    // Longest wait for one answer of the helper daemon; a call that takes longer counts as refused.
    double helperTimeout = 15;
    double resolveRetry = 5; // pause before resolving the distribution server again after a failure

    // Path of the file the values came from (empty when none was read).
    QString sourceFile;

    QString helperSocketPath() const;
    bool helperInProcess() const;
    static int toMillis(double seconds);
};

// The settings in force for this process.
DeploymentSettings &Deployment();

// Resolves the settings file (explicit path, else $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf) and
// reads it into Deployment(). A missing default file gives the defaults; an explicit file that cannot be
// read is an error (false, one log line). Values that cannot be parsed keep their defaults.
bool LoadDeploymentSettings(const QString &explicitPath = QString());

// Reads one INI file into the given settings; false when the file is missing or unreadable.
bool ReadDeploymentFile(const QString &path, DeploymentSettings &into);

// The default file when neither an option nor the environment names one.
inline constexpr const char *kDefaultDeploymentFile = "/etc/zelvo/zelvo.conf";
