#include "DeploymentSettings.h"

#include "Log.h"

#include <QFileInfo>
#include <QSettings>
#include <cmath>
#include <unistd.h>

DeploymentSettings &Deployment()
{
    static DeploymentSettings settings;
    return settings;
}

QString DeploymentSettings::helperSocketPath() const
{
    if (!helperSocket.isEmpty())
        return helperSocket;
    return QStringLiteral("/run/zelvo/") + helperLabel + QStringLiteral(".sock");
}

bool DeploymentSettings::helperInProcess() const
{
    return geteuid() == 0 || helperMode == QLatin1String("inprocess");
}

int DeploymentSettings::toMillis(double seconds)
{
    if (!(seconds > 0))
        return 0;
    double ms = std::ceil(seconds * 1000.0);
    return ms > 2e9 ? 2000000000 : static_cast<int>(ms);
}

namespace {
void readString(QSettings &s, const char *key, QString &into)
{
    if (!s.contains(QLatin1String(key)))
        return;
    const QVariant value = s.value(QLatin1String(key));
    // An unquoted comma makes the value a list, which would read as empty: a password or an address holds
    // commas as they are (only spaces next to them are lost; quoting keeps them).
    if (value.typeId() == QMetaType::QStringList) {
        into = value.toStringList().join(QLatin1Char(','));
        Log("DeploymentSettings value of %s holds commas: spaces next to them are dropped unless it is quoted", key);
        return;
    }
    into = value.toString();
}

void readSeconds(QSettings &s, const char *key, double &into)
{
    if (!s.contains(QLatin1String(key)))
        return;
    bool ok = false;
    double v = s.value(QLatin1String(key)).toString().toDouble(&ok);
    if (ok && std::isfinite(v) && v >= 0 && v <= 1e6)
        into = v;
    else
        Log("DeploymentSettings ignoring invalid value of %s", key);
}
}

bool ReadDeploymentFile(const QString &path, DeploymentSettings &into)
{
    QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        Log("DeploymentSettings error reading %s", qUtf8Printable(path));
        return false;
    }
    readString(s, "distribution/host", into.distributionHost);
    if (s.contains(QStringLiteral("distribution/port"))) {
        bool ok = false;
        uint port = s.value(QStringLiteral("distribution/port")).toString().toUInt(&ok);
        if (ok && port > 0 && port < 65536)
            into.distributionPort = static_cast<quint16>(port);
        else
            Log("DeploymentSettings ignoring invalid value of distribution/port");
    }
    readString(s, "mediaServer/user", into.mediaServerUser);
    readString(s, "mediaServer/password", into.mediaServerPassword);
    readString(s, "publisher/baseURL", into.publisherBaseURL);
    readString(s, "publisher/siteName", into.publisherSiteName);
    readString(s, "helper/label", into.helperLabel);
    readString(s, "helper/socket", into.helperSocket);
    readString(s, "helper/mode", into.helperMode);
    readString(s, "paths/supportDir", into.supportDir);
    if (s.contains(QStringLiteral("paths/volumePrefixes"))) {
        // QSettings gives a list for comma-separated values and a string for a single one.
        QStringList prefixes = s.value(QStringLiteral("paths/volumePrefixes")).toStringList();
        QStringList cleaned;
        for (QString p : prefixes) {
            p = p.trimmed();
            if (p.startsWith(QLatin1Char('/'))) {
                if (!p.endsWith(QLatin1Char('/')))
                    p += QLatin1Char('/');
                cleaned << p;
            }
        }
        if (!cleaned.contains(QStringLiteral("/Volumes/")))
            cleaned.prepend(QStringLiteral("/Volumes/"));
        into.volumePrefixes = cleaned;
    }
    readString(s, "paths/defaultBaseDir", into.defaultBaseDir);
    readString(s, "identity/macAddress", into.macAddress);
    readString(s, "configuration/factoryPassword", into.factoryPassword);
    readSeconds(s, "timing/tick", into.tick);
    readSeconds(s, "timing/retryPause", into.retryPause);
    readSeconds(s, "timing/saveDelay", into.saveDelay);
    readSeconds(s, "timing/saveCap", into.saveCap);
    readSeconds(s, "timing/progressPoll", into.progressPoll);
    readSeconds(s, "timing/helperTimeout", into.helperTimeout);
    readSeconds(s, "timing/resolveRetry", into.resolveRetry);
    into.sourceFile = path;
    return true;
}

bool LoadDeploymentSettings(const QString &explicitPath)
{
    QString path = explicitPath;
    bool required = !path.isEmpty();
    if (path.isEmpty()) {
        path = qEnvironmentVariable("ZELVO_CONFIG");
        required = !path.isEmpty();
    }
    if (path.isEmpty())
        path = QString::fromLatin1(kDefaultDeploymentFile);
    DeploymentSettings fresh;
    if (!ReadDeploymentFile(path, fresh)) {
        if (required) {
            Log("DeploymentSettings can't read %s", qUtf8Printable(path));
            return false;
        }
        Deployment() = DeploymentSettings();
        return true;
    }
    Deployment() = fresh;
    return true;
}
