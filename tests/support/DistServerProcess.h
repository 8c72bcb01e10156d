// The real zelvo-distserver for tests: started on a free loopback port, stopped with SIGTERM.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <sys/types.h>

class DistServerProcess
{
public:
    DistServerProcess() = default;
    // Stops the server if it still runs.
    ~DistServerProcess();
    DistServerProcess(const DistServerProcess &) = delete;
    DistServerProcess &operator=(const DistServerProcess &) = delete;

    // Starts the program with args plus --port 0 --bind 127.0.0.1 and waits for its "listening on" line.
    bool start(const QStringList &args, int timeoutMs = 10000);
    // SIGTERM, then waits; true when the server exited by itself with status 0.
    bool stop(int timeoutMs = 10000);
    uint16_t port() const { return mPort; }
    pid_t pid() const { return static_cast<pid_t>(mProcess.processId()); }
    // Everything the server has written so far.
    QString output();
    bool waitForOutput(const QString &text, int timeoutMs = 10000);

    static QString programPath();

private:
    QProcess mProcess;
    QByteArray mOutput;
    uint16_t mPort = 0;
};
