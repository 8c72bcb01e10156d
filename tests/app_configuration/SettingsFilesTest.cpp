/*
 * Checks how the settings objects treat their XML files in the support directory: what is saved
 * comes back, a damaged file leaves the defaults and is set aside, and quitting writes just what
 * was changed. The objects load their file during construction, so a test puts the file in place
 * first and uses blocks to end one object before the next one reads. Changes are marked with
 * touch() and reach the disk through save(), or when the application terminates.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <memory>

#include "App.h"
#include "Alert.h"
#include "AuthorizationInfo.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "Platform.h"
#include "Preferences.h"
#include "SystemConfig.h"
#include "TestSupport.h"

namespace {
// Makes a complete document, so that a test supplies just the elements. The text before the body
// is 52 bytes long, which matters where a test cuts the document short.
QByteArray Doc(const QByteArray &body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>" + body + "</rootElement>\n"; }

// Pseudo-random bytes from a fixed start value, the same in each run, so a failure can be
// repeated. The unsigned product wraps at 32 bits by design, and the top byte is used because the
// low bits of such a generator repeat quickly.
QByteArray Garbage(qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245 + 12345;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}
} // namespace

TEST(AuthorizationInfo, FieldsComeBackAndEmptyStaysEmpty)
{
    TestEnv env;
    std::unique_ptr<NuvekHelperMgr> helper(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
    {
        AuthorizationInfo info;
        EXPECT_EQ(authorizationInfo, &info);
        // Null marks a field that was never set, as opposed to one that was stored empty.
        EXPECT_TRUE(info.congregationName().isNull());
        EXPECT_TRUE(info.notes().isNull());
        // The angle brackets have to be escaped in the file and restored on loading.
        info.setCongregationName(QStringLiteral("North <East>"));
        info.setSystemName(QStringLiteral(""));
        info.setCity(QStringLiteral("Ærnholt"));
        info.setState(QString(""));
        info.setCountry(QString(""));
        info.setContactEmail(QStringLiteral("a@b.example"));
        // Leading and trailing blanks and the line break must survive; trimming or reformatting
        // the text would lose them.
        info.setNotes(QStringLiteral("  two\nlines  "));
        info.touch();
        info.save();
    }
    // The global is cleared with its object, and the values below come from a second object that
    // has just the file to go by.
    EXPECT_EQ(authorizationInfo, nullptr);
    const QByteArray xml = ReadFile(env.supportDir() + QStringLiteral("/AuthorizationInfo.xml"));
    // The patterns for the three empty fields lack the closing bracket, because an empty element
    // may be written as a single self-closing tag.
    const char *order[] = {"<congregationName>", "<systemName", "<city>", "<state", "<country", "<coordinatorEmail>",
                           "<authorizationRequestNotes>"};
    // For a missing element indexOf() gives -1, which fails when it stands on the right-hand side.
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(xml.indexOf(order[i - 1]), xml.indexOf(order[i])) << order[i];
    AuthorizationInfo info;
    EXPECT_EQ(info.congregationName(), QStringLiteral("North <East>"));
    EXPECT_EQ(info.city(), QStringLiteral("Ærnholt"));
    EXPECT_EQ(info.contactEmail(), QStringLiteral("a@b.example"));
    EXPECT_EQ(info.notes(), QStringLiteral("  two\nlines  "));
    // Stored as empty, these come back empty but not null, unlike the untouched fields at the
    // start.
    for (const QString &empty : {info.systemName(), info.state(), info.country()}) {
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_FALSE(empty.isNull());
    }
}

TEST(Preferences, AutoStart)
{
    // Exactly "true" in lower case switches it on; "TRUE" and "yes" do not. If the element is
    // repeated, the last one counts.
    const std::pair<QByteArray, bool> cases[] = {
        {"", false}, {"<autoStart>yes</autoStart>", false}, {"<autoStart>TRUE</autoStart>", false},
        {"<autoStart>true</autoStart>", true}, {"<autoStart>true</autoStart><autoStart>false</autoStart>", false}};
    for (const auto &[body, expected] : cases) {
        // A new environment for each case, so no preferences file is left over from the one
        // before.
        TestEnv env;
        ASSERT_TRUE(WriteFile(env.supportDir() + QStringLiteral("/Zelvo Media Updater Preferences.xml"), Doc(body)));
        Preferences p;
        EXPECT_EQ(p.autoStart(), expected) << body.constData();
    }
    TestEnv env;
    std::unique_ptr<NuvekHelperMgr> helper(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
    {
        Preferences p;
        EXPECT_EQ(prefs, &p);
        // There is no file yet in this environment, so this is the default.
        EXPECT_FALSE(p.autoStart());
        p.setAutoStart(true);
        p.touch();
        p.save();
    }
    Preferences p;
    EXPECT_TRUE(p.autoStart());
}

TEST(SettingsFiles, BadFilesLeaveTheDefaults)
{
    // The truncated document ends after 60 bytes, 8 of them from the body: it breaks off at
    // "<systemT", inside a tag. The huge one is 24 MiB of the generated bytes.
    const std::pair<const char *, QByteArray> contents[] = {
        {"garbage", QByteArray("<<<< not xml at all >>>>")},
        {"binary", Garbage(4096)},
        {"huge", Garbage(24 * 1024 * 1024)},
        {"truncated", Doc("<systemType>DC  </systemType><baseDir>/x</baseDir>").left(60)},
    };
    for (const auto &[name, bytes] : contents) {
        TestEnv env;
        std::unique_ptr<NuvekHelperMgr> helper(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
        for (const char *file : {"SystemConfig.xml", "AuthorizationInfo.xml", "Zelvo Media Updater Preferences.xml"})
            ASSERT_TRUE(WriteFile(env.supportDir() + QLatin1Char('/') + QString::fromLatin1(file), bytes));
        // Has to exist before the three objects, since they log the failed load while being
        // constructed.
        LogCapture log;
        SystemConfig config;
        AuthorizationInfo info;
        Preferences p;
        // One message for each of the three files.
        EXPECT_EQ(log.count("Error XMLFile::load error loading XML: "), 3) << name;
        EXPECT_EQ(config.systemType(), 0u) << name;
        EXPECT_EQ(config.languageAbbrev(), QStringLiteral("ASL")) << name;
        EXPECT_EQ(config.baseDir(), env.path(QStringLiteral("Zelvo"))) << name;
        EXPECT_TRUE(config.checkPassword(QStringLiteral("4718"))) << name;
        EXPECT_TRUE(info.congregationName().isNull()) << name;
        EXPECT_FALSE(p.autoStart()) << name;
        AlertRecorder alerts;
        // The defaults have to be good enough to set up the system directory without any settings
        // file.
        config.setupSystemDir();
        EXPECT_TRUE(config.ok()) << name;
    }
}

TEST(SettingsFiles, UnreadableFilesAreKeptAsideAndNeverOverwritten)
{
    TestEnv env;
    std::unique_ptr<NuvekHelperMgr> helper(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
    // In the same order as the objects are constructed and saved below, because the alerts are
    // matched to the files by index.
    const QStringList files = {"SystemConfig.xml", "AuthorizationInfo.xml", "Zelvo Media Updater Preferences.xml"};
    const QByteArray corrupt = Doc("<systemType>DC  </systemType><baseDir>/x</baseDir>").left(60);
    // Each file ends in its own name, so a copy that was set aside can be traced to the file it
    // came from.
    for (const QString &file : files)
        ASSERT_TRUE(WriteFile(env.supportDir() + '/' + file, corrupt + file.toUtf8()));
    AlertRecorder alerts;
    LogCapture log;
    {
        SystemConfig config;
        AuthorizationInfo info;
        Preferences p;
        EXPECT_EQ(config.baseDir(), env.path(QStringLiteral("Zelvo")));
        // The defaults are saved under the usual names; what could not be read stays beside them.
        config.touch();
        info.setCongregationName(QStringLiteral("Lakeside"));
        info.touch();
        p.setAutoStart(true);
        p.touch();
        config.save();
        info.save();
        p.save();
    }
    // An ASSERT, as the loop below indexes into the alerts.
    ASSERT_EQ(alerts.alerts().size(), 3);
    const QStringList entries = QDir(env.supportDir()).entryList(QDir::Files, QDir::Name);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &file = files[i];
        SCOPED_TRACE(file.toStdString());
        // The name is escaped because its dots would match any character. The anchors keep the
        // newly saved file, which has no suffix, out of the result; the suffix is eight digits, T,
        // six digits and Z.
        const QStringList aside = entries.filter(QRegularExpression(
            '^' + QRegularExpression::escape(file) + QStringLiteral("\\.unreadable-\\d{8}T\\d{6}Z$")));
        ASSERT_EQ(aside.size(), 1) << entries.join(' ').toStdString();
        const QString asidePath = env.supportDir() + '/' + aside.first();
        EXPECT_EQ(ReadFile(asidePath), corrupt + file.toUtf8());
        EXPECT_TRUE(log.contains("XMLFile kept the unreadable settings file " + (env.supportDir() + '/' + file).toStdString()
                                 + " as " + asidePath.toStdString()));
        const AlertRecord &alert = alerts.alerts()[i];
        EXPECT_EQ(alert.message, QStringLiteral("Zelvo - Unreadable Settings File"));
        EXPECT_TRUE(alert.info.contains(asidePath)) << alert.info.toStdString();
        EXPECT_TRUE(ReadFile(env.supportDir() + '/' + file).startsWith("<?xml")) << "the defaults are saved";
    }
    // A new object reads the saved file, so the change made after the failed load was not lost.
    EXPECT_EQ(AuthorizationInfo().congregationName(), QStringLiteral("Lakeside"));
}

TEST(SettingsFiles, AnUnreadableFileStaysWhereItIsInARunThatOnlyLooks)
{
    TestEnv env;
    std::unique_ptr<NuvekHelperMgr> helper(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
    const QString path = env.supportDir() + QStringLiteral("/SystemConfig.xml");
    ASSERT_TRUE(WriteFile(path, "<<<< not xml >>>>"));
    AlertRecorder alerts;
    // Set before the object is built, so that loading, too, happens in the read-only run.
    SetReadOnlyRun(true);
    {
        SystemConfig config;
        config.setSystemType(kSystemTypeKH);
        config.touch();
        // Even a touched object must not write or move anything now.
        config.save();
    }
    // The setting outlives this block and is not tied to an object, so it has to be switched back
    // for the tests that follow.
    SetReadOnlyRun(false);
    EXPECT_EQ(ReadFile(path), "<<<< not xml >>>>");
    // The single entry shows that no copy was set aside either.
    EXPECT_EQ(QDir(env.supportDir()).entryList(QDir::Files), QStringList({"SystemConfig.xml"}));
    // The user is still told about the unreadable file, even though it stays in place.
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts().first().info.contains(path));
}

TEST(App, QuitWritesOnlyTheSettingsFilesWithUnsavedChanges)
{
    TestEnv env;
    AlertRecorder alerts;
    {
        App a;
        ASSERT_NE(systemConfig, nullptr);
        ASSERT_NE(authorizationInfo, nullptr);
        ASSERT_NE(prefs, nullptr);
        EXPECT_TRUE(systemConfig->ok());
        EXPECT_EQ(systemConfig->fullPath(), env.supportDir() + QStringLiteral("/SystemConfig.xml"));
        // Only the file with unsaved changes is written at termination.
        prefs->setAutoStart(true);
        prefs->touch();
        a.applicationDidFinishLaunching();
        // Termination saves the touched preferences, and the save clears the mark.
        EXPECT_TRUE(a.applicationShouldTerminate());
        EXPECT_FALSE(prefs->isTouched());
    }
    // The three globals go back to null when App is destroyed.
    EXPECT_EQ(systemConfig, nullptr);
    EXPECT_EQ(authorizationInfo, nullptr);
    EXPECT_EQ(prefs, nullptr);
    EXPECT_TRUE(QFile::exists(env.supportDir() + QStringLiteral("/Zelvo Media Updater Preferences.xml")));
    // The environment started without settings files, so the untouched objects must not have
    // created theirs with default values.
    EXPECT_FALSE(QFile::exists(env.supportDir() + QStringLiteral("/AuthorizationInfo.xml")));
    EXPECT_FALSE(QFile::exists(env.supportDir() + QStringLiteral("/SystemConfig.xml")));
}
