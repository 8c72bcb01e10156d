/*
 * Checks how SystemConfig reads its values from an XML file, derives the directory layout from
 * them, renews the scratch directory and keeps the password. A test builds a private tree first
 * and then a SystemConfig, whose constructor reads the file, so file content, settings, clock and
 * log capture have to be in place before it. setupSystemDir then turns base directory, system type
 * and language into paths and reports the result through ok(); scratch content has to exist before
 * that call. Values reach the disk through save() or the deferred save, and a second SystemConfig
 * reads them back.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "Alert.h"
#include "Clock.h"
#include "LanguageMgr.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "PartialFileRep.h"
#include "SystemConfig.h"
#include "TestSupport.h"

namespace {

// The body goes in as it stands, without escaping, so a caller writes entities itself, such as
// &amp; for an ampersand.
QByteArray ConfigDoc(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>" + body + "</rootElement>\n";
}

// The managers setupSystemDir talks to, in a private tree.
struct ConfigFixture
{
    // Declared before helper: members are built in this order and destroyed in reverse, so the
    // tree exists for as long as the helper does.
    TestEnv env;
    std::unique_ptr<NuvekHelperMgr> helper{NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users"))};
    QString configPath() const { return env.supportDir() + QStringLiteral("/SystemConfig.xml"); }
    // Call it before building the SystemConfig that is to see the values. A failed ASSERT_TRUE
    // leaves only this function; the test is marked as failed but runs on.
    void writeConfig(const QByteArray &body) { ASSERT_TRUE(WriteFile(configPath(), ConfigDoc(body))); }
};

// True only for a real directory. isDir() follows links, so a link to an empty directory has to be
// ruled out separately. The Hidden and System filters make dot files and dangling links count as
// content; without them a leftover of that kind would go unnoticed.
bool IsEmptyDir(const QString &path)
{
    QFileInfo info(path);
    return info.isDir() && !info.isSymLink()
           && QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

} // namespace

TEST(SystemConfig, FirstStartWithoutFiles)
{
    // A freshly built settings object has the deployment default, while the base directory checked
    // below lies in the private tree.
    EXPECT_EQ(DeploymentSettings().defaultBaseDir, QStringLiteral("/srv/zelvo"));
    ConfigFixture f;
    // Capturing starts before SystemConfig is built because the line about the unreadable file is
    // logged by its constructor.
    LogCapture log;
    SystemConfig config;
    LanguageMgr languages;
    EXPECT_EQ(systemConfig, &config);
    EXPECT_TRUE(log.contains("Error XMLFile::load error loading XML: "));
    // Without a file the type stays 0. A file that merely lacks the element gives KH instead, as
    // FileValues shows.
    EXPECT_EQ(config.systemType(), 0u);
    EXPECT_EQ(config.languageAbbrev(), QStringLiteral("ASL"));
    const QString base = f.env.path(QStringLiteral("Zelvo"));
    EXPECT_EQ(config.baseDir(), base);
    // Building the object does not make it usable: ok() turns true only after setupSystemDir has
    // succeeded.
    EXPECT_FALSE(config.ok());
    // With no stored password the factory password from the settings is accepted; PasswordDigests
    // changes that setting and this value stops matching.
    EXPECT_TRUE(config.checkPassword(QStringLiteral("4718")));
    EXPECT_FALSE(config.checkPassword(QStringLiteral("4719")));

    AlertRecorder alerts;
    config.setupSystemDir();
    EXPECT_TRUE(config.ok());
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_EQ(config.systemDir(), base + QStringLiteral("/Unknown System"));
    // The scratch directory lies directly below the base directory, so its path does not depend on
    // system type or language.
    EXPECT_EQ(config.tempFilesDir(), base + QStringLiteral("/.TempFiles"));
    EXPECT_EQ(config.databasesDir(), base + QStringLiteral("/Unknown System/ASL/Databases"));
    EXPECT_EQ(config.markerFilesDir(), base + QStringLiteral("/Unknown System/ASL/Databases/MarkerFiles"));
    EXPECT_EQ(config.mediaDir(), base + QStringLiteral("/Unknown System/ASL/Media"));
    EXPECT_EQ(config.bibleChaptersDir(), base + QStringLiteral("/Unknown System/ASL/Media/Bible/Chapters"));
    EXPECT_EQ(config.bibleVersesDir(), base + QStringLiteral("/Unknown System/ASL/Media/Bible/Verses"));
    EXPECT_TRUE(IsEmptyDir(config.tempFilesDir()));
    // After a successful setup there is one language even without a language file, and it is the
    // selected one. When setup fails the list stays empty, see UnusableBaseDirectory.
    ASSERT_EQ(languages.languages().size(), 1);
    EXPECT_EQ(languages.selectedLanguage(), languages.languages().front());
    // Nothing changed, so nothing is written.
    config.save();
    EXPECT_FALSE(QFile::exists(f.configPath()));
}

TEST(SystemConfig, FileValues)
{
    struct Case
    {
        const char *body;
        // The four characters of the element packed into one number, first character highest: XYZW
        // is 0x58, 0x59, 0x5A, 0x57 and gives 0x58595A57.
        uint32_t type;
        const char *dirName;
        const char *abbrev;
    };
    // A missing, empty or three-character type gives KH, while four unknown characters are kept as
    // a type whose directory is "Unknown System". Of two type elements the later one counts: AH,
    // then DC, gives DC. An abbreviation that is empty or contains path parts such as ".." or a
    // slash falls back to ASL.
    const Case cases[] = {
        {"<systemType></systemType><languageAbbrev>BVS</languageAbbrev>", kSystemTypeKH, "KH", "BVS"},
        {"<systemType>KH </systemType>", kSystemTypeKH, "KH", "ASL"},
        {"<languageAbbrev></languageAbbrev>", kSystemTypeKH, "KH", "ASL"},
        {"<systemType>AH  </systemType>", kSystemTypeAH, "AH", "ASL"},
        {"<systemType>DC  </systemType>", kSystemTypeDC, "DC", "ASL"},
        {"<systemType>Pers</systemType>", kSystemTypePersonal, "Personal", "ASL"},
        {"<systemType>XYZW</systemType>", 0x58595A57, "Unknown System", "ASL"},
        {"<systemType>AH  </systemType><systemType>DC  </systemType>", kSystemTypeDC, "DC", "ASL"},
        {"<languageAbbrev>../../..</languageAbbrev>", kSystemTypeKH, "KH", "ASL"},
        {"<languageAbbrev>..</languageAbbrev>", kSystemTypeKH, "KH", "ASL"},
        {"<languageAbbrev>/etc</languageAbbrev>", kSystemTypeKH, "KH", "ASL"},
    };
    for (const Case &c : cases) {
        // A new tree for each case, so that no file or directory of the previous one has an
        // influence.
        ConfigFixture f;
        f.writeConfig(c.body);
        SystemConfig config;
        EXPECT_EQ(config.systemType(), c.type) << c.body;
        EXPECT_EQ(SystemDirNameForType(config.systemType()), QString::fromLatin1(c.dirName)) << c.body;
        EXPECT_EQ(config.languageAbbrev(), QString::fromLatin1(c.abbrev)) << c.body;
        EXPECT_EQ(config.baseDir(), f.env.path(QStringLiteral("Zelvo"))) << c.body;
        config.setupSystemDir();
        EXPECT_TRUE(config.systemDir().endsWith(QLatin1Char('/') + QString::fromLatin1(c.dirName))) << c.body;
        // The abbreviation becomes a path component here, which is why the path-like values in the
        // table must not come through.
        EXPECT_EQ(config.databasesDir(), config.systemDir() + QLatin1Char('/') + config.languageAbbrev()
                                             + QStringLiteral("/Databases")) << c.body;
    }
    {
        // A language chosen from a downloaded list is used as a directory name only.
        ConfigFixture f;
        SystemConfig config;
        // Joined unchanged to <base>/Unknown System, this would climb two levels and end beside
        // the base directory, at "outside" in the private tree.
        config.setLanguageAbbrev(QStringLiteral("../../outside"));
        config.setupSystemDir();
        EXPECT_EQ(config.databasesDir(), config.systemDir() + QStringLiteral("/ASL/Databases"));
    }
}

TEST(SystemConfig, SavedValuesComeBack)
{
    ConfigFixture f;
    {
        SystemConfig config;
        config.setSystemType(kSystemTypeDC);
        config.setLanguageAbbrev(QStringLiteral("LVK"));
        // The ampersand has to be escaped when written and restored when read, or the path would
        // not come back the same.
        config.setBaseDir(f.env.path(QStringLiteral("lib & more")));
        // save() writes nothing when no change is marked, as FirstStartWithoutFiles shows, so the
        // change is marked explicitly.
        config.touch();
        config.save();
    }
    const QByteArray xml = ReadFile(f.configPath());
    // The type is written padded with blanks to four characters, DC as "DC  ". The elements follow
    // the order type, language, base directory.
    EXPECT_LT(xml.indexOf("<systemType>DC  </systemType>"), xml.indexOf("<languageAbbrev>LVK</languageAbbrev>"));
    EXPECT_LT(xml.indexOf("<languageAbbrev>"), xml.indexOf("<baseDir>"));
    SystemConfig config;
    EXPECT_EQ(config.systemType(), kSystemTypeDC);
    EXPECT_EQ(config.languageAbbrev(), QStringLiteral("LVK"));
    EXPECT_EQ(config.baseDir(), f.env.path(QStringLiteral("lib & more")));
}

TEST(SystemConfig, UnusableBaseDirectory)
{
    ConfigFixture f;
    // A path below one of these prefixes belongs to a volume named by its next component:
    // media/gone/Zelvo is on the volume media/gone. The extra prefix lets directories of the
    // private tree play the part of volumes, and each prefix ends with a slash.
    f.env.settings().volumePrefixes = {QStringLiteral("/Volumes/"), f.env.path(QStringLiteral("media")) + QLatin1Char('/')};
    // The directory exists but nothing is mounted on it. Its existence alone must not make the
    // volume count as available.
    ASSERT_TRUE(QDir().mkpath(f.env.path(QStringLiteral("media/notmounted"))));
    SystemConfig config;
    LanguageMgr languages;
    config.setSystemType(kSystemTypeKH);
    AlertRecorder alerts;

    // First start on a missing volume: only the system directory is derived.
    config.setBaseDir(QStringLiteral("/Volumes/ZelvoTestNoSuchDisk/Zelvo"));
    config.setupSystemDir();
    EXPECT_FALSE(config.ok());
    EXPECT_EQ(config.systemDir(), QStringLiteral("/Volumes/ZelvoTestNoSuchDisk/Zelvo/KH"));
    EXPECT_TRUE(config.databasesDir().isNull());
    EXPECT_TRUE(config.tempFilesDir().isNull());
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].style, AlertStyle::Warning);
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("Zelvo - Invalid Base Directory"));
    EXPECT_EQ(alerts.alerts()[0].info, QStringLiteral("The volume /Volumes/ZelvoTestNoSuchDisk that holds the base "
                                                      "directory /Volumes/ZelvoTestNoSuchDisk/Zelvo is not available: "
                                                      "connect or mount it."));
    EXPECT_EQ(alerts.alerts()[0].button, QStringLiteral("OK"));
    EXPECT_TRUE(languages.languages().isEmpty());

    // A good layout first, then bases whose volume is gone: the other paths keep their values.
    config.setBaseDir(f.env.path(QStringLiteral("lib")));
    config.setupSystemDir();
    ASSERT_TRUE(config.ok());
    const QString databases = config.databasesDir();
    const QString temp = config.tempFilesDir();
    alerts.clear();
    const QStringList unusable = {f.env.path(QStringLiteral("media/notmounted/Zelvo")),
                                  f.env.path(QStringLiteral("media/gone/Zelvo")), QString(""),
                                  QStringLiteral("relative/Zelvo")};
    for (const QString &base : unusable) {
        config.setBaseDir(base);
        config.setupSystemDir();
        // The second call shows that the alert is not limited to the first failure: each base
        // gives two, eight for the four bases.
        config.setupSystemDir();
        EXPECT_FALSE(config.ok()) << qPrintable(base);
        // The system directory does follow the unusable base, unlike the database and scratch
        // paths, so after a failure the paths do not belong together and ok() has to be asked
        // first.
        EXPECT_EQ(config.systemDir(), QDir(base).filePath(QStringLiteral("KH"))) << qPrintable(base);
        EXPECT_EQ(config.databasesDir(), databases) << qPrintable(base);
        EXPECT_EQ(config.tempFilesDir(), temp) << qPrintable(base);
    }
    EXPECT_EQ(alerts.alerts().size(), 2 * unusable.size());
    // Each alert names what is wrong: the volume by its mount point, or the missing full path.
    const QString media = f.env.path(QStringLiteral("media"));
    const QStringList said = {
        QStringLiteral("The volume %1/notmounted that holds the base directory %1/notmounted/Zelvo is not "
                       "available: connect or mount it.").arg(media),
        QStringLiteral("The volume %1/gone that holds the base directory %1/gone/Zelvo is not available: "
                       "connect or mount it.").arg(media),
        QStringLiteral("The base directory is not configured: choose a full path in Base Settings."),
        QStringLiteral("The base directory is not configured: choose a full path in Base Settings.")};
    // Alerts come in pairs, so the text for base i is compared with alert 2 * i, base 3 with alert
    // 6. The second condition keeps the index in range when fewer alerts came, since the EXPECT_EQ
    // on their number does not end the test.
    for (qsizetype i = 0; i < said.size() && 2 * i < alerts.alerts().size(); ++i)
        EXPECT_EQ(alerts.alerts()[2 * i].info, said[i]);
    // The base is the prefix itself, so no component is left to name a volume and the text says
    // that instead.
    EXPECT_EQ(SystemConfig::InvalidBaseDirText(media + QLatin1Char('/'), {media + QLatin1Char('/')}),
              QStringLiteral("The base directory %1/ names no volume below %1/.").arg(media));
    // A failed setup creates nothing. Directories made below an unmounted mount point would land
    // on the disk that holds the mount point.
    EXPECT_FALSE(QFileInfo::exists(f.env.path(QStringLiteral("media/notmounted/Zelvo"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));

    // A base directory on the start-up volume that does not exist yet is fine: it comes on demand.
    config.setBaseDir(f.env.path(QStringLiteral("later/Zelvo")));
    config.setupSystemDir();
    EXPECT_TRUE(config.ok());
    // The number is the same as before, so the successful setup raised no alert.
    EXPECT_EQ(alerts.alerts().size(), 2 * unusable.size());
}

TEST(SystemConfig, ScratchDirectoryRenewal)
{
    ConfigFixture f;
    SystemConfig config;
    const QString base = f.env.path(QStringLiteral("Zelvo"));
    const QString scratch = base + QStringLiteral("/.TempFiles");
    const QString outside = f.env.path(QStringLiteral("outside"));
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/keep.txt"), "keep"));
    ASSERT_TRUE(WriteFile(outside + QStringLiteral("/sub/keep2.txt"), "keep"));
    // A neighbour of the scratch directory below the same base, to show that the renewal does not
    // reach beyond its own directory.
    ASSERT_TRUE(WriteFile(base + QStringLiteral("/KH/library.txt"), "library"));

    // Partial downloads, nested directories and links that lead out of the scratch directory.
    ASSERT_TRUE(WriteFile(scratch + QStringLiteral("/part1.tmp"), "x"));
    ASSERT_TRUE(WriteFile(scratch + QStringLiteral("/.hidden"), "x"));
    ASSERT_TRUE(WriteFile(scratch + QStringLiteral("/a/b/c/deep.tmp"), "x"));
    // Removal has to delete the link itself; following it would empty the outside directory.
    ASSERT_TRUE(QFile::link(outside, scratch + QStringLiteral("/linkToDir")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.txt"), scratch + QStringLiteral("/a/linkToFile")));
    // An existence check follows links and reports this one as absent, yet it still has to be
    // removed.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/missing"), scratch + QStringLiteral("/dangling")));
    config.setupSystemDir();
    EXPECT_TRUE(config.ok());
    EXPECT_TRUE(IsEmptyDir(scratch));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/sub/keep2.txt")), QByteArray("keep"));
    EXPECT_EQ(ReadFile(base + QStringLiteral("/KH/library.txt")), QByteArray("library"));

    // The scratch path itself a link: the link goes, its target stays.
    ASSERT_TRUE(QDir(scratch).removeRecursively());
    ASSERT_TRUE(QFile::link(outside, scratch));
    config.setupSystemDir();
    // IsEmptyDir rejects links, so this holds only when a real directory has taken the link's
    // place.
    EXPECT_TRUE(IsEmptyDir(scratch));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(ReadFile(outside + QStringLiteral("/sub/keep2.txt")), QByteArray("keep"));

    // A plain file in its place.
    ASSERT_TRUE(QDir(scratch).removeRecursively());
    ASSERT_TRUE(WriteFile(scratch, "not a directory"));
    config.setupSystemDir();
    EXPECT_TRUE(IsEmptyDir(scratch));
}

// Renewal keeps exactly the partial downloads a later download can resume: a regular file of at least
// 1 MiB, shorter than the whole file its record (younger than a week) describes.
TEST(SystemConfig, ScratchRenewalKeepsResumablePartials)
{
    ConfigFixture f;
    SystemConfig config;
    const QString scratch = f.env.path(QStringLiteral("Zelvo/.TempFiles"));
    const QString outside = f.env.path(QStringLiteral("outside.m4v"));
    const qint64 mib = 1 << 20;
    // Builds a record's text through PartialFileRep itself. The URL names a.m4v in every record,
    // yet b.m4v is kept as well: the partial file's name is not compared with it.
    auto record = [](qint64 length) {
        PartialFileRep r;
        r.url = "http://127.0.0.1:1/KH/ASL/Media/a.m4v";
        r.validator = "\"5f-2000000\"";
        r.length = uint64_t(length);
        return r.text();
    };
    struct Case
    {
        const char *name;
        qint64 size;             // of the partial file; -1: none, -2: a link to a file outside
        QByteArray record;       // null: none
        // Age of the record, set through its modification time; the partial file keeps its current
        // time.
        int ageDays;
        bool kept;
    };
    // A partial of 1.5 MiB out of 4 MiB is kept at 0 and 6 days but not at 8. Also dropped are one
    // of 1048575 bytes, a byte short of 1 MiB, one already as long as the whole file, one whose
    // record has no validator, one without a record, a record without its file, and a link.
    const QList<Case> cases = {
        {"a.m4v", 3 * mib / 2, record(4 * mib), 0, true},
        {"b.m4v", 3 * mib / 2, record(4 * mib), 6, true},
        {"c.m4v", 3 * mib / 2, record(4 * mib), 8, false},
        {"d.m4v", mib - 1, record(4 * mib), 0, false},
        {"e.m4v", 4 * mib, record(4 * mib), 0, false},
        {"f.m4v", 3 * mib / 2, "zelvo-partial 1\nurl http://h/a\nlength 4194304\n", 0, false},
        {"g.m4v", 3 * mib / 2, QByteArray(), 0, false},
        {"h.m4v", -1, record(4 * mib), 0, false},
        {"i.m4v", -2, record(4 * mib), 0, false},
    };
    ASSERT_TRUE(WriteFile(outside, "outside"));
    for (const Case &c : cases) {
        const QString file = scratch + QLatin1Char('/') + QLatin1String(c.name);
        if (c.size >= 0) {
            ASSERT_TRUE(WriteFile(file, QByteArray()));
            // Resizing an empty file gives it its length without writing megabytes of data; only
            // the size matters here.
            ASSERT_TRUE(QFile(file).resize(c.size));
        } else if (c.size == -2) {
            ASSERT_TRUE(QFile::link(outside, file));
        }
        if (!c.record.isNull()) {
            ASSERT_TRUE(WriteFile(PartialFileRep::pathFor(file), c.record));
            // setFileTime needs an open file, and ReadWrite opens it without truncating. The time
            // is set after the content is written, as writing would renew it.
            QFile r(PartialFileRep::pathFor(file));
            ASSERT_TRUE(r.open(QIODevice::ReadWrite));
            ASSERT_TRUE(r.setFileTime(QDateTime::currentDateTime().addDays(-c.ageDays), QFileDevice::FileModificationTime));
        }
    }
    ASSERT_TRUE(WriteFile(scratch + QStringLiteral("/sub/other.tmp"), "x"));
    config.setupSystemDir();
    ASSERT_TRUE(config.ok());
    QStringList expected;
    for (const Case &c : cases)
        if (c.kept)
            expected << QLatin1String(c.name) << QLatin1String(c.name) + QLatin1String(".resume");
    expected.sort();
    EXPECT_EQ(QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              expected);
    // The size is checked as well, because a partial that was kept but shortened would lose the
    // progress it is kept for.
    EXPECT_EQ(QFileInfo(scratch + QStringLiteral("/a.m4v")).size(), 3 * mib / 2);
    EXPECT_EQ(ReadFile(outside), QByteArray("outside"));

    // The records a download finds: those kept, and those this process saves after; none where none was.
    PartialFileRep found;
    bool missing = false;
    // load takes the path of the download, not of the record; pathFor adds the ".resume" suffix.
    EXPECT_TRUE(PartialFileRep::load(scratch + QStringLiteral("/b.m4v"), &found, &missing));
    EXPECT_EQ(found.length, uint64_t(4 * mib));
    EXPECT_FALSE(PartialFileRep::load(scratch + QStringLiteral("/c.m4v"), &found, &missing));
    EXPECT_TRUE(missing);
    PartialFileRep saved;
    ASSERT_TRUE(PartialFileRep::parse(record(5 * mib), &saved));
    // later.m4v itself is never created: a record can be saved, loaded and removed without its
    // partial file.
    ASSERT_TRUE(saved.save(scratch + QStringLiteral("/later.m4v")));
    EXPECT_TRUE(PartialFileRep::load(scratch + QStringLiteral("/later.m4v"), &found, &missing));
    EXPECT_EQ(found.length, uint64_t(5 * mib));
    PartialFileRep::remove(scratch + QStringLiteral("/later.m4v"));
    EXPECT_FALSE(PartialFileRep::load(scratch + QStringLiteral("/later.m4v"), &found, &missing));
    EXPECT_TRUE(missing);
    EXPECT_FALSE(QFileInfo::exists(scratch + QStringLiteral("/later.m4v.resume")));
}

TEST(SystemConfig, ClearTextPasswordIsReplacedByItsDigest)
{
    ConfigFixture f;
    // Started before the file is read, so that the check at the end covers the lines logged while
    // the clear text is loaded and converted.
    LogCapture log;
    f.writeConfig("<systemType>KH  </systemType><password>s3cret &amp; more</password>");
    {
        // Built before SystemConfig so that the deferred save runs on this clock and the test can
        // step to its exact instant.
        ManualClock clock;
        SystemConfig config;
        EXPECT_TRUE(config.checkPassword(QStringLiteral("s3cret & more")));
        EXPECT_FALSE(config.checkPassword(QStringLiteral("s3cret & mor")));
        // Once the file has a password of its own, the factory password no longer works.
        EXPECT_FALSE(config.checkPassword(QStringLiteral("4718")));
        // Rewritten by the deferred save without waiting for another change.
        EXPECT_TRUE(config.isTouched());
        const int saveDelay = DeploymentSettings::toMillis(Deployment().saveDelay);
        // One millisecond short of the delay the change is still pending; the next millisecond
        // triggers the save.
        clock.advance(saveDelay - 1);
        EXPECT_TRUE(config.isTouched());
        clock.advance(1);
        EXPECT_FALSE(config.isTouched());
    }
    const QByteArray xml = ReadFile(f.configPath());
    EXPECT_FALSE(xml.contains("s3cret"));
    EXPECT_FALSE(xml.contains("<password>"));
    EXPECT_TRUE(xml.contains("<passwordDigest>pbkdf2-sha256$"));
    SystemConfig config;
    EXPECT_TRUE(config.checkPassword(QStringLiteral("s3cret & more")));
    // A file that already has the digest needs no rewriting, so the conversion happens once and
    // not at each start.
    EXPECT_FALSE(config.isTouched());
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST(SystemConfig, PasswordDigests)
{
    ConfigFixture f;
    // Set before SystemConfig is built, so that the default differs from the one other tests use.
    f.env.settings().factoryPassword = QStringLiteral("factory-9");
    LogCapture log;
    {
        SystemConfig config;
        EXPECT_TRUE(config.checkPassword(QStringLiteral("factory-9")));
        EXPECT_FALSE(config.checkPassword(QStringLiteral("4718")));
        config.setPassword(QStringLiteral("new pw"));
        EXPECT_TRUE(config.checkPassword(QStringLiteral("new pw")));
        EXPECT_FALSE(config.checkPassword(QStringLiteral("New pw")));
        EXPECT_FALSE(config.checkPassword(QStringLiteral("factory-9")));
        config.touch();
        config.save();
    }
    const QByteArray xml = ReadFile(f.configPath());
    EXPECT_FALSE(xml.contains("new pw"));
    {
        SystemConfig config;
        EXPECT_TRUE(config.checkPassword(QStringLiteral("new pw")));
        // A null password restores the factory default.
        config.setPassword(QString());
        EXPECT_TRUE(config.checkPassword(QStringLiteral("factory-9")));
    }
    // Same password, fresh salt each time; iterations at least 100,000.
    const QString a = MakePasswordDigest(QStringLiteral("same"));
    const QString b = MakePasswordDigest(QStringLiteral("same"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(PasswordMatchesDigest(QStringLiteral("same"), a));
    EXPECT_TRUE(PasswordMatchesDigest(QStringLiteral("same"), b));
    EXPECT_GE(a.section(QLatin1Char('$'), 1, 1).toInt(), 100000);

    // Malformed digests match nothing; one in the file leaves the factory default.
    for (const QString &bad : {QStringLiteral(""), QStringLiteral("pbkdf2-sha256$0$AAAA$AAAA"),
                               QStringLiteral("pbkdf2-sha256$999999999$AAAA$") + a.section(QLatin1Char('$'), 3, 3),
                               QStringLiteral("md5$1$2$3"), a.left(a.size() - 4)})
        EXPECT_FALSE(PasswordMatchesDigest(QStringLiteral("same"), bad)) << qPrintable(bad);
    // The iteration count is one that real digests may have, so it is the salt and hash fields
    // that make this digest malformed. It counts as no stored password at all, not as one that
    // locks everybody out.
    f.writeConfig("<passwordDigest>pbkdf2-sha256$100000$!!$!!</passwordDigest>");
    SystemConfig config;
    EXPECT_TRUE(config.checkPassword(QStringLiteral("factory-9")));
    EXPECT_TRUE(log.contains("SystemConfig ignoring a malformed password digest"));
    // The capture began before the first SystemConfig, so these lines cover setting, saving,
    // loading and rejecting a password.
    for (const std::string &line : log.lines()) {
        EXPECT_EQ(line.find("new pw"), std::string::npos) << line;
        EXPECT_EQ(line.find("factory-9"), std::string::npos) << line;
    }
}
