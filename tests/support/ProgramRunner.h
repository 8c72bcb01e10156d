// Runs a program to its end, or up to a time limit, and keeps what it printed.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramResult
{
    bool started = false;
    bool finished = false; // false: killed at the time limit
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString text() const { return QString::fromUtf8(out + err); }
};

// The pid file at path names the running process: a server that writes it once its listening sockets are
// open (nginx, tinyproxy) has its port. Until then a listener found on the port may be another test's.
bool PidFileNames(const QString &path, const QProcess &process);

// Ends a program still running: SIGTERM, at most graceMs for it to end, then SIGKILL.
void StopProgram(QProcess &process, int graceMs = 5000);

ProgramResult RunProgram(const QString &program, const QStringList &arguments, int timeoutMs = 60000,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                         const QString &workingDirectory = QString());
