// What zelvo-update says about a deployment settings file it cannot use, through the real program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <unistd.h>

#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {
QString UpdateProgram() { return BinaryDir() + QStringLiteral("/src/cli/zelvo-update"); }

// A library below a volume prefix whose volume is not mounted: the run ends with status 2 right after
// start-up, before anything goes to a distribution server, so each case ends at once.
const QString kUnmountedBase = QStringLiteral("/mnt/zelvo-cli-unmounted-volume/library");

struct Outcome
{
    int exitCode = -1;
    QString err;
};

class SettingsFile : public ::testing::Test
{
protected:
    QString file() const { return env.path(QStringLiteral("zelvo.conf")); }
    // The head every case shares (three lines), then the case's own lines from line 4 on.
    QByteArray withHead(const QByteArray &body) const
    {
        return "; settings of a test\n[paths]\nsupportDir=" + env.supportDir().toUtf8() + "\n" + body;
    }
    Outcome run(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        ProgramResult r = RunProgram(UpdateProgram(), arguments + QStringList{QStringLiteral("--base-dir"), kUnmountedBase,
                                                                   QStringLiteral("--system-type"), QStringLiteral("KH")},
                                     30000, environment);
        EXPECT_TRUE(r.finished);
        return Outcome{r.exitCode, QString::fromUtf8(r.err)};
    }
    TestEnv env;
};
}

// Each value that is not accepted, each unknown key and section: one warning naming file, line, key,
// value and what is accepted; the run goes on with the default.
TEST_F(SettingsFile, EveryValueNotAcceptedGetsOneWarningAndTheRunGoesOn)
{
    struct Case
    {
        QByteArray body;
        QStringList says;
    };
    const Case cases[] = {
        {"[distribution]\nhost=127.0.0.1\nport=99999\n",
         {":6: distribution/port = \"99999\" ignored", "a whole number from 1 to 65535"}},
        {"[distribution]\nport=abc\n", {":5: distribution/port = \"abc\" ignored", "a whole number from 1 to 65535"}},
        {"[timing]\ntick=-1\n", {":5: timing/tick = \"-1\" ignored", "a number of seconds above 0"}},
        {"[timing]\nretryPause=soon\n", {":5: timing/retryPause = \"soon\"", "a number of seconds from 0"}},
        {"[timing]\nsaveDelay=1000000.5\n", {":5: timing/saveDelay = \"1000000.5\" ignored", "from 0 to 1000000"}},
        {"[timing]\nhelperTimeout=2e6\n", {":5: timing/helperTimeout = \"2e6\" ignored", "at most 1000000"}},
        {"[helper]\nmode=bogus\n", {":5: helper/mode = \"bogus\"", "\"service\", \"inprocess\" or nothing"}},
        {"[publisher]\nbaseURL=not a url\n", {":5: publisher/baseURL = \"not a url\"", "an http:// or https:// URL"}},
        {"[identity]\nmacAddress=02:00:00:00:01\n", {":5: identity/macAddress = \"02:00:00:00:01\"", "six hexadecimal bytes"}},
        {"[paths]\nvolumePrefixes=/media/, media\n", {":5: paths/volumePrefixes", "absolute directories"}},
        {"[distribution]\nprot=12\n", {":5: unknown key \"prot\" in [distribution]", "known keys there are host, port"}},
        {"[distrbution]\nport=12\nhost=x\n", {":4: unknown section [distrbution]", "known sections are [distribution]"}},
        // Names are case-sensitive; a section that differs only in case is named as meant.
        {"[mediaserver]\nuser=u\n", {":4: unknown section [mediaserver]", "did you mean [mediaServer]?"}},
        // A rate's hint speaks of rates, not of free space.
        {"[transfers]\nmaxRate=fast\n", {":5: transfers/maxRate = \"fast\"", "bytes a second, with k, M or G", "(500k, 2M); 0 for no limit"}},
        {"[timing]\ntick=0.5\ntick=2\n", {":5: timing/tick is set again on line 6, which counts"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ASSERT_TRUE(WriteFile(file(), withHead(c.body)));
        const Outcome r = run({QStringLiteral("--config"), file()});
        // Past the settings: the unusable base directory is what ends the run.
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("is not usable"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("can't read"))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("zelvo-update: ") + file() + QLatin1Char(':')), 1) << r.err.toStdString();
        for (const QString &text : c.says)
            EXPECT_TRUE(r.err.contains(text)) << text.toStdString() << "\n" << r.err.toStdString();
    }
    // A file without a problem says nothing about itself.
    ASSERT_TRUE(WriteFile(file(), withHead("[distribution]\nhost=127.0.0.1\nport=12\n[helper]\nmode=inprocess\n"
                                           "[timing]\nsaveCap=1000000\n")));
    const Outcome clean = run({QStringLiteral("--config"), file()});
    EXPECT_EQ(clean.exitCode, 2);
    EXPECT_FALSE(clean.err.contains(file())) << clean.err.toStdString();
}

// A misspelt key of the media server's section may hold the password: its value is never shown.
TEST_F(SettingsFile, AnUnknownKeyIsNamedWithoutItsValue)
{
    ASSERT_TRUE(WriteFile(file(), withHead("[mediaServer]\nuser=media\npasword=hunter7secret\n")));
    const Outcome r = run({QStringLiteral("--config"), file(), QStringLiteral("--verbose")});
    EXPECT_TRUE(r.err.contains(QStringLiteral(":6: unknown key \"pasword\" in [mediaServer]"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("hunter7secret"))) << r.err.toStdString();
}

// Each line stands alone: a password that ends in '\\' does not swallow the line after it, which is read
// as its own. A value whose double quote never closes and a URL's credential are named without the secret.
TEST_F(SettingsFile, ALineNeverGoesOnInTheNextAndNoWarningShowsASecret)
{
    struct Case
    {
        QByteArray body;
        QString says;
        QString secret;
    };
    const Case cases[] = {
        {"[mediaServer]\npassword=pa55word\\\n[timing]\ntick=bogus\n", QStringLiteral(":7: timing/tick = \"bogus\" ignored"),
         QStringLiteral("pa55word")},
        {"[mediaServer]\npassword=\"pa\\ss\\\"\n",
         QStringLiteral(":5: mediaServer/password ignored, the default stays: its value opens a double quote that nothing closes"),
         QStringLiteral("pa\\ss")},
        {"[network]\nproxy=proxyuser:hunter7@proxy:3128\n", QStringLiteral(":5: network/proxy = \"proxy:3128\" ignored"),
         QStringLiteral("hunter7")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ASSERT_TRUE(WriteFile(file(), withHead(c.body)));
        const Outcome r = run({QStringLiteral("--config"), file(), QStringLiteral("--verbose")});
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_EQ(r.err.count(file() + QLatin1Char(':')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(file() + c.says)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(c.secret)) << r.err.toStdString();
    }
}

// A file that cannot be used stops the program with status 2 and says which file and why.
TEST_F(SettingsFile, AFileThatCannotBeReadSaysWhy)
{
    struct Case
    {
        const char *name;
        QByteArray body; // empty: not written
        QString says;
    };
    const QString dir = env.path(QStringLiteral("a-directory.conf"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const Case cases[] = {
        {"syntax.conf", "[paths]\nsupportDir=/tmp/x\n[distribution\nport=1\n", QStringLiteral(": line 3: syntax error")},
        {"nokey.conf", "[distribution]\n\nport\n", QStringLiteral(": line 3: syntax error: \"port\" is neither key=value")},
        {"missing.conf", QByteArray(), QStringLiteral(": No such file or directory")},
        {"a-directory.conf", QByteArray(), QStringLiteral(": it is a directory")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.path(QString::fromLatin1(c.name));
        if (!c.body.isEmpty()) {
            ASSERT_TRUE(WriteFile(path, c.body));
        }
        const Outcome r = run({QStringLiteral("--config"), path});
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("zelvo-update: can't read the settings file ") + path + c.says))
            << r.err.toStdString();
    }
    // Named by the environment: the message names it and where the name came from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString missing = env.path(QStringLiteral("from-environment.conf"));
    environment.insert(QStringLiteral("ZELVO_CONFIG"), missing);
    const Outcome fromEnvironment = run({}, environment);
    EXPECT_EQ(fromEnvironment.exitCode, 2);
    EXPECT_TRUE(fromEnvironment.err.contains(QStringLiteral("can't read the settings file ") + missing
                                             + QStringLiteral(" (named by ZELVO_CONFIG): No such file or directory")))
        << fromEnvironment.err.toStdString();
    // Root reads every file whatever its mode.
    if (geteuid() != 0) {
        ASSERT_TRUE(WriteFile(file(), withHead("")));
        QFile::setPermissions(file(), QFileDevice::Permissions());
        const Outcome denied = run({QStringLiteral("--config"), file()});
        EXPECT_EQ(denied.exitCode, 2);
        EXPECT_TRUE(denied.err.contains(file() + QStringLiteral(": Permission denied"))) << denied.err.toStdString();
    }
}
