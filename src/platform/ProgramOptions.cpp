/*
 * Scans the arguments for a help or version request, builds the version line and writes text out
 * with a check that it got through.
 */
#include "ProgramOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

StandardRequest FindStandardRequest(const QStringList &arguments)
{
    StandardRequest found = StandardRequest::None;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return StandardRequest::Help;
        // The scan goes on after this match because a later help option must still win: "-V -h"
        // gives Help.
        if (a == QLatin1String("--version") || a == QLatin1String("-V"))
            found = StandardRequest::Version;
    }
    return found;
}

StandardRequest FindStandardRequest(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return FindStandardRequest(arguments);
}

QString VersionText(const QString &program) { return program + QStringLiteral(" " ZELVO_VERSION "\n"); }

bool WriteToStandardOutput(const char *program, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a failure
    // left by the fputs before it.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "%s: can't write to standard output: %s\n", program, std::strerror(errno));
    return false;
}
