// The deployment's settings: one INI file, read once at start-up; every value has a default.
#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <sys/types.h>

struct DeploymentSettings
{
    QString distributionHost = QStringLiteral("localhost");
    // Whether the settings file names the host (the default is only a guess).
    bool distributionHostConfigured = false;
    quint16 distributionPort = 12422;

    // Held in memory only; never logged, never written anywhere.
    QString mediaServerUser;
    QString mediaServerPassword;
    // A library of the hall served over the LAN, asked first for every file; empty: none. Its own
    // credential, held like the media server's and sent to the mirror alone.
    QString mirrorURL;
    QString mirrorUser;
    QString mirrorPassword;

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
    QString defaultBaseDir = QStringLiteral("/srv/zelvo");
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
    // An attempt whose rate stays below lowSpeedLimit bytes a second for lowSpeedTime seconds fails
    // (either at 0: no floor).
    qint64 lowSpeedLimit = 1000;
    double lowSpeedTime = 60;
    double lockRetry = 1;    // pause before looking again whether another update of the library has ended
    // The longest a run of zelvo-update may take, whatever moves (0: no limit).
    double maxTime = 0;

    // Records fetched at once (1 to 64; above 8 only where the media server speaks HTTP/2).
    int parallelTransfers = 1;
    // Bytes a second all downloads together may read; 0: no limit.
    quint64 maxRate = 0;
    // Bytes kept free on the library's volume: a run that would leave less does not start.
    quint64 freeSpaceMargin = quint64(100) << 20;

    // Empty: the environment's http_proxy, https_proxy, all_proxy and no_proxy.
    QString proxy;
    QString noProxy;
    // Empty: $SSL_CERT_FILE, else the system's authorities.
    QString caFile;
    // The node exporter's textfile for the program's metrics, replaced after each run; empty: none.
    QString monitoringTextfile;

    // Path of the file the values came from (empty when none was read).
    QString sourceFile;

    QString helperSocketPath() const;
    bool helperInProcess() const;
    static int toMillis(double seconds);
};

// The settings in force for this process.
DeploymentSettings &Deployment();

// Resolves the settings file (explicit path, else $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf) and
// reads it into Deployment(). A missing default file gives the defaults; a file that is named but missing,
// or that exists but cannot be read, is an error: false with the reason in error ("can't read the
// settings file PATH: WHY"). Values that are not accepted keep their defaults, each with one warning.
bool LoadDeploymentSettings(const QString &explicitPath = QString(), QStringList *warnings = nullptr,
                            QString *error = nullptr);

// Reads one INI file into the given settings. False with the reason when it cannot be read or holds a
// line that is not INI (the reason names the line). Each value out of range, unparsable or unknown, each
// unknown key and section adds a warning "PATH:LINE: ..." naming the key, the value and what is accepted.
bool ReadDeploymentFile(const QString &path, DeploymentSettings &into, QStringList *warnings = nullptr,
                        QString *error = nullptr);

// Of the known names, the one nearest to name by edit distance (case ignored), when it is near enough to
// be a slip ("paralel" for "parallel", "netwrok" for "network"); else a null string.
QString NearestName(const QString &name, const QStringList &known);

// Whether a person with these ids can change the settings file: root, an administrator (a member of
// the sudo or wheel group, who can with sudo), or one whom the file's mode lets write it (as owner,
// through one of the groups, or as anyone); for a file that does not exist, its directory. Access
// control lists are not read.
struct PersonIds
{
    uid_t uid;
    QList<gid_t> groups;         // the primary group and the supplementary ones
    bool administrator = false;  // one of the groups is sudo or wheel
};
bool MayChangeSettingsFile(const QString &path, const PersonIds &person);
// The ids this process acts with.
PersonIds ProcessIds();

// The desktop program's report: every warning in the log; the alert, one warning a line, only for a
// person who can change the file (toAdministrator), since nobody else can act on it.
void ReportDeploymentWarnings(const QStringList &warnings, bool toAdministrator = true);

// A byte count with an optional suffix k, M, G or T (powers of 1024; "B" or "iB" may follow), as in
// "100M" or "1.5GiB"; false for anything else.
bool ParseByteCount(const QString &text, quint64 *bytes);

// A mirror's address: http(s) with a host, without a credential, query or fragment.
bool AcceptableMirrorURL(const QString &text);
// The mirror's base address as the relative paths are appended to it (ending in "/"); null for none.
QString MirrorBaseURL(const QString &text);
// A mirror's address as written, for a message: a credential before an "@" of its host part left out,
// whatever else is wrong with the address.
QString MirrorAddressShown(const QString &text);
// "192.168.1.10", or "host:port" when the address names a port.
QString MirrorDisplayName(const QString &text);

// The default file when neither an option nor the environment names one.
inline constexpr const char *kDefaultDeploymentFile = "/etc/zelvo/zelvo.conf";
