// The options every program reads the same way: --help/-h and --version/-V anywhere among the
// arguments, --verbose/-v for the log on standard error. They are looked for before anything else
// is set up, so they work without a display, a settings file or a network.
#pragma once

#include <QString>
#include <QStringList>

enum class StandardRequest { None, Help, Version };

// --help/-h or --version/-V among the arguments (argv[0] first, nothing after "--"); help wins.
StandardRequest FindStandardRequest(const QStringList &arguments);
StandardRequest FindStandardRequest(int argc, char **argv);

// "PROGRAM VERSION\n".
QString VersionText(const QString &program);

// Writes text to standard output; on a failed write says so on standard error ("PROGRAM: can't write
// to standard output: WHY") and returns false.
bool WriteToStandardOutput(const char *program, const QString &text);
