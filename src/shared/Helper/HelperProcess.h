// Running the few programs the helper needs (groupadd, gpasswd, systemctl, pkexec): always from an
// argument vector with a fixed environment, never through a shell.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProgramResult
{
    bool started = false;
    bool timedOut = false;
    int status = -1;     // exit status; -1 when it did not start, was killed or timed out
    int error = 0;       // errno when it did not start
    QByteArray output;   // standard output and error, when captured (at most 4 KiB)

    bool ok() const { return started && !timedOut && status == 0; }
    // A short description for log lines: the program's own words, else what happened.
    QString description() const;
};

// The program's absolute path in the system directories (/usr/sbin, /usr/bin, /sbin, /bin), or null.
QString FindSystemProgram(const QString &name);

// Runs argv[0] (an absolute path) with PATH=/usr/sbin:/usr/bin:/sbin:/bin and LC_ALL=C and waits at most
// timeoutMs (killed after that). With captureOutput its standard output and error are read; otherwise
// they are those of this process. Standard input is /dev/null unless keepInput.
ProgramResult RunProgram(const QStringList &argv, int timeoutMs, bool captureOutput, bool keepInput = false);
