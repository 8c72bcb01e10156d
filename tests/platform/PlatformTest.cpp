#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "Alert.h"
#include "DeploymentSettings.h"
#include "Log.h"
#include "Platform.h"
#include "TestSupport.h"
#include "Translations.h"

TEST(Log, CaptureSeesFormattedLinesAndNests)
{
    LogCapture outer;
    {
        LogCapture inner;
        Log("Distributor::sendPacket error %ld", -1L);
        EXPECT_TRUE(inner.contains("Distributor::sendPacket error -1"));
    }
    std::string longText(2000, 'x');
    Log("long %s", longText.c_str());
    ASSERT_EQ(outer.lines().size(), 2u);
    EXPECT_EQ(outer.lines()[1], "long " + longText);
}

TEST(DeploymentSettings, DefaultsAndFile)
{
    DeploymentSettings d;
    EXPECT_EQ(d.distributionHost, QStringLiteral("localhost"));
    EXPECT_EQ(d.distributionPort, 12422);
    EXPECT_EQ(d.publisherBaseURL, QStringLiteral("http://localhost:8099"));
    EXPECT_EQ(d.factoryPassword, QStringLiteral("4718"));
    EXPECT_DOUBLE_EQ(d.retryPause, 30);
    EXPECT_DOUBLE_EQ(d.saveDelay, 20);
    EXPECT_DOUBLE_EQ(d.saveCap, 300);
    EXPECT_DOUBLE_EQ(d.tick, 0.1);
    EXPECT_DOUBLE_EQ(d.progressPoll, 0.1);
    EXPECT_TRUE(d.volumePrefixes.contains(QStringLiteral("/Volumes/")));
    EXPECT_EQ(d.helperSocketPath(), QStringLiteral("/run/zelvo/org.zelvo.NuvekHelper.sock"));

    TestEnv env;
    QString file = env.path("zelvo.conf");
    ASSERT_TRUE(WriteFile(file, "[distribution]\nhost=dist.example\nport=99999\n"
                                "[mediaServer]\nuser=u\npassword=p\n"
                                "[timing]\nretryPause=0.5\nsaveDelay=bogus\n"
                                "[paths]\nvolumePrefixes=/media/, /srv/ext\n"));
    DeploymentSettings r;
    ASSERT_TRUE(ReadDeploymentFile(file, r));
    EXPECT_EQ(r.distributionHost, QStringLiteral("dist.example"));
    EXPECT_EQ(r.distributionPort, 12422); // out of range keeps the default
    EXPECT_EQ(r.mediaServerUser, QStringLiteral("u"));
    EXPECT_DOUBLE_EQ(r.retryPause, 0.5);
    EXPECT_DOUBLE_EQ(r.saveDelay, 20);
    EXPECT_EQ(r.volumePrefixes, (QStringList{"/Volumes/", "/media/", "/srv/ext/"}));

    // An explicit file that cannot be read is an error; the environment names a file too.
    EXPECT_FALSE(LoadDeploymentSettings(env.path("missing.conf")));
    qputenv("ZELVO_CONFIG", file.toUtf8());
    EXPECT_TRUE(LoadDeploymentSettings());
    EXPECT_EQ(Deployment().distributionHost, QStringLiteral("dist.example"));
    qunsetenv("ZELVO_CONFIG");
}

// A secret or address holding commas is kept as written; quotes around a value go.
TEST(DeploymentSettings, TextValuesWithCommas)
{
    TestEnv env;
    const QString file = env.path("zelvo.conf");
    ASSERT_TRUE(WriteFile(file, "[mediaServer]\nuser=media,user\npassword=se,cr, et\n"
                                "[configuration]\nfactoryPassword=\"4,7\"\n"
                                "[publisher]\nbaseURL=http://h/a,b\n"));
    DeploymentSettings r;
    ASSERT_TRUE(ReadDeploymentFile(file, r));
    EXPECT_EQ(r.mediaServerUser, QStringLiteral("media,user"));
    EXPECT_EQ(r.mediaServerPassword, QStringLiteral("se,cr, et"));
    EXPECT_EQ(r.factoryPassword, QStringLiteral("4,7"));
    EXPECT_EQ(r.publisherBaseURL, QStringLiteral("http://h/a,b"));
}

// The values the file's line shows are the values taken: a generic INI reader would cut a secret at
// ';', turn "\t" into a tab and drop inner quotes.
TEST(DeploymentSettings, ValuesAreReadAsTheLineShowsThem)
{
    struct Case
    {
        const char *line;
        const char *value;
    };
    const Case cases[] = {
        {"password=abc;def", "abc;def"},
        {"password=a#b", "a#b"},
        {"password=x\\ty", "x\\ty"},
        {"password=\"q\"r", "\"q\"r"},
        {"password=\"say \\\"hi\\\" \\\\ \"", "say \"hi\" \\ "},
        {"password=\"a;b, c\"", "a;b, c"},
    };
    TestEnv env;
    const QString file = env.path("zelvo.conf");
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteFile(file, QByteArray("[mediaServer]\n") + c.line + "\n"));
        DeploymentSettings r;
        QStringList warnings;
        ASSERT_TRUE(ReadDeploymentFile(file, r, &warnings)) << c.line;
        EXPECT_EQ(r.mediaServerPassword, QString::fromUtf8(c.value)) << c.line;
        EXPECT_TRUE(warnings.isEmpty()) << c.line;
    }
}

// Each line stands alone: a '\\' at a value's end is part of it and the next line is read as its own.
// Within double quotes \\" is a quote, so a value whose quote never closes ("pa\\ss\\") is no guess: it
// is refused with a warning that does not show it.
TEST(DeploymentSettings, EachLineStandsAloneAndAQuoteThatNeverClosesIsRefused)
{
    struct Case
    {
        QByteArray body; // of [mediaServer], from line 2 on
        const char *password;
        const char *user;
        const char *warning; // null: none
    };
    const Case cases[] = {
        {"password=pa55\\\n# the timing section\nuser=u\n", "pa55\\", "u", nullptr},
        {"password=pa55\\\nuser=u\n", "pa55\\", "u", nullptr},
        {"password=pa55\\\n[timing]\ntick=2\n", "pa55\\", "", nullptr},
        {"user=u\\\npassword=p\\\\\n", "p\\\\", "u\\", nullptr},
        {"password=\"pa\\ss\\\\\"\nuser=u\n", "pa\\ss\\", "u", nullptr},
        {"password=\"pa\\ss\\\"\nuser=u\n", "", "u", ":2: mediaServer/password ignored, the default stays: its value opens a double quote that nothing closes"},
        {"password=\"secret\nuser=u\n", "", "u", ":2: mediaServer/password ignored"},
        {"password=\"\nuser=u\n", "", "u", ":2: mediaServer/password ignored"},
        {"password=\"\"\nuser=\"\\\"\\\\\"\n", "", "\"\\", nullptr},
        {"user=\"u\\\"\npassword=\"\\\"p\\\"\"\n", "\"p\"", "", ":2: mediaServer/user ignored"},
        {QByteArray("password=a\0b\nuser=u\n", 20), "", "u", ":2: mediaServer/password ignored, the default stays: its value holds a NUL byte"},
    };
    TestEnv env;
    const QString file = env.path("zelvo.conf");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ASSERT_TRUE(WriteFile(file, "[mediaServer]\n" + c.body));
        DeploymentSettings r;
        QStringList warnings;
        ASSERT_TRUE(ReadDeploymentFile(file, r, &warnings));
        EXPECT_EQ(r.mediaServerPassword, QString::fromUtf8(c.password));
        EXPECT_EQ(r.mediaServerUser, QString::fromUtf8(c.user));
        EXPECT_DOUBLE_EQ(r.tick, c.body.contains("tick") ? 2 : 0.1);
        ASSERT_EQ(warnings.size(), c.warning ? 1 : 0) << warnings.join(QLatin1Char('\n')).toStdString();
        if (c.warning) {
            EXPECT_TRUE(warnings[0].startsWith(file + QString::fromUtf8(c.warning))) << warnings[0].toStdString();
            EXPECT_FALSE(warnings[0].contains(QStringLiteral("pa\\ss")) || warnings[0].contains(QStringLiteral("secret"))
                         || warnings[0].contains(QStringLiteral("= \"")))
                << warnings[0].toStdString();
        }
    }
}

// A warning never shows a URL's credential, also one libcurl would take from a proxy without a scheme;
// a password that is not accepted is not shown either.
TEST(DeploymentSettings, WarningsShowNoCredential)
{
    struct Case
    {
        QByteArray body;
        const char *shown;
    };
    const Case cases[] = {
        {"[network]\nproxy=ftp://proxyuser:hunter7@proxy:3128\n", "network/proxy = \"ftp://proxy:3128\""},
        {"[network]\nproxy=proxyuser:hunter7@proxy:3128\n", "network/proxy = \"proxy:3128\""},
        {"[network]\nproxy=//proxyuser:hunter7@proxy:3128\n", "network/proxy = \"//proxy:3128\""},
        {"[network]\nproxy=\"proxyuser:hunter7@proxy:3128\n", "network/proxy ignored"},
        {"[publisher]\nbaseURL=\"http://proxyuser:hunter7@h/\" x\n", "publisher/baseURL = \"\"http://h/\" x\""},
        {"[mediaServer]\nmirror=http://proxyuser:hunter7@mirror:8470/\n", "mediaServer/mirror = \"http://mirror:8470/\""},
        {"[mediaServer]\nmirror=\"http://proxyuser:hunter7@mirror:8470/\"\n", "mediaServer/mirror = \"\"http://mirror:8470/\"\""},
        {"[mediaServer]\nmirror=http://proxyuser:hunter7@m \xc3\xa9://proxyuser:hunter7@m/\n", "mediaServer/mirror = \"http://m \xc3\xa9://m/\""},
    };
    TestEnv env;
    const QString file = env.path("zelvo.conf");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ASSERT_TRUE(WriteFile(file, c.body));
        DeploymentSettings r;
        QStringList warnings;
        ASSERT_TRUE(ReadDeploymentFile(file, r, &warnings));
        ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.shown))) << warnings[0].toStdString();
        EXPECT_FALSE(warnings[0].contains(QStringLiteral("hunter7")) || warnings[0].contains(QStringLiteral("proxyuser")))
            << warnings[0].toStdString();
    }
    // A line that is not INI is named without the credential either.
    ASSERT_TRUE(WriteFile(file, "[network]\nhttp://proxyuser:hunter7@proxy:3128\n"));
    DeploymentSettings r;
    QString error;
    ASSERT_FALSE(ReadDeploymentFile(file, r, nullptr, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("line 2: syntax error: \"http://proxy:3128\""))) << error.toStdString();
}

// Values not accepted keep their defaults, each with a warning; the desktop program's report logs each
// and shows them all in one alert.
TEST(DeploymentSettings, WarningsKeepTheDefaultsAndAreReportedOnce)
{
    TestEnv env;
    const QString file = env.path("zelvo.conf");
    ASSERT_TRUE(WriteFile(file, "[distribution]\nport=0\nhost=dist.example\n[helper]\nmode=service\nlabel=a/b\n"
                                "[timing]\nprogressPoll=0\nsaveCap=0\n[configuration]\nfactoryPassword=\n"));
    DeploymentSettings r;
    QStringList warnings;
    ASSERT_TRUE(ReadDeploymentFile(file, r, &warnings));
    const DeploymentSettings defaults;
    EXPECT_EQ(r.distributionPort, defaults.distributionPort);
    EXPECT_EQ(r.distributionHost, QStringLiteral("dist.example"));
    EXPECT_EQ(r.helperMode, QStringLiteral("service"));
    EXPECT_EQ(r.helperLabel, defaults.helperLabel);
    EXPECT_DOUBLE_EQ(r.progressPoll, defaults.progressPoll);
    EXPECT_DOUBLE_EQ(r.saveCap, 0);
    EXPECT_EQ(r.factoryPassword, defaults.factoryPassword);
    ASSERT_EQ(warnings.size(), 4) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].startsWith(file + QStringLiteral(":2: distribution/port = \"0\"")));
    EXPECT_TRUE(warnings[3].startsWith(file + QStringLiteral(":11: configuration/factoryPassword = \"\"")));

    AlertRecorder alerts;
    LogCapture log;
    ReportDeploymentWarnings(warnings);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].info, warnings.join(QLatin1Char('\n')));
    EXPECT_EQ(log.count("DeploymentSettings " + file.toStdString() + ":"), 4);
    ReportDeploymentWarnings({});
    EXPECT_EQ(alerts.alerts().size(), 1);
    // One who cannot change the file gets the log lines, not the alert.
    ReportDeploymentWarnings(warnings, false);
    EXPECT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(log.count("DeploymentSettings " + file.toStdString() + ":"), 8);
}

// A misspelt key or section is answered with the nearest known name, when one is near enough.
TEST(DeploymentSettings, UnknownNamesGetTheNearestKnownOne)
{
    TestEnv env;
    const QString file = env.path("zelvo.conf");
    const struct {
        const char *body;
        const char *says;
        const char *meant;   // null: no suggestion
    } cases[] = {
        {"[transfers]\nparalel=2\n", "unknown key \"paralel\" in [transfers] ignored; known keys there are ", "; did you mean parallel?"},
        {"[netwrok]\nproxy=http://p:3128/\n", "unknown section [netwrok] ignored with its keys", "; did you mean [network]?"},
        {"[mediaserver]\nuser=u\n", "unknown section [mediaserver]", "; did you mean [mediaServer]?"},
        {"[distribution]\nprot=12\n", "unknown key \"prot\" in [distribution]", "; did you mean port?"},
        {"[timing]\nretryPaws=3\n", "unknown key \"retryPaws\" in [timing]", "; did you mean retryPause?"},
        {"[transfers]\nspeed=2\n", "unknown key \"speed\" in [transfers]", nullptr},
        {"[colours]\nred=1\n", "unknown section [colours]", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(WriteFile(file, c.body));
        DeploymentSettings r;
        QStringList warnings;
        ASSERT_TRUE(ReadDeploymentFile(file, r, &warnings));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(QString::fromUtf8(c.says))) << warnings[0].toStdString();
        if (c.meant)
            EXPECT_TRUE(warnings[0].endsWith(QString::fromUtf8(c.meant))) << warnings[0].toStdString();
        else
            EXPECT_FALSE(warnings[0].contains(QStringLiteral("did you mean"))) << warnings[0].toStdString();
    }
    EXPECT_EQ(NearestName(QStringLiteral("x"), {QStringLiteral("port")}), QString());
    EXPECT_EQ(NearestName(QStringLiteral("HOST"), {QStringLiteral("port"), QStringLiteral("host")}), QStringLiteral("host"));
}

// The settings alert goes to those who can change the file: root, or whom its mode lets write it.
TEST(DeploymentSettings, WhoMayChangeTheSettingsFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file other owners";
    TestEnv env;
    const QString dir = env.path("etc");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/zelvo.conf");
    ASSERT_TRUE(WriteFile(file, "[distribution]\nhost=x\n"));
    const PersonIds person{4242, {4343, 4344}};
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
        PersonIds who;
        bool may;
    } cases[] = {
        {4242, 0, 0644, person, true},        // owner with the write bit
        {4242, 0, 0444, person, false},       // owner without it
        {0, 4344, 0664, person, true},        // a supplementary group that may write
        {0, 4343, 0644, person, false},       // the group may only read
        {0, 0, 0646, person, true},           // anyone may write
        {0, 0, 0644, person, false},          // the usual /etc file
        {0, 0, 0444, PersonIds{0, {0}}, true}, // root
        {0, 0, 0640, PersonIds{4242, {4343}, true}, true}, // a sudo member, who can with sudo
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner << ":" << c.group << " " << std::oct << c.mode);
        ASSERT_EQ(chown(QFile::encodeName(file).constData(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(QFile::encodeName(file).constData(), c.mode), 0);
        EXPECT_EQ(MayChangeSettingsFile(file, c.who), c.may);
    }
    // No file yet: whoever may create it in its directory.
    ASSERT_EQ(chown(QFile::encodeName(dir).constData(), 4242, 0), 0);
    EXPECT_TRUE(MayChangeSettingsFile(dir + QStringLiteral("/none.conf"), person));
    ASSERT_EQ(chown(QFile::encodeName(dir).constData(), 0, 0), 0);
    EXPECT_FALSE(MayChangeSettingsFile(dir + QStringLiteral("/none.conf"), person));
    EXPECT_TRUE(ProcessIds().uid == geteuid());
}

TEST(Platform, SupportDirectoryRule)
{
    TestEnv env;
    EXPECT_EQ(SupportDirectoryFor(QStringLiteral("/custom/place"), QStringLiteral("/var/lib"), false),
              QStringLiteral("/custom/place"));
    QString tmpZelvo = QDir(QDir::tempPath()).filePath(QStringLiteral("Zelvo"));
    EXPECT_EQ(SupportDirectoryFor(QString(), QString(), true), tmpZelvo);
    EXPECT_EQ(SupportDirectoryFor(QString(), env.path("no/such/base"), true), tmpZelvo);
    QDir().mkpath(env.path("base"));
    EXPECT_EQ(SupportDirectoryFor(QString(), env.path("base"), false), env.path("base/Zelvo"));
}

TEST(Platform, VolumeRule)
{
    QStringList prefixes{"/Volumes/", "/media/", "/run/media/", "/mnt/"};
    EXPECT_FALSE(VolumeUnavailable(QStringLiteral("/Zelvo"), prefixes));
    EXPECT_TRUE(VolumeUnavailable(QStringLiteral("/Volumes/NoSuchDisk/Zelvo"), prefixes));
    EXPECT_TRUE(VolumeUnavailable(QStringLiteral("/media/no-such-disk/Zelvo"), prefixes));
    EXPECT_TRUE(VolumeUnavailable(QStringLiteral("/run/media/nobody/none/Zelvo"), prefixes));
    EXPECT_EQ(VolumePrefixOf(QStringLiteral("/mnt/x"), prefixes), QStringLiteral("/mnt/"));
    // A directory that exists but is not a mount point is not an available volume.
    TestEnv env;
    QDir().mkpath(env.path("vol/disk"));
    EXPECT_TRUE(VolumeUnavailable(env.path("vol/disk/Zelvo"), {env.path("vol/")}));
    EXPECT_FALSE(VolumeUnavailable(QStringLiteral("/Volumes/x"), {}));
}

TEST(Alerts, RecorderCollectsAndRestores)
{
    AlertPresenter *before = CurrentAlertPresenter();
    {
        AlertRecorder rec;
        ShowAlert(AlertStyle::Critical, QStringLiteral("m"), QStringLiteral("i"), QStringLiteral("b"));
        ASSERT_EQ(rec.alerts().size(), 1);
        EXPECT_EQ(rec.alerts()[0].style, AlertStyle::Critical);
        EXPECT_EQ(rec.alerts()[0].info, QStringLiteral("i"));
    }
    EXPECT_EQ(CurrentAlertPresenter(), before);
}

// A mirror's address is read as written; one with a credential in it is refused without showing it.
TEST(DeploymentSettings, TheMirrorAndItsCredential)
{
    TestEnv env;
    const QString file = env.path("zelvo.conf");
    ASSERT_TRUE(WriteFile(file, "[mediaServer]\nmirror=http://192.168.1.10:8470/\nmirrorUser=hall\nmirrorPassword=h,all\n"));
    DeploymentSettings r;
    QStringList warnings;
    ASSERT_TRUE(ReadDeploymentFile(file, r, &warnings));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.mirrorURL, QStringLiteral("http://192.168.1.10:8470/"));
    EXPECT_EQ(r.mirrorUser, QStringLiteral("hall"));
    EXPECT_EQ(r.mirrorPassword, QStringLiteral("h,all"));
    EXPECT_EQ(MirrorDisplayName(r.mirrorURL), QStringLiteral("192.168.1.10:8470"));
    EXPECT_EQ(MirrorDisplayName(QStringLiteral("http://hall-pc/zelvo")), QStringLiteral("hall-pc"));
    EXPECT_EQ(MirrorBaseURL(QStringLiteral("http://hall-pc/zelvo")), QStringLiteral("http://hall-pc/zelvo/"));
    EXPECT_TRUE(MirrorBaseURL(QString()).isNull());

    ASSERT_TRUE(WriteFile(file, "[mediaServer]\nmirror=http://hall:hunter7secret@192.168.1.10/\n"));
    DeploymentSettings refused;
    warnings.clear();
    ASSERT_TRUE(ReadDeploymentFile(file, refused, &warnings));
    EXPECT_TRUE(refused.mirrorURL.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("mediaServer/mirror = \"http://192.168.1.10/\" ignored")))
        << warnings[0].toStdString();
    EXPECT_FALSE(warnings[0].contains(QStringLiteral("hunter7secret")));
}
