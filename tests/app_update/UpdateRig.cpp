#include "UpdateRig.h"

#include <cstdio>

#include "Hash.h"

#include <gtest/gtest.h>
#include "MediaMgr.h"
#include "Preferences.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

UpdateRig::UpdateRig()
{
    Deployment().mediaServerUser = QString::fromUtf8(nginx.user());
    Deployment().mediaServerPassword = QString::fromUtf8(nginx.password());
    Deployment().publisherBaseURL = publisher.baseURL();
    Deployment().publisherSiteName = QStringLiteral("the publisher");
    peer.mediaName = QStringLiteral("Loopback nginx");
    peer.dbStatus = [this](const QJsonObject &request) {
        auto same = [&](const char *key, const QByteArray &bytes) {
            return request.value(QLatin1String(key)).toString() == Hash::hashSHA256ForData(bytes);
        };
        return same("languagesHash", library.languagesXML()) && same("publicationsHash", library.publicationsXML())
            && same("bibleHash", library.bibleXML()) && same("lookupHash", library.lookupXML());
    };
}

UpdateRig::~UpdateRig()
{
    if (app)
        app->applicationShouldTerminate();
    app.reset();
}

int UpdateRig::addFile(const QString &relPath, const QString &fileName, const QString &suffix,
                               const QByteArray &content)
{
    SampleFile f;
    f.relPath = relPath;
    f.fileName = fileName;
    f.suffix = suffix;
    f.content = content;
    f.modDate = QDateTime(QDate(2015, 6, 7), QTime(8, 9, 10), Qt::UTC);
    library.add(f);
    return int(library.files().size()) - 1;
}

bool UpdateRig::publish()
{
    QString error;
    if (!library.write(nginx.root(), env.path(QStringLiteral("publisher")), &error)) {
        ADD_FAILURE() << qPrintable(error);
        return false;
    }
    if (!nginx.isRunning() && !nginx.start()) {
        ADD_FAILURE() << qPrintable(nginx.error());
        return false;
    }
    peer.mediaURL = nginx.baseURL();
    return true;
}

QString UpdateRig::localMedia(const QString &relative) const
{
    return baseDir() + QStringLiteral("/KH/ASL/Media/") + relative;
}

QString UpdateRig::localMarker(const QString &relative) const
{
    return baseDir() + QStringLiteral("/KH/ASL/Databases/MarkerFiles/") + relative;
}

QString UpdateRig::localDatabase(const QString &name) const
{
    return baseDir() + QStringLiteral("/KH/ASL/Databases/") + name;
}

bool UpdateRig::installDatabasesLocally()
{
    return WriteFile(baseDir() + QStringLiteral("/KH/Languages.xml"), library.languagesXML())
        && WriteFile(localDatabase(QStringLiteral("Publications.xml")), library.publicationsXML())
        && WriteFile(localDatabase(QStringLiteral("Bible.xml")), library.bibleXML())
        && WriteFile(localDatabase(QStringLiteral("Lookup.xml")), library.lookupXML());
}

bool UpdateRig::installLocally()
{
    if (!installDatabasesLocally())
        return false;
    for (const SampleFile &f : library.files()) {
        if (!WriteFile(localMarker(f.markerRelativePath()), library.markerFileBytes(f)))
            return false;
        const QString path = localMedia(f.relativePath());
        if (!WriteFile(path, f.content))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(f.modDate, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

void UpdateRig::launch(bool autoStart)
{
    QDir().mkpath(baseDir());
    env.writeSystemConfig(baseDir());
    app = std::make_unique<App>();
    prefs->setAutoStart(autoStart);
    updateMediaWinCon->autoStartBtn()->setState(autoStart);
    app->applicationDidFinishLaunching();
}

QStringList UpdateRig::served() const
{
    QStringList lines;
    for (const QString &line : nginx.accessLog()) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() >= 3 && parts[0].startsWith(QLatin1Char('2')))
            lines.append(parts[0] + QLatin1Char(' ') + parts[2]);
    }
    return lines;
}

bool UpdateRig::waitForRest(int timeoutMs)
{
    // Resting: step 6 or 0, nothing running, and still so a while later (a scheduled check would move on).
    auto resting = [] {
        return mediaMgr && (mediaMgr->step() == UpdateStep::ReadyForDownload || mediaMgr->step() == UpdateStep::Idle) && !updateMediaWinCon->isDownloading()
            && !updateMediaWinCon->isChecking() && !progressWinCon->isVisible();
    };
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!WaitUntil(resting, int(deadline.remainingTime())))
            return false;
        Spin(200);
        if (resting())
            return true;
    }
    return false;
}

QList<int> Steps(const LogCapture &log)
{
    QList<int> steps;
    for (const std::string &line : log.lines()) {
        int step = -1;
        if (std::sscanf(line.c_str(), "--- MediaMgr mStep %d ---", &step) == 1)
            steps.append(step);
    }
    return steps;
}
