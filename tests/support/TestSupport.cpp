/*
 * Gives tests a private environment and small helpers for files, waiting and logs. TestEnv
 * replaces the shared Deployment() settings and puts the saved ones back when it ends, so two that
 * overlap must end in reverse order. WaitUntil() and Spin() process Qt events on the calling
 * thread, so work queued there goes on while a test waits.
 */
#include "TestSupport.h"

#include "Downloader.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <syslog.h>

TestEnv::TestEnv() : mSaved(Deployment())
{
    DeploymentSettings s;
    s.supportDir = supportDir();
    // The library of a first start lands in the temporary tree, never in /srv/zelvo.
    s.defaultBaseDir = path(QStringLiteral("Zelvo"));
    s.helperMode = QStringLiteral("inprocess");
    s.macAddress = QStringLiteral("02:00:00:00:00:01");
    s.tick = 0.01;
    s.retryPause = 0.05;
    s.saveDelay = 0.2;
    s.saveCap = 1.0;
    s.progressPoll = 0.01;
    s.resolveRetry = 0.05;
    s.lockRetry = 0.05;
    Deployment() = s;
    // Servers of earlier tests may have had the same address.
    Downloader::forgetChallengedOrigins();
}

TestEnv::~TestEnv() { Deployment() = mSaved; }

bool TestEnv::writeSystemConfig(const QString &baseDir) const
{
    return WriteFile(supportDir() + QStringLiteral("/SystemConfig.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n<systemType>KH  </systemType>\n"
                     "<languageAbbrev>ASL</languageAbbrev>\n<baseDir>"
                         + baseDir.toUtf8() + "</baseDir>\n</rootElement>\n");
}

bool WaitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        // The predicate gets one last look, as it may have come true between the check above and
        // the end of the time.
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() leaves objects given to deleteLater() alive when no event loop is
        // running; sending their events here lets a predicate wait for their end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(500);
    }
    return true;
}

void Spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure; empty bytes succeed, as 0 written equals size 0.
    return f.write(bytes) == bytes.size();
}

OwnLogFile::OwnLogFile(const char *ident)
{
    LogOpen(ident, LOG_NOTICE);
    // mOpened records whether the log was really moved, so the destructor undoes only that.
    mOpened = mDir.isValid() && LogUseOwnFile(QFile::encodeName(mDir.filePath(QStringLiteral("own.log"))).toStdString());
}

OwnLogFile::~OwnLogFile()
{
    if (mOpened)
        LogUseOwnFile(std::string());
    LogOpen("zelvo", LOG_NOTICE);
}

QString OwnLogFile::text() const { return QString::fromUtf8(ReadFile(mDir.filePath(QStringLiteral("own.log")))); }

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    // A missing file and an empty one look the same to the caller.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString SourceDir() { return QStringLiteral(ZELVO_SOURCE_DIR); }
QString BinaryDir() { return QStringLiteral(ZELVO_BINARY_DIR); }
