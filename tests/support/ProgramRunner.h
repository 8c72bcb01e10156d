// Runs a program to its end, or up to a time limit, and keeps what it printed.
#pragma once

#include <QByteArray>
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

ProgramResult RunProgram(const QString &program, const QStringList &arguments, int timeoutMs = 60000,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                         const QString &workingDirectory = QString());
