/*
 * Runs the server program as a child process and learns its state from what it prints. start() has
 * the server pick a free port and reads the number from the output, stop() ends it with SIGTERM
 * and judges the exit. output() moves whatever the pipe holds into mOutput, the text that start()
 * and waitForOutput() search.
 */
#include "DistServerProcess.h"

#include "TestSupport.h"

#include <QRegularExpression>
#include <csignal>

QString DistServerProcess::programPath() { return BinaryDir() + QStringLiteral("/src/distserver/zelvo-distserver"); }

DistServerProcess::~DistServerProcess()
{
    // SIGTERM gets five seconds; only a server that ignores it is killed.
    if (mProcess.state() != QProcess::NotRunning) {
        stop(5000);
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
}

bool DistServerProcess::start(const QStringList &args, int timeoutMs)
{
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(programPath(), args + QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                     QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    if (!mProcess.waitForStarted(timeoutMs))
        return false;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    const bool ok = WaitUntil([&] {
        // Searches all text so far, so a line that comes in two reads is still found. An early
        // exit ends the wait without using up the timeout.
        match = listening.match(output());
        return match.hasMatch() || mProcess.state() == QProcess::NotRunning;
    }, timeoutMs);
    if (!ok || !match.hasMatch())
        return false;
    mPort = static_cast<uint16_t>(match.captured(1).toUInt());
    return mPort != 0;
}

bool DistServerProcess::stop(int timeoutMs)
{
    if (mProcess.state() == QProcess::NotRunning)
        return mProcess.exitStatus() == QProcess::NormalExit && mProcess.exitCode() == 0;
    ::kill(static_cast<pid_t>(mProcess.processId()), SIGTERM);
    if (!WaitUntil([&] { return mProcess.state() == QProcess::NotRunning; }, timeoutMs))
        return false;
    // Keeps what the server wrote while shutting down.
    output();
    return mProcess.exitStatus() == QProcess::NormalExit && mProcess.exitCode() == 0;
}

QString DistServerProcess::output()
{
    mOutput += mProcess.readAll();
    return QString::fromUtf8(mOutput);
}

bool DistServerProcess::waitForOutput(const QString &text, int timeoutMs)
{
    return WaitUntil([&] { return output().contains(text); }, timeoutMs);
}
