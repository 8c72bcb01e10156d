// A real HTTP proxy for tests and benchmarks: Debian's tinyproxy on a free loopback port, run in the
// foreground as the current user from a generated configuration, with its pid and log files in a temporary
// directory of its own. Ends with the object (and with the test process, also when that one crashes).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TinyproxyProcess
{
public:
    TinyproxyProcess() = default;
    ~TinyproxyProcess() { stop(); }
    TinyproxyProcess(const TinyproxyProcess &) = delete;
    TinyproxyProcess &operator=(const TinyproxyProcess &) = delete;

    // The tinyproxy program, empty when it is not installed.
    static QString program();

    // Starts the proxy and waits (up to 10 s) until it accepts connections; false with error().
    bool start();
    void stop();
    bool isRunning() const { return mProcess && mProcess->state() == QProcess::Running; }
    QString error() const { return mError; }

    quint16 port() const { return mPort; }
    // "http://127.0.0.1:PORT", as http_proxy and CURLOPT_PROXY take it.
    QString proxyURL() const;
    // The request lines the proxy logged, in order: "GET http://HOST:PORT/PATH HTTP/1.1" for plain
    // requests, "CONNECT HOST:PORT HTTP/1.1" for tunnels.
    QStringList requestLines() const;
    QString logPath() const { return mDir.path() + QStringLiteral("/tinyproxy.log"); }

private:
    bool writeConfig();

    QTemporaryDir mDir;
    std::unique_ptr<QProcess> mProcess;
    quint16 mPort = 0;
    QString mError;
};
