/*
 * Turns the command line of the update program into a CliParseResult: help or version text, an
 * error text, or options to run with. ParseCliOptions() declares the options, answers a help or
 * version request before it parses, then checks the values one by one and finally the
 * combinations. The first problem found ends the work with its message in the result's text, and
 * the action becomes Run after the last check has passed. Nothing is printed or applied here; that
 * is left to the caller.
 */
#include "CliOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cmath>

#include "DeploymentSettings.h"
#include "ProgramOptions.h"

namespace {
// The parser's own texts, which it translates under its class's name: listed here so that the
// template offers them beside ours.
[[maybe_unused]] const char *const kParserTexts[] = {
    QT_TRANSLATE_NOOP("QCommandLineParser", "Usage: %1"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "[options]"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Options:"),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Unknown option '%1'."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Unknown options: %1."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Missing value after '%1'."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Unexpected value after '%1'."),
};
}

// Names match exactly, including case: "Personal" is known, "personal" is not. An unknown name
// gives 0, which ParseCliOptions() also reads as "no type given", so no real type may have the
// code 0.
uint32_t SystemTypeFromName(const QString &name)
{
    if (name == QLatin1String("KH"))
        return 0x4B482020;
    if (name == QLatin1String("AH"))
        return 0x41482020;
    if (name == QLatin1String("DC"))
        return 0x44432020;
    if (name == QLatin1String("Personal"))
        return 0x50657273;
    return 0;
}

// On an error the text is set and the action stays as CliParseResult starts it. Options read
// before the error remain in the result, so a caller must look at the action before it uses them.
CliParseResult ParseCliOptions(const QStringList &arguments)
{
    CliParseResult result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        CliOptions::tr("Brings the media library up to date: checks in with the distribution server, fetches the\n"
                       "databases when they are out of date, downloads what is missing or not current, removes what\n"
                       "the databases no longer list, and checks again.")
        + QStringLiteral("\n\n")
        + CliOptions::tr("Exit status: 0 up to date; 1 not up to date (the reason is on standard error);\n"
                         "2 wrong usage or configuration; 3 the distribution server does not answer;\n"
                         "4 --check-only found work to do; 5 the media server cannot be reached;\n"
                         "6 the media server denied the credential; 7 distribution is on hold; 8 inconsistent database set;\n"
                         "130 after SIGINT, 143 after SIGTERM."));
    QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, CliOptions::tr("Show this help."));
    QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, CliOptions::tr("Show the version."));
    // The last argument, the value's name, is what makes an option take a value; options declared
    // without one, such as --check-only, are plain switches.
    QCommandLineOption config(QStringLiteral("config"),
                              CliOptions::tr("Deployment settings file (default $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf)."),
                              QStringLiteral("FILE"));
    QCommandLineOption checkOnly(QStringLiteral("check-only"),
                                 CliOptions::tr("Stop after the check and print what would be downloaded and removed."));
    QCommandLineOption timeout(QStringLiteral("timeout"),
                               CliOptions::tr("Give up when nothing has moved for this long (default 300)."),
                               QStringLiteral("SECONDS"));
    QCommandLineOption maxTime(QStringLiteral("max-time"),
                               CliOptions::tr("End the run after this long, however much moves (default "
                                              "timing/maxTime; 0: no limit)."),
                               QStringLiteral("SECONDS"));
    QCommandLineOption baseDir(QStringLiteral("base-dir"), CliOptions::tr("Set and save the library's base directory."),
                               QStringLiteral("DIR"));
    QCommandLineOption systemType(QStringLiteral("system-type"),
                                  CliOptions::tr("Set and save the system type: KH, AH, DC or Personal."),
                                  QStringLiteral("TYPE"));
    QCommandLineOption language(QStringLiteral("language"), CliOptions::tr("Set and save the sign language (e.g. ASL)."),
                                QStringLiteral("ABBREV"));
    QCommandLineOption limitRate(QStringLiteral("limit-rate"),
                                 CliOptions::tr("Download at most RATE bytes a second, all files together (k, M, G: powers "
                                                "of 1024, as in 500k or 2M; 0: no limit). Overrides transfers/maxRate."),
                                 QStringLiteral("RATE"));
    QCommandLineOption mirror(QStringLiteral("mirror"),
                              CliOptions::tr("Ask this hall mirror first for every file (http://HOST[:PORT]/). "
                                             "Overrides mediaServer/mirror."),
                              QStringLiteral("URL"));
    QCommandLineOption quiet(QStringLiteral("quiet"), CliOptions::tr("Print only errors and the result."));
    QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")}, CliOptions::tr("Also mirror the log to standard error."));
    QCommandLineOption status(QStringLiteral("status"),
                              CliOptions::tr("Print how the last update ended and what the last check found; exit 0 only "
                                             "when the last update left the library up to date."));
    QCommandLineOption json(QStringLiteral("json"), CliOptions::tr("With --status: print the record as JSON."));
    QCommandLineOption helper(QStringLiteral("helper"),
                              CliOptions::tr("How the library's files are made: \"service\" (through the running "
                                             "helper, for an account that is not root) or \"inprocess\" (default). "
                                             "Overrides helper/mode."),
                              QStringLiteral("MODE"));
    // The parser has to know the options before helpText() and parse() below: an option left out
    // of these lists would be missing from the help and refused as unknown.
    parser.addOptions({help, version, config, checkOnly, timeout, maxTime, limitRate, baseDir, systemType, language, quiet, verbose});
    parser.addOptions({status, json, mirror, helper});

    // Help and version wherever they stand, also beside a wrong option.
    switch (FindStandardRequest(arguments)) {
    case StandardRequest::Help:
        result.action = CliParse::Help;
        result.text = parser.helpText();
        return result;
    case StandardRequest::Version:
        result.action = CliParse::Version;
        result.text = VersionText(QStringLiteral("zelvo-update"));
        return result;
    case StandardRequest::None:
        break;
    }
    // parse() reports a problem through its return value, where QCommandLineParser::process()
    // would print the message and end the program itself.
    if (!parser.parse(arguments)) {
        result.text = parser.errorText();
        return result;
    }
    // The program takes options alone, so a stray word is an error; the first one is named.
    if (!parser.positionalArguments().isEmpty()) {
        result.text = CliOptions::tr("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return result;
    }
    CliOptions &o = result.options;
    o.configFile = parser.value(config);
    // An option that was not given also reads as empty, so isSet() tells "--config=" (an error)
    // from no --config at all (the default applies).
    if (parser.isSet(config) && o.configFile.isEmpty()) {
        result.text = CliOptions::tr("--config needs a file");
        return result;
    }
    o.checkOnly = parser.isSet(checkOnly);
    if (parser.isSet(timeout)) {
        bool ok = false;
        double t = parser.value(timeout).toDouble(&ok);
        if (!ok || !std::isfinite(t) || t <= 0 || t > 30 * 86400) {
            result.text = CliOptions::tr("--timeout needs a number of seconds above 0, not '%1'").arg(parser.value(timeout));
            return result;
        }
        o.timeoutSeconds = t;
    }
    if (parser.isSet(maxTime)) {
        bool ok = false;
        double t = parser.value(maxTime).toDouble(&ok);
        // Unlike --timeout, 0 is accepted here, as it stands for no limit. The upper bound is the
        // same 30 days.
        if (!ok || !std::isfinite(t) || t < 0 || t > 30 * 86400) {
            result.text = CliOptions::tr("--max-time needs a number of seconds (0: no limit), not '%1'").arg(parser.value(maxTime));
            return result;
        }
        o.maxTimeSeconds = t;
    }
    if (parser.isSet(limitRate)) {
        quint64 rate = 0;
        // The cap of 2 to the power of 50 bytes a second keeps the value far inside the range of
        // qint64, so the conversion below cannot overflow. With powers of 1024, 500k is 512000 and
        // 2M is 2097152.
        if (!ParseByteCount(parser.value(limitRate), &rate) || rate > quint64(1) << 50) {
            result.text = CliOptions::tr("--limit-rate needs bytes a second such as 500k or 2M, not '%1'")
                              .arg(parser.value(limitRate));
            return result;
        }
        o.limitRate = qint64(rate);
    }
    if (parser.isSet(mirror)) {
        o.mirror = parser.value(mirror);
        if (!AcceptableMirrorURL(o.mirror)) {
            // A credential written into the address stays unshown.
            result.text = CliOptions::tr("--mirror needs an http:// or https:// URL with a host and no credential, not '%1'")
                              .arg(MirrorAddressShown(o.mirror));
            return result;
        }
    }
    if (parser.isSet(baseDir)) {
        const QString dir = parser.value(baseDir);
        // An empty value names no directory, and a null character cannot be part of a path.
        if (dir.isEmpty() || dir.contains(QChar(0))) {
            result.text = CliOptions::tr("--base-dir needs a directory");
            return result;
        }
        // A relative path is resolved against the current directory now, so a later change of
        // directory does not alter its meaning. Started in /srv, "media/../lib/" becomes
        // "/srv/lib"; symbolic links are not resolved.
        o.baseDir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    }
    if (parser.isSet(systemType)) {
        o.systemType = SystemTypeFromName(parser.value(systemType));
        if (!o.systemType) {
            result.text = CliOptions::tr("--system-type must be KH, AH, DC or Personal, not '%1'").arg(parser.value(systemType));
            return result;
        }
    }
    if (parser.isSet(language)) {
        o.language = parser.value(language);
        // What passes can stand as a single plain name in a path: "ASL" does, while an empty
        // value, "..", ".x" and "a/b" are refused.
        if (o.language.isEmpty() || o.language.contains(QLatin1Char('/')) || o.language.startsWith(QLatin1Char('.'))
            || o.language.contains(QChar(0))) {
            result.text = CliOptions::tr("--language needs an abbreviation such as ASL, not '%1'").arg(o.language);
            return result;
        }
    }
    if (parser.isSet(helper)) {
        o.helperMode = parser.value(helper);
        // Both words must match exactly. Without --helper the mode is not touched here, so the
        // configured one can apply.
        if (o.helperMode != QLatin1String("service") && o.helperMode != QLatin1String("inprocess")) {
            result.text = CliOptions::tr("--helper must be service or inprocess, not '%1'").arg(o.helperMode);
            return result;
        }
    }
    o.quiet = parser.isSet(quiet);
    o.verbose = parser.isSet(verbose);
    o.status = parser.isSet(status);
    o.json = parser.isSet(json);
    // The reverse is fine: --status without --json is accepted.
    if (o.json && !o.status) {
        result.text = CliOptions::tr("--json goes with --status");
        return result;
    }
    // The values can be tested instead of isSet(), because the blocks above have already refused
    // an empty directory or language and a type of 0. Options outside this test, such as --config
    // or --timeout, may stand beside --status.
    if (o.status && (o.checkOnly || !o.baseDir.isEmpty() || o.systemType || !o.language.isEmpty())) {
        result.text = CliOptions::tr("--status only reads the last update's record");
        return result;
    }
    if (o.quiet && o.verbose) {
        result.text = CliOptions::tr("--quiet and --verbose exclude each other");
        return result;
    }
    // Set last, so that Run means every check above has passed.
    result.action = CliParse::Run;
    return result;
}
