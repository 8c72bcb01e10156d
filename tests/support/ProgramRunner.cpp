/*
 * Runs child programs through QProcess with a limit on each wait, so that a hanging child cannot
 * hold up a test for ever. RunProgram() takes a program from its start to its collected output,
 * while PidFileNames() and StopProgram() serve callers that keep a server running.
 */
#include "ProgramRunner.h"

#include <QFile>

#include <QProcess>

ProgramResult RunProgram(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QProcessEnvironment &environment, const QString &workingDirectory)
{
    ProgramResult result;
    QProcess p;
    p.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.start(program, arguments);
    result.started = p.waitForStarted(10000);
    if (!result.started)
        return result;
    result.finished = p.waitForFinished(timeoutMs);
    if (!result.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // QProcess's exit code means something only after a normal exit; a crashed or killed child
    // gives -1.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.out = p.readAllStandardOutput();
    result.err = p.readAllStandardError();
    return result;
}

bool PidFileNames(const QString &path, const QProcess &process)
{
    QFile f(path);
    if (process.state() != QProcess::Running || !f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    // An empty file or text that is no number leaves ok false and counts as not ready.
    const qint64 pid = f.read(32).trimmed().toLongLong(&ok);
    return ok && pid == process.processId();
}

void StopProgram(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
