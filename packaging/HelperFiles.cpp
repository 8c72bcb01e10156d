// zelvo-helper-files: writes the helper's socket and service units, its scope file and its polkit action
// for the Debian package: the texts NuvekHelper --install writes, with the package's paths.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>

#include "DeploymentSettings.h"
#include "HelperInstall.h"

namespace {
// Replaces the whole content of the file. A short write counts as a failure, just as a failed open
// does.
bool Put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "zelvo-helper-files: can't write %s\n", qUtf8Printable(path));
        return false;
    }
    return true;
}
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    // zelvo-helper-files OUTDIR HELPER-PROGRAM BINDIR [ROOT...]
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: zelvo-helper-files OUTDIR HELPER-PROGRAM BINDIR [ROOT...]\n");
        return 2;
    }
    const QString out = args[1];
    const QString helper = args[2];
    const QString bindir = args[3];
    // Creates missing parent directories too. Its result is not looked at: without the directory,
    // the first Put fails and reports it.
    QDir().mkpath(out);
    // Works on its own copy of the text. The full program path is replaced before the directory
    // prefix, since a path under that prefix would no longer match afterwards. With BINDIR
    // /usr/bin, "/usr/local/bin/x" becomes "/usr/bin/x".
    auto packaged = [&](QString text) {
        text.replace(QString::fromLatin1(kInstalledHelperProgram), helper);
        text.replace(QStringLiteral("/usr/local/bin/"), bindir + QLatin1Char('/'));
        return text.toUtf8();
    };
    HelperInstallOptions options;
    // Without ROOT arguments this is an empty list.
    options.roots = args.mid(4);
    const DeploymentSettings defaults;
    // The first failure stops the chain: later files are not written, those already written stay,
    // and the exit code is 1.
    const bool ok = Put(out + QStringLiteral("/zelvo-helper.socket"), packaged(HelperSocketUnitText(defaults.helperSocketPath())))
                    && Put(out + QStringLiteral("/zelvo-helper.service"), packaged(HelperServiceUnitText(helper)))
                    && Put(out + QStringLiteral("/helper.conf"), packaged(QString::fromUtf8(HelperScopeText(QByteArray(), options))))
                    && Put(out + QLatin1Char('/') + defaults.helperLabel + QStringLiteral(".policy"),
                           packaged(HelperPolicyText(defaults.helperLabel)));
    return ok ? 0 : 1;
}
