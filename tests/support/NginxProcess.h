// One nginx run by a test fixture: found on the path or in the system's sbin directories, run in the
// foreground from DIR/nginx.conf with its error log in DIR, ending with the test process (also when that
// one crashes). The fixtures write the configuration; this starts, waits and stops.
#pragma once

#include <QProcess>
#include <QString>
#include <functional>
#include <memory>

class NginxProcess
{
public:
    NginxProcess() = default;
    ~NginxProcess() { stop(); }
    NginxProcess(const NginxProcess &) = delete;
    NginxProcess &operator=(const NginxProcess &) = delete;

    // The nginx program, empty when it is not installed.
    static QString program();
    // "user NAME GROUP;" for a test run as root (the workers keep the master's identity, so they can read
    // the private temporary directory), else empty.
    static QString userLine();
    // An htpasswd file of one user (apr1 digest through openssl, the password on its standard input).
    // False with the reason.
    static bool writePasswordFile(const QString &path, const QByteArray &user, const QByteArray &password,
                                  QString *error);

    // Starts nginx on DIR/nginx.conf (an earlier error log removed) and waits up to 10 s until ready()
    // holds; false, with error() (the error log's text on a failed start), when nginx is missing, does
    // not start, ends or is not ready in time. portTaken() tells that another process had its port.
    bool start(const QString &dir, const std::function<bool()> &ready);
    void stop();
    bool isRunning() const { return mProcess && mProcess->state() == QProcess::Running; }
    qint64 pid() const { return mProcess ? mProcess->processId() : 0; }
    QString error() const { return mError; }
    bool portTaken() const { return mError.contains(QStringLiteral("Address already in use")); }

private:
    std::unique_ptr<QProcess> mProcess;
    QString mError;
};
