// The Debian package as CPack builds it from this build: its contents, its control data, and its
// programs started from the extracted package. Nothing is installed on the machine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "DeploymentSettings.h"
#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {
// Builds the Debian package and its debug-symbol package from the current build tree, then
// inspects both with the system's packaging tools. The tables of expected paths and programs drive
// many of those checks, and the CMake cache decides which hardening rules apply. The steps depend
// on their order: the build yields the packages, these are extracted, and later checks read the
// extracted trees. Two further tests compare the example configuration with the settings reader in
// both directions, and run the postinst script against stubs that record how they were called.
struct Entry
{
    // Written as dpkg-deb lists it, with the leading "./", because it is looked up as an exact key
    // in the result of ParseListing.
    const char *path;
    const char *mode; // expected permission text of dpkg-deb -c, or null for any
};

// What an installation needs; the listing may hold more (directories).
const Entry kExpected[] = {
    {"./usr/bin/zelvo-update", "-rwxr-xr-x"},
    {"./usr/bin/zelvo-updater", "-rwxr-xr-x"},
    {"./usr/libexec/zelvo/NuvekHelper", "-rwxr-xr-x"},
    {"./usr/bin/zelvo-distserver", "-rwxr-xr-x"},
    {"./usr/share/applications/zelvo-updater.desktop", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/scalable/apps/zelvo-updater.svg", "-rw-r--r--"},
    {"./etc/zelvo/zelvo.conf", "-rw-r-----"},
    {"./usr/share/doc/zelvo-media-updater/examples/zelvo.conf", nullptr},
    {"./lib/systemd/system/zelvo-update.service", "-rw-r--r--"},
    {"./lib/systemd/system/zelvo-update.timer", "-rw-r--r--"},
    {"./lib/systemd/system/zelvo-helper.socket", "-rw-r--r--"},
    {"./lib/systemd/system/zelvo-helper.service", "-rw-r--r--"},
    {"./etc/zelvo/helper.conf", "-rw-r--r--"},
    {"./usr/share/polkit-1/actions/org.zelvo.NuvekHelper.policy", "-rw-r--r--"},
    {"./usr/share/man/man1/zelvo-update.1.gz", nullptr},
    {"./usr/share/man/man1/zelvo-updater.1.gz", nullptr},
    {"./usr/share/man/man8/NuvekHelper.8.gz", nullptr},
    {"./usr/share/man/man8/zelvo-distserver.8.gz", nullptr},
    {"./lib/systemd/system/zelvo-distserver@.service", "-rw-r--r--"},
    {"./usr/share/doc/zelvo-media-updater/examples/zelvo-distserver-nginx.conf", nullptr},
    {"./usr/share/zelvo-media-updater/nginx/zelvo-mirror.conf", "-rw-r--r--"},
    {"./etc/logrotate.d/zelvo-distserver", "-rw-r--r--"},
    {"./usr/share/doc/zelvo-media-updater/copyright", "-rw-r--r--"},
    {"./usr/share/doc/zelvo-media-updater/changelog.gz", "-rw-r--r--"},
    {"./usr/share/zelvo-media-updater/translations/zelvo_de.qm", "-rw-r--r--"},
    {"./usr/share/zelvo-media-updater/translations/zelvo_es.qm", "-rw-r--r--"},
    {"./usr/share/zelvo-media-updater/translations/zelvo_fr.qm", "-rw-r--r--"},
    {"./usr/share/zelvo-media-updater/translations/zelvo_pt_BR.qm", "-rw-r--r--"},
    {"./usr/share/zelvo-media-updater/translations/zelvo_en.qm", "-rw-r--r--"},
};

// The installed programs, each stripped, hardened, and with its symbols in the debug package.
const char *const kPrograms[] = {"usr/bin/zelvo-update", "usr/bin/zelvo-updater", "usr/libexec/zelvo/NuvekHelper",
                                 "usr/bin/zelvo-distserver"};

// Falls back to the sbin directories because an ordinary user's PATH may leave them out. An empty
// result means the tool was found in neither place; the callers then skip the test, fail it or
// leave out the check that needs the tool.
QString Tool(const char *name)
{
    QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QString::fromLatin1(name), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// The listing as path -> permission text.
QMap<QString, QString> ParseListing(const QByteArray &listing)
{
    QMap<QString, QString> entries;
    for (const QByteArray &raw : listing.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // An entry has at least six fields. This drops the empty piece after the last newline, and
        // it also guarantees that fields[0] exists below.
        if (fields.size() < 6)
            continue;
        // perms owner size date time path (a path may hold blanks; links carry " -> target").
        QString path = line.mid(line.indexOf(QStringLiteral("./")));
        // The key is the link's own name: "./a -> b" is stored as "./a". A check of a link's
        // target therefore has to search the raw listing.
        int arrow = path.indexOf(QStringLiteral(" -> "));
        if (arrow > 0)
            path = path.left(arrow);
        entries.insert(path, fields[0]);
    }
    return entries;
}

// A value of this build's CMake cache ("ON", a path, ...), or empty.
QString CacheValue(const QString &name)
{
    const QString cache = QString::fromUtf8(ReadFile(BinaryDir() + QStringLiteral("/CMakeCache.txt")));
    // A cache entry has the form NAME:TYPE=value, so "ZELVO_TSAN:BOOL=ON" yields "ON". The name is
    // escaped to be matched literally, and the multiline option lets the anchors work on each line
    // of the file.
    QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral(":[A-Z]+=(.*)$"),
                          QRegularExpression::MultilineOption);
    QRegularExpressionMatch m = re.match(cache);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Upper-cases the value before comparing, so "on" and "ON" both count. Any other text reads as
// off, including the empty string CacheValue returns for an entry that is not in the cache.
bool CacheOn(const QString &name)
{
    const QString v = CacheValue(name).toUpper();
    return v == QStringLiteral("ON") || v == QStringLiteral("TRUE") || v == QStringLiteral("1") || v == QStringLiteral("YES");
}

// Returns the rest of the first line that starts with the field name, or an empty string if there
// is none. Continuation lines of a folded field are not part of the result.
QString ControlField(const QString &control, const QString &field)
{
    // dpkg-deb -I indents the control text by one blank, hence the optional blank. The anchor
    // keeps "Depends" from matching inside "Pre-Depends".
    QRegularExpression re(QStringLiteral("^ ?") + QRegularExpression::escape(field) + QStringLiteral(": (.*)$"),
                          QRegularExpression::MultilineOption);
    QRegularExpressionMatch m = re.match(control);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}
}

// ASSERT ends the test where later steps need the result, such as the package file or the
// extracted tree; EXPECT records a failure and goes on, so one run reports as much as it can.
// Without cpack or dpkg-deb the test is skipped, without lintian or readelf it fails, and the
// checks by systemd-analyze, groff and apt-get are left out when their tool is missing.
TEST(DebianPackage, BuildsWithTheExpectedContentsAndItsProgramsStart)
{
    const QString cpack = Tool("cpack");
    const QString dpkgDeb = Tool("dpkg-deb");
    if (cpack.isEmpty() || dpkgDeb.isEmpty())
        GTEST_SKIP() << "cpack or dpkg-deb is not installed";
    // Holds the built packages and both extracted trees, and is removed with them when the test
    // ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // The package from this build tree, into a private directory.
    ProgramResult built = RunProgram(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                             BinaryDir() + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"),
                                             dir.path()},
                                     240000, QProcessEnvironment::systemEnvironment(), BinaryDir());
    ASSERT_TRUE(built.finished && built.exitCode == 0) << built.text().toStdString();
    const QStringList debs = QDir(dir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // The pattern needs a dot directly before "deb", so the .ddeb beside it is not counted.
    // Exactly one match makes first() unambiguous.
    ASSERT_EQ(debs.size(), 1) << built.text().toStdString();
    const QString deb = dir.filePath(debs.first());
    EXPECT_TRUE(debs.first().startsWith(QStringLiteral("zelvo-media-updater_"))) << debs.first().toStdString();
    // The debug symbols in a package of their own beside it.
    const QStringList ddebs = QDir(dir.path()).entryList({QStringLiteral("*.ddeb")}, QDir::Files);
    ASSERT_EQ(ddebs.size(), 1) << built.text().toStdString();
    const QString ddeb = dir.filePath(ddebs.first());
    EXPECT_TRUE(ddebs.first().startsWith(QStringLiteral("zelvo-media-updater-dbgsym_"))) << ddebs.first().toStdString();

    // lintian: no error and no warning, nothing about hardening (fortify aside in a sanitizer build, whose
    // sanitizers check those calls instead).
    const QString lintian = Tool("lintian");
    ASSERT_FALSE(lintian.isEmpty()) << "lintian is missing: scripts/setup.sh installs it";
    ProgramResult linted = RunProgram(lintian, {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                                QStringLiteral("--display-info"), QStringLiteral("--no-tag-display-limit"), deb},
                                      240000);
    ASSERT_TRUE(linted.finished) << linted.text().toStdString();
    EXPECT_EQ(linted.exitCode, 0) << linted.text().toStdString();
    // Both flags are used again for the readelf checks further down, so lint and binaries are
    // judged by the same build options.
    const bool sanitized = CacheOn(QStringLiteral("ZELVO_SANITIZE")) || CacheOn(QStringLiteral("ZELVO_TSAN"));
    const bool hardened = CacheOn(QStringLiteral("ZELVO_HARDENING"));
    // The exit status covers errors and warnings only. Hardening tags may come at a lower level
    // that --display-info makes visible, so the output has to be read line by line as well.
    for (const QString &line : QString::fromUtf8(linted.out).split(QLatin1Char('\n'))) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: "))) << line.toStdString();
        // With hardening and a sanitizer both on, a line with hardening-no-fortify-functions is
        // let through, while any other hardening tag still fails the test. With hardening off no
        // such tag counts.
        if (hardened && line.contains(QStringLiteral(" hardening-"))
            && !(sanitized && line.contains(QStringLiteral("hardening-no-fortify-functions"))))
            ADD_FAILURE() << line.toStdString();
    }

    // The debug-symbol package passes the same lint; its sums are of paths inside it, and its
    // documentation is the main package's.
    ProgramResult lintedDebug = RunProgram(lintian, {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                                     QStringLiteral("--display-info"), QStringLiteral("--no-tag-display-limit"),
                                                     ddeb},
                                           240000);
    ASSERT_TRUE(lintedDebug.finished) << lintedDebug.text().toStdString();
    EXPECT_EQ(lintedDebug.exitCode, 0) << lintedDebug.text().toStdString();
    for (const QString &line : QString::fromUtf8(lintedDebug.out).split(QLatin1Char('\n')))
        EXPECT_FALSE(line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: "))) << line.toStdString();
    // Given a member name, dpkg-deb -I prints that control file alone, here the list of checksums.
    ProgramResult sums = RunProgram(dpkgDeb, {QStringLiteral("-I"), ddeb, QStringLiteral("md5sums")});
    ASSERT_EQ(sums.exitCode, 0) << sums.text().toStdString();
    const QStringList sumLines = QString::fromUtf8(sums.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An empty list would pass the loop below without a single check.
    EXPECT_FALSE(sumLines.isEmpty());
    // Each line is 32 hex digits, two blanks and a path relative to the package root. An absolute
    // path of the build machine fails, because "usr/lib/debug/" must follow the blanks directly.
    for (const QString &line : sumLines)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}  usr/lib/debug/\\S+$")).match(line).hasMatch())
            << line.toStdString();
    // The raw listing is searched because the check is about the link's target, which ParseListing
    // cuts off.
    ProgramResult debugListing = RunProgram(dpkgDeb, {QStringLiteral("-c"), ddeb});
    EXPECT_TRUE(debugListing.out.contains("./usr/share/doc/zelvo-media-updater-dbgsym -> zelvo-media-updater"))
        << debugListing.out.toStdString();

    // Contents.
    ProgramResult listing = RunProgram(dpkgDeb, {QStringLiteral("-c"), deb});
    ASSERT_EQ(listing.exitCode, 0) << listing.text().toStdString();
    const QMap<QString, QString> entries = ParseListing(listing.out);
    for (const Entry &e : kExpected) {
        SCOPED_TRACE(e.path);
        // A missing path ends the test here, since the later steps read several of these files
        // from the extracted tree.
        ASSERT_TRUE(entries.contains(QString::fromLatin1(e.path))) << listing.out.toStdString();
        // A null mode leaves the permissions open, but the path itself has still been required
        // above.
        if (e.mode) {
            EXPECT_EQ(entries.value(QString::fromLatin1(e.path)), QString::fromLatin1(e.mode));
        }
    }
    // This loop goes over every entry of the package, so it also covers files that kExpected does
    // not name.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Nothing outside the system's own places, nothing writable by others, no build paths.
        EXPECT_TRUE(it.key().startsWith(QStringLiteral("./usr/")) || it.key().startsWith(QStringLiteral("./etc/"))
                    || it.key().startsWith(QStringLiteral("./lib/")) || it.key() == QStringLiteral("./"))
            << it.key().toStdString();
        // The text is one type character followed by three triples for owner, group and others, so
        // index 8 is the write permission of others: 'w' in "-rw-rw-rw-", '-' in "-rw-r--r--". A
        // text too short for that index yields a null character and passes.
        EXPECT_NE(it.value().size() > 8 ? it.value()[8] : QChar(), QLatin1Char('w')) << it.key().toStdString();
        EXPECT_FALSE(it.key().contains(QStringLiteral("/usr/local"))) << it.key().toStdString();
    }

    // Control data: the name, dependencies found from the programs, conffiles and maintainer scripts.
    ProgramResult info = RunProgram(dpkgDeb, {QStringLiteral("-I"), deb});
    ASSERT_EQ(info.exitCode, 0) << info.text().toStdString();
    const QString control = QString::fromUtf8(info.out);
    EXPECT_EQ(ControlField(control, QStringLiteral("Package")), QStringLiteral("zelvo-media-updater"));
    // A substring test, so a package name with a suffix, such as libqt6core6t64, satisfies it too.
    EXPECT_TRUE(ControlField(control, QStringLiteral("Depends")).contains(QStringLiteral("libqt6core6")))
        << control.toStdString();
    EXPECT_TRUE(ControlField(control, QStringLiteral("Depends")).contains(QStringLiteral("polkitd | policykit-1")))
        << control.toStdString();
    // The long description does not repeat the synopsis, and its lines fit 80 columns.
    const QString description = QString::fromUtf8(RunProgram(dpkgDeb, {QStringLiteral("-f"), deb, QStringLiteral("Description")}).out);
    // dpkg-deb -f with one field prints its value without the field name: the first line is the
    // synopsis, and everything after it is the long description.
    const QString synopsis = description.section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString longDescription = description.section(QLatin1Char('\n'), 1);
    // Must come before the repetition check: every string contains the empty string, so an empty
    // synopsis would make that check fail for a misleading reason.
    ASSERT_FALSE(synopsis.isEmpty());
    EXPECT_FALSE(longDescription.trimmed().isEmpty()) << description.toStdString();
    EXPECT_FALSE(longDescription.contains(synopsis, Qt::CaseInsensitive)) << description.toStdString();
    for (const QString &line : longDescription.split(QLatin1Char('\n'))) {
        EXPECT_LE(line.size(), 80) << line.toStdString();
    }
    // The text of dpkg-deb -I also lists the members of the control archive, and that is where the
    // script names appear.
    EXPECT_TRUE(control.contains(QStringLiteral("postinst"))) << control.toStdString();
    EXPECT_TRUE(control.contains(QStringLiteral("prerm"))) << control.toStdString();
    ProgramResult conffiles = RunProgram(dpkgDeb, {QStringLiteral("-I"), deb, QStringLiteral("conffiles")});
    // The newline in the search text makes the path end there, so a longer file name with the same
    // beginning does not count.
    EXPECT_TRUE(conffiles.out.contains("/etc/zelvo/zelvo.conf\n")) << conffiles.text().toStdString();
    EXPECT_TRUE(conffiles.out.contains("/etc/zelvo/helper.conf\n")) << conffiles.text().toStdString();
    EXPECT_TRUE(conffiles.out.contains("/etc/logrotate.d/zelvo-distserver\n")) << conffiles.text().toStdString();

    // The programs start from the extracted tree.
    const QString root = dir.filePath(QStringLiteral("root"));
    ProgramResult extracted = RunProgram(dpkgDeb, {QStringLiteral("-x"), deb, root});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.text().toStdString();
    struct Run
    {
        const char *program;
        // An option name that has to appear in the help text, so that exit status 0 alone is not
        // enough.
        const char *mustMention;
    };
    // Paths here are relative to the extracted root. The graphical zelvo-updater is not in this
    // table; it is started in the German runs below.
    const Run runs[] = {{"usr/bin/zelvo-update", "--check-only"}, {"usr/libexec/zelvo/NuvekHelper", "--socket"},
                        {"usr/bin/zelvo-distserver", "--media-url"}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.program);
        ProgramResult help = RunProgram(root + QLatin1Char('/') + QString::fromLatin1(r.program), {QStringLiteral("--help")}, 30000);
        ASSERT_TRUE(help.started);
        EXPECT_EQ(help.exitCode, 0) << help.text().toStdString();
        EXPECT_TRUE(help.text().contains(QString::fromLatin1(r.mustMention))) << help.text().toStdString();
    }
    // The installed translations are the ones the program finds.
    QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
    german.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    // LC_ALL and LC_MESSAGES override LANG, and LANGUAGE takes precedence for the choice of
    // translations. If the machine's values stayed, LANG would not decide and the German texts
    // might not appear.
    german.remove(QStringLiteral("LC_ALL"));
    german.remove(QStringLiteral("LC_MESSAGES"));
    german.remove(QStringLiteral("LANGUAGE"));
    // Without the display variables these runs cannot reach a desktop session, so zelvo-updater
    // has to print its help and its argument error without one.
    german.remove(QStringLiteral("DISPLAY"));
    german.remove(QStringLiteral("WAYLAND_DISPLAY"));
    struct Said
    {
        // Relative to usr/bin, unlike the program paths of Run.
        const char *program;
        QStringList arguments;
        int exitCode;
        // Holds UTF-8 and has to be compared through fromUtf8; fromLatin1 would garble the umlauts
        // and the German quotation marks.
        const char *text;
    };
    // The last case passes a stray argument with an umlaut, so a single run covers exit status 2,
    // the translated message and the unharmed return of a non-ASCII argument.
    const Said germanRuns[] = {
        {"zelvo-update", {QStringLiteral("--help")}, 0, "Diese Hilfe anzeigen."},
        {"zelvo-updater", {QStringLiteral("--help")}, 0, "Hält die Medienbibliothek der Versammlung auf dem neuesten Stand."},
        {"zelvo-updater", {QStringLiteral("übrig")}, 2, "zelvo-updater: unerwartetes Argument „übrig“\nSiehe „zelvo-updater --help“."},
    };
    for (const Said &r : germanRuns) {
        SCOPED_TRACE(r.program);
        const ProgramResult run = RunProgram(root + QStringLiteral("/usr/bin/") + QString::fromLatin1(r.program), r.arguments, 30000, german);
        EXPECT_EQ(run.exitCode, r.exitCode) << run.text().toStdString();
        EXPECT_TRUE(run.text().contains(QString::fromUtf8(r.text))) << run.text().toStdString();
    }

    // Stripped programs, each with its symbols in the debug package under its build id; built hardened
    // (relro, immediate binding, position-independent, stack protector, fortify outside sanitizer builds).
    const QString readelf = Tool("readelf");
    ASSERT_FALSE(readelf.isEmpty());
    const QString symbols = dir.filePath(QStringLiteral("dbgsym"));
    ProgramResult extractedSymbols = RunProgram(dpkgDeb, {QStringLiteral("-x"), ddeb, symbols});
    ASSERT_EQ(extractedSymbols.exitCode, 0) << extractedSymbols.text().toStdString();
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        const QString path = root + QLatin1Char('/') + QString::fromLatin1(program);
        const QString sections = RunProgram(readelf, {QStringLiteral("-S"), QStringLiteral("-W"), path}).text();
        EXPECT_FALSE(sections.contains(QStringLiteral(".debug_info"))) << "not stripped";
        // The blanks on both sides make this match the section name as a whole. The dynamic symbol
        // table, .dynsym, is a different section that survives stripping and is read further down.
        EXPECT_FALSE(sections.contains(QStringLiteral(" .symtab "))) << "not stripped";
        const QString notes = RunProgram(readelf, {QStringLiteral("-n"), path}).text();
        // Debug files are stored by build id: the first two hex digits name the directory and the
        // rest name the file. An id "ab12cd" is therefore looked up as .build-id/ab/12cd.debug,
        // which is why the pattern captures two groups.
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]{2})([0-9a-f]+)")).match(notes);
        ASSERT_TRUE(id.hasMatch()) << notes.toStdString();
        const QString debugFile = symbols + QStringLiteral("/usr/lib/debug/.build-id/") + id.captured(1) + QLatin1Char('/')
                                  + id.captured(2) + QStringLiteral(".debug");
        EXPECT_TRUE(QFileInfo(debugFile).isFile()) << debugFile.toStdString();
        // A build without ZELVO_HARDENING is still checked for stripping and for its symbol file;
        // just the hardening properties are left out.
        if (!hardened)
            continue;
        const QString dynamic = RunProgram(readelf, {QStringLiteral("-d"), QStringLiteral("-W"), path}).text();
        // The dot does not match a newline, so the flag must stand on the FLAGS_1 line itself. A
        // line ending in "Flags: NOW PIE" satisfies both this check and the next.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("FLAGS_1\\)\\s+Flags: .*NOW")).match(dynamic).hasMatch()) << dynamic.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("FLAGS_1\\)\\s+Flags: .*PIE")).match(dynamic).hasMatch()) << dynamic.toStdString();
        const QString segments = RunProgram(readelf, {QStringLiteral("-l"), QStringLiteral("-W"), path}).text();
        EXPECT_TRUE(segments.contains(QStringLiteral("GNU_RELRO"))) << segments.toStdString();
        // Calls into the C library remain visible as dynamic symbols in a stripped program, so
        // this table can show whether protected functions are in use.
        const QString dynsyms = RunProgram(readelf, {QStringLiteral("--dyn-syms"), QStringLiteral("-W"), path}).text();
        EXPECT_TRUE(dynsyms.contains(QStringLiteral("__stack_chk_fail"))) << "no stack protector";
        if (!sanitized) {
            // Matches fortified variants such as "__memcpy_chk@". The stack protector's
            // "__stack_chk_fail" does not match, because "_chk" must be followed directly by the
            // "@" of the symbol version.
            EXPECT_TRUE(QRegularExpression(QStringLiteral(" __[a-z]+_chk@")).match(dynsyms).hasMatch()) << "no fortified calls";
        }
    }

    // The helper's files name the package's paths, not those of a local installation.
    const QString service = QString::fromUtf8(ReadFile(root + QStringLiteral("/lib/systemd/system/zelvo-helper.service")));
    // The newlines on both sides demand the whole line, so an argument added to ExecStart fails
    // here.
    EXPECT_TRUE(service.contains(QStringLiteral("\nExecStart=/usr/libexec/zelvo/NuvekHelper\n"))) << service.toStdString();
    const QString scope = QString::fromUtf8(ReadFile(root + QStringLiteral("/etc/zelvo/helper.conf")));
    // Each text is a complete line with both of its newlines, so a commented-out entry or a longer
    // path does not satisfy it.
    for (const char *line : {"\nclient /usr/bin/zelvo-updater\n", "\nclient /usr/bin/zelvo-update\n", "\nroot /var/lib/Zelvo\n",
                             "\nroot /srv/zelvo\n", "\ngroup kandro-users\n"})
        EXPECT_TRUE(scope.contains(QString::fromLatin1(line))) << line << scope.toStdString();
    for (const char *file : {"/lib/systemd/system/zelvo-helper.service", "/lib/systemd/system/zelvo-helper.socket",
                             "/etc/zelvo/helper.conf", "/usr/share/polkit-1/actions/org.zelvo.NuvekHelper.policy"})
        EXPECT_FALSE(ReadFile(root + QString::fromLatin1(file)).contains("/usr/local/")) << file;

    // systemd accepts the units (against the extracted tree, with the machine's own units beside them).
    const QString analyze = Tool("systemd-analyze");
    // The package's units refer to units of the system, so verification needs the machine's own
    // files as well as the tool. A machine without sysinit.target, such as a minimal container,
    // leaves this check out.
    if (!analyze.isEmpty() && QFileInfo::exists(QStringLiteral("/lib/systemd/system/sysinit.target"))) {
        const QString units = root + QStringLiteral("/lib/systemd/system");
        // The -n option keeps existing files, so the package's units win over installed ones of
        // the same name, and the later checks still read the package's versions. The target
        // directory is passed as $1 and not pasted into the command, so the shell does not parse
        // it; the "sh" before it fills $0.
        ProgramResult copied = RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cp -an /lib/systemd/system/. \"$1\""),
                                                                      QStringLiteral("sh"), units});
        ASSERT_EQ(copied.exitCode, 0) << copied.text().toStdString();
        QStringList args = {QStringLiteral("verify"), QStringLiteral("--man=no"), QStringLiteral("--root=") + root};
        // The template unit is verified through an instance name, because a template cannot be
        // loaded without one.
        for (const char *unit : {"zelvo-update.service", "zelvo-update.timer", "zelvo-helper.socket", "zelvo-helper.service",
                                 "zelvo-distserver@12422.service"})
            args << units + QLatin1Char('/') + QString::fromLatin1(unit);
        ProgramResult verified = RunProgram(analyze, args);
        EXPECT_EQ(verified.exitCode, 0) << verified.text().toStdString();
        // systemd-analyze can print a warning and still return 0, so silence is required besides
        // the exit status.
        EXPECT_TRUE(verified.text().trimmed().isEmpty()) << verified.text().toStdString();
    }

    // The units that run unattended are confined as systemd-analyze security rates them: "OK" (at most
    // 2.0 of 10) or better. The nightly update runs as its own account, through the helper, whose scope
    // lets its program call it.
    if (!analyze.isEmpty()) {
        const struct
        {
            const char *unit;
            // The highest exposure level accepted, the limit itself included. A lower level means
            // tighter confinement.
            double most;
        } confined[] = {{"zelvo-update.service", 2.0}, {"zelvo-distserver@.service", 2.0}, {"zelvo-helper.service", 2.5}};
        for (const auto &u : confined) {
            SCOPED_TRACE(u.unit);
            // Offline mode rates the unit file at the given path and does not ask a running
            // service manager.
            ProgramResult rated = RunProgram(analyze, {QStringLiteral("security"), QStringLiteral("--offline=true"),
                                                       root + QStringLiteral("/lib/systemd/system/") + QString::fromLatin1(u.unit)});
            // From a line such as "Overall exposure level for zelvo-update.service: 1.4 OK" this
            // captures "1.4".
            const QRegularExpressionMatch level =
                QRegularExpression(QStringLiteral("Overall exposure level for \\S+: ([0-9.]+) ")).match(QString::fromUtf8(rated.out));
            ASSERT_TRUE(level.hasMatch()) << rated.text().toStdString();
            // Printed on success too, so that the test log shows how close each unit is to its
            // limit.
            std::printf("systemd-analyze security %s: %s\n", u.unit, qPrintable(level.captured(1)));
            EXPECT_LE(level.captured(1).toDouble(), u.most) << rated.text().toStdString();
        }
    }
    const QString update = QString::fromUtf8(ReadFile(root + QStringLiteral("/lib/systemd/system/zelvo-update.service")));
    EXPECT_TRUE(update.contains(QStringLiteral("\nUser=zelvo\n"))) << update.toStdString();
    // Takes the text after "ExecStart=" up to the end of that line, arguments included; the first
    // word of it is the program path.
    const QString updateProgram = update.section(QStringLiteral("\nExecStart="), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(updateProgram.contains(QStringLiteral(" --helper service"))) << updateProgram.toStdString();
    // Ties the unit to the helper's scope: "/usr/bin/zelvo-update --helper service" would require
    // the line "client /usr/bin/zelvo-update" in helper.conf. Whoever moves the program has to
    // change both files.
    EXPECT_TRUE(scope.contains(QStringLiteral("\nclient ") + updateProgram.section(QLatin1Char(' '), 0, 0) + QLatin1Char('\n')))
        << updateProgram.toStdString() << "\n" << scope.toStdString();
    // The same directories have to appear in two places: as roots in the helper's scope and among
    // the paths the update unit may write to.
    for (const char *writable : {"/var/lib/Zelvo", "/srv/zelvo"}) {
        EXPECT_TRUE(scope.contains(QStringLiteral("\nroot %1\n").arg(QString::fromLatin1(writable)))) << writable;
        EXPECT_TRUE(update.section(QStringLiteral("\nReadWritePaths="), 1).section(QLatin1Char('\n'), 0, 0).contains(QString::fromLatin1(writable)))
            << writable;
    }

    // The desktop entry starts a program of the package and names its icon.
    const QString desktop = QString::fromUtf8(ReadFile(root + QStringLiteral("/usr/share/applications/zelvo-updater.desktop")));
    EXPECT_TRUE(desktop.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // Cuts the command at its first blank, so an entry like "zelvo-updater %U" yields
    // "zelvo-updater". The remainder is looked up in the package's usr/bin and has to be a bare
    // program name.
    const QString exec = desktop.section(QStringLiteral("\nExec="), 1).section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 0, 0);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/usr/bin/") + exec)) << exec.toStdString();
    // The entry names the icon without directory or extension; both are added here to find the
    // file in the icon theme.
    const QString icon = desktop.section(QStringLiteral("\nIcon="), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/") + icon + QStringLiteral(".svg")))
        << icon.toStdString();

    // The man pages render without warnings.
    const QString groff = Tool("groff");
    if (!groff.isEmpty()) {
        for (const Entry &e : kExpected) {
            const QString path = QString::fromLatin1(e.path);
            // The suffix selects the man pages and also changelog.gz, which therefore has to pass
            // groff without a warning too.
            if (!path.endsWith(QStringLiteral(".gz")))
                continue;
            SCOPED_TRACE(e.path);
            // The options turn on all of groff's warnings and suppress the rendered text. The
            // status of the pipeline is that of groff, its last command.
            ProgramResult text = RunProgram(QStringLiteral("/bin/sh"),
                                            {QStringLiteral("-c"), QStringLiteral("gzip -dc \"$1\" | \"$2\" -man -Tutf8 -ww -z"),
                                             QStringLiteral("sh"), root + QLatin1Char('/') + path, groff});
            EXPECT_EQ(text.exitCode, 0) << text.text().toStdString();
            // groff reports warnings on standard error and may still return 0, so that stream has
            // to be empty.
            EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();
        }
    }

    // apt would install it on this system: every dependency resolves (a simulation changes nothing).
    const QString aptGet = Tool("apt-get");
    if (!aptGet.isEmpty()) {
        // The -s option only simulates, and with locking switched off the run does not need the
        // package database's locks, which an ordinary user cannot take. The path contains a slash,
        // so apt-get treats it as a file and not as a package name.
        ProgramResult sim = RunProgram(aptGet, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("Debug::NoLocking=1"),
                                                QStringLiteral("install"), deb},
                                       120000);
        EXPECT_EQ(sim.exitCode, 0) << sim.text().toStdString();
        EXPECT_TRUE(sim.out.contains("Inst zelvo-media-updater")) << sim.text().toStdString();
    }
}

// Collects the keys from the reader's source and from the example, compares the two sets in both
// directions, then reads the uncommented example with ReadDeploymentFile. The values are compared
// field by field at the end, so a new setting needs a line in the example and a comparison of its
// own there.
TEST(DeploymentExample, ListsEveryKeyWithItsDefault)
{
    // Every key the settings reader knows, from its source.
    const QString reader = QString::fromUtf8(ReadFile(SourceDir() + QStringLiteral("/src/platform/DeploymentSettings.cpp")));
    // Every quoted literal of the form "group/key" made of letters counts as a key, wherever it
    // stands in the source. A key with a digit or a hyphen would not be found.
    QRegularExpression keyRe(QStringLiteral("\"([a-zA-Z]+/[a-zA-Z]+)\""));
    QSet<QString> known;
    for (auto it = keyRe.globalMatch(reader); it.hasNext();)
        known.insert(it.next().captured(1));
    // A lower bound that guards the pattern: if the source could not be read or spelled its keys
    // differently, the set would be empty and the first loop below would pass unchecked.
    ASSERT_GE(known.size(), 15);

    // The example: "[group]" lines and "#key=value" lines.
    const QString example = QString::fromUtf8(ReadFile(SourceDir() + QStringLiteral("/packaging/zelvo.conf")));
    QString group;
    QString uncommented;
    QSet<QString> listed;
    for (const QString &line : example.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // For "[media]" the closing bracket is at index 6, so mid(1, 5) gives "media".
            group = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
            uncommented += line + QLatin1Char('\n');
        } else if (QRegularExpression(QStringLiteral("^#[a-zA-Z]+=")).match(line).hasMatch()) {
            // In a group "media" the line "#name=x" is listed as "media/name". The pattern wants
            // the name directly after "#" and "=" directly after the name, so ordinary comment
            // lines such as "# Some text" are passed over and are not uncommented.
            listed.insert(group + QLatin1Char('/') + line.mid(1).section(QLatin1Char('='), 0, 0));
            uncommented += line.mid(1) + QLatin1Char('\n');
        }
    }
    for (const QString &key : known)
        EXPECT_TRUE(listed.contains(key)) << key.toStdString() << " is missing from packaging/zelvo.conf";
    for (const QString &key : listed)
        EXPECT_TRUE(known.contains(key)) << key.toStdString() << " is not a setting";

    // With every line uncommented the values are the defaults.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelvo.conf"));
    ASSERT_TRUE(WriteFile(path, uncommented.toUtf8()));
    DeploymentSettings read;
    ASSERT_TRUE(ReadDeploymentFile(path, read));
    // The reference is a default-constructed object, so changing a default in the code means
    // changing the example with it.
    const DeploymentSettings defaults;
    EXPECT_EQ(read.distributionHost, defaults.distributionHost);
    EXPECT_EQ(read.distributionPort, defaults.distributionPort);
    EXPECT_EQ(read.mediaServerUser, defaults.mediaServerUser);
    EXPECT_EQ(read.publisherBaseURL, defaults.publisherBaseURL);
    EXPECT_EQ(read.publisherSiteName, defaults.publisherSiteName);
    EXPECT_EQ(read.helperLabel, defaults.helperLabel);
    EXPECT_EQ(read.helperSocket, defaults.helperSocket);
    EXPECT_EQ(read.volumePrefixes, defaults.volumePrefixes);
    EXPECT_EQ(read.defaultBaseDir, defaults.defaultBaseDir);
    EXPECT_EQ(read.factoryPassword, defaults.factoryPassword);
    // The values come from decimal text, so the comparison allows the few units of rounding in the
    // last place that EXPECT_DOUBLE_EQ tolerates.
    EXPECT_DOUBLE_EQ(read.tick, defaults.tick);
    EXPECT_DOUBLE_EQ(read.retryPause, defaults.retryPause);
    EXPECT_DOUBLE_EQ(read.saveDelay, defaults.saveDelay);
    EXPECT_DOUBLE_EQ(read.saveCap, defaults.saveCap);
    EXPECT_DOUBLE_EQ(read.progressPoll, defaults.progressPoll);
    EXPECT_DOUBLE_EQ(read.helperTimeout, defaults.helperTimeout);
    EXPECT_DOUBLE_EQ(read.resolveRetry, defaults.resolveRetry);
    EXPECT_DOUBLE_EQ(read.lockRetry, defaults.lockRetry);
    EXPECT_EQ(read.parallelTransfers, defaults.parallelTransfers);
    EXPECT_EQ(read.freeSpaceMargin, defaults.freeSpaceMargin);
}

// The maintainer script makes the shared group and the nightly update's account when they are missing,
// gives the deployment settings to root and the shared group unless the administrator holds an override,
// and lays out the support directory and the default library for the group; the commands it runs are
// stand-ins that record their arguments.
TEST(DebianPackage, ConfigureGivesTheSettingsFileToTheSharedGroupOnly)
{
    struct Case
    {
        const char *name;
        // That command returns 0 when an override exists and 1 when there is none, so 0 stands for
        // the administrator having decided.
        int statOverride; // exit status of "dpkg-statoverride --list"
        int getent;       // exit status of getent: 0 found, 2 missing
        // "kandro-users" describes an account already in the group, which must not be modified;
        // "zelvo" describes one outside it, which must be added.
        const char *groupsOfZelvo; // what "id -nG zelvo" prints
        // Whether chgrp and chmod on zelvo.conf are expected. It is false for the new machine as
        // well: the getent stub goes on answering 2 even after groupadd has been called.
        bool changes;
        // An entry ending in a newline demands the arguments up to the end of the call, while a
        // bare "useradd " rules out the command with whatever arguments.
        QStringList made, notMade; // lines that must and must not be among the calls
    } cases[] = {
        {"no override", 1, 0, "kandro-users", true, {}, {QStringLiteral("useradd "), QStringLiteral("usermod ")}},
        {"the administrator's override", 0, 0, "kandro-users", false, {}, {}},
        {"a new machine", 1, 2, "", false,
         {QStringLiteral("groupadd --system kandro-users\n"),
          QStringLiteral("useradd --system --gid kandro-users --home-dir /nonexistent --no-create-home --shell /usr/sbin/nologin "
                         "--comment Zelvo Media Updater nightly update zelvo\n")},
         {QStringLiteral("usermod ")}},
        {"an account zelvo outside the group", 1, 0, "zelvo", true,
         {QStringLiteral("usermod --append --groups kandro-users zelvo\n")}, {QStringLiteral("useradd ")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that calls recorded for one do not show up in the
        // next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString calls = dir.filePath(QStringLiteral("calls"));
        for (const char *tool : {"getent", "groupadd", "addgroup", "useradd", "usermod", "id", "install", "dpkg-statoverride",
                                 "chgrp", "chmod", "chown", "systemctl", "deb-systemd-helper", "deb-systemd-invoke"}) {
            const QByteArray name(tool);
            // Just two stubs have a status that depends on the case; the others report success.
            const int status = name == "dpkg-statoverride" ? c.statOverride : name == "getent" ? c.getent : 0;
            const QString said = name == "id" ? QStringLiteral("echo '%1'\n").arg(QString::fromLatin1(c.groupsOfZelvo)) : QString();
            const QString stub = dir.filePath(QString::fromLatin1(tool));
            // On the new machine the getent stub records "getent" with its arguments in the calls
            // file and exits with 2. The id stub also prints the case's groups before it exits.
            // The stubs use nothing but shell built-ins, so they work with the reduced PATH.
            ASSERT_TRUE(WriteFile(stub, QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3exit %4\n")
                                            .arg(QString::fromLatin1(tool), calls, said)
                                            .arg(status)
                                            .toUtf8()));
            // The shell runs a stub by name only if it is executable.
            QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The real grep: the script reads the stand-in id's answer with it.
        ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(QStringLiteral("grep")), dir.filePath(QStringLiteral("grep"))));
        // Starts empty, not as a copy of the system's environment, so the script finds the stubs
        // and grep by name and nothing else. A further external command in postinst needs a stub
        // in the list above, or the shell will not find it. The shell itself is started by its
        // absolute path.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), dir.path());
        ProgramResult run = RunProgram(QStringLiteral("/bin/sh"),
                                       {SourceDir() + QStringLiteral("/packaging/debian/postinst"), QStringLiteral("configure")},
                                       30000, env);
        EXPECT_EQ(run.exitCode, 0) << run.text().toStdString();
        // Holds one line per call in the order of the calls; the checks below look for lines and
        // do not test that order.
        const QString recorded = QString::fromUtf8(ReadFile(calls));
        // Comparing with the flag covers both directions: the call must be there when changes is
        // true and must be absent when it is false.
        EXPECT_EQ(recorded.contains(QStringLiteral("chgrp kandro-users /etc/zelvo/zelvo.conf\n")), c.changes) << recorded.toStdString();
        EXPECT_EQ(recorded.contains(QStringLiteral("chmod 0640 /etc/zelvo/zelvo.conf\n")), c.changes) << recorded.toStdString();
        for (const QString &line : c.made)
            EXPECT_TRUE(recorded.contains(line)) << line.toStdString() << "\n" << recorded.toStdString();
        for (const QString &line : c.notMade)
            EXPECT_FALSE(recorded.contains(line)) << line.toStdString() << "\n" << recorded.toStdString();
    }
}
