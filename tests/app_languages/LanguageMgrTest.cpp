/*
 * Checks how LanguageMgr fills its list from Languages.xml, which language it selects, how it
 * announces a new list and how the list is written back. A test builds the fixture, puts the file
 * in place if it wants one, and then calls setupSystemDir on the configuration, which makes the
 * manager load. When the file yields no usable language, the manager falls back to a list with
 * American SL alone. The last test reads a saved file into a second manager and compares the two
 * lists.
 */
#include <gtest/gtest.h>

#include <memory>

#include "LanguageMgr.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "SystemConfig.h"
#include "TestSupport.h"

namespace {

QByteArray LanguagesDoc(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>" + body + "</rootElement>\n";
}

// The class text decides which object the reader creates, so a test can name an unregistered class
// to have the entry skipped. The texts go in unescaped and must be plain.
QByteArray Entry(const char *cls, const char *name, const char *abbrev)
{
    return QByteArray("<object><class>") + cls + "</class><name>" + name + "</name><abbrev>" + abbrev + "</abbrev></object>";
}

// The configuration is never handed the manager, yet its setupSystemDir fills it, so the manager
// has to exist before that call. Members are destroyed in reverse order, the environment last.
struct LanguagesFixture
{
    TestEnv env;
    std::unique_ptr<NuvekHelperMgr> helper{NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users"))};
    std::unique_ptr<SystemConfig> config{new SystemConfig()};
    std::unique_ptr<LanguageMgr> mgr{new LanguageMgr()};
    LanguagesFixture() { config->setSystemType(kSystemTypeKH); }
    QString languagesPath() const { return env.path(QStringLiteral("Zelvo/KH/Languages.xml")); }
};

// Flattens the list into pairs of name and abbreviation, so that one comparison covers content and
// order.
std::vector<std::pair<QString, QString>> Names(const LanguageMgr &mgr)
{
    std::vector<std::pair<QString, QString>> out;
    for (const auto &l : mgr.languages())
        out.emplace_back(l->name(), l->abbrev());
    return out;
}

} // namespace

TEST(LanguageMgr, ListsFromLanguagesFile)
{
    using List = std::vector<std::pair<QString, QString>>;
    const List fallback = {{QStringLiteral("American SL"), QStringLiteral("ASL")}};
    struct Case
    {
        const char *name;
        // No value means that no file is written at all, which differs from an empty file.
        std::optional<QByteArray> file;
        List expected;
        int unregisteredLines;
    };
    // An entry of an unregistered class logs one line and is left out: Dialect and the empty class
    // make 2, and with nothing left the fallback applies. A second languages element replaces the
    // first list instead of adding to it, so only B remains.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, fallback, 0},
        {"empty file", QByteArray(""), fallback, 0},
        {"no languages element", LanguagesDoc("<other/>"), fallback, 0},
        {"empty languages", LanguagesDoc("<languages></languages>"), fallback, 0},
        {"only unregistered", LanguagesDoc("<languages>" + Entry("Dialect", "X", "X") + Entry("", "Y", "Y") + "</languages>"), fallback, 2},
        {"mixed",
         LanguagesDoc("<languages>" + Entry("Language", "Bevan SL", "BVS") + Entry("Dialect", "X", "X")
                      + Entry("Language", "American SL", "ASL") + "</languages>"),
         {{QStringLiteral("Bevan SL"), QStringLiteral("BVS")}, {QStringLiteral("American SL"), QStringLiteral("ASL")}},
         1},
        {"last languages element wins",
         LanguagesDoc("<languages>" + Entry("Language", "A", "A") + "</languages><languages>" + Entry("Language", "B", "B")
                      + "</languages>"),
         {{QStringLiteral("B"), QStringLiteral("B")}},
         0},
    };
    for (const Case &c : cases) {
        LanguagesFixture f;
        if (c.file) {
            ASSERT_TRUE(WriteFile(f.languagesPath(), *c.file));
        }
        LogCapture log;
        f.config->setupSystemDir();
        ASSERT_TRUE(f.config->ok()) << c.name;
        EXPECT_TRUE(log.contains("LanguageMgr load")) << c.name;
        EXPECT_EQ(Names(*f.mgr), c.expected) << c.name;
        EXPECT_EQ(log.count("XMLFile can't create object of class"), c.unregisteredLines) << c.name;
        // The configuration keeps its default language here, which is ASL, so the selection must
        // be the entry found under that abbreviation, or null when the list lacks it.
        EXPECT_EQ(f.mgr->selectedLanguage(), f.mgr->findAbbrev(QStringLiteral("ASL"))) << c.name;
        // Works because ASL, where a case expects it, is the last entry of the expected list; the
        // case ending in B expects no selection.
        EXPECT_EQ(f.mgr->selectedLanguage() != nullptr, c.expected.back().second == QStringLiteral("ASL")) << c.name;
    }
}

TEST(LanguageMgr, FindAbbrevAndSelection)
{
    LanguagesFixture f;
    ASSERT_TRUE(WriteFile(f.languagesPath(), LanguagesDoc("<languages>" + Entry("Language", "First", "LVK")
                                                          + Entry("Language", "Second", "LVK")
                                                          + Entry("Language", "American SL", "ASL") + "</languages>")));
    // Set before setupSystemDir, because the selection is made while the list loads.
    f.config->setLanguageAbbrev(QStringLiteral("LVK"));
    f.config->setupSystemDir();
    // Both entries with the abbreviation LVK stay in the list; a search returns the one that comes
    // first in the file.
    ASSERT_EQ(f.mgr->languages().size(), 3);
    ASSERT_NE(f.mgr->findAbbrev(QStringLiteral("LVK")), nullptr);
    EXPECT_EQ(f.mgr->findAbbrev(QStringLiteral("LVK"))->name(), QStringLiteral("First"));
    EXPECT_EQ(f.mgr->selectedLanguage(), f.mgr->languages()[0]);
    EXPECT_NE(f.mgr->findAbbrev(QStringLiteral("ASL")), nullptr);
    // The search is case-sensitive, and a null abbreviation finds nothing.
    EXPECT_EQ(f.mgr->findAbbrev(QStringLiteral("asl")), nullptr);
    EXPECT_EQ(f.mgr->findAbbrev(QString()), nullptr);

    // An abbreviation not in the list selects nothing.
    f.config->setLanguageAbbrev(QStringLiteral("DVL"));
    f.mgr->load(f.config->systemDir(), f.config->languageAbbrev());
    EXPECT_EQ(f.mgr->selectedLanguage(), nullptr);
}

TEST(LanguageMgr, ReplacingTheListIsAnnounced)
{
    LanguagesFixture f;
    std::vector<std::string> events;
    QObject::connect(f.mgr.get(), &LanguageMgr::languagesAboutToChange, [&] {
        // Recording the size inside each signal shows when the swap happens: the first signal
        // still sees the old list, the second already the new one.
        events.push_back("about " + std::to_string(f.mgr->languages().size()));
    });
    QObject::connect(f.mgr.get(), &LanguageMgr::languagesChanged, [&] {
        events.push_back("changed " + std::to_string(f.mgr->languages().size()));
    });
    f.config->setupSystemDir();
    ASSERT_TRUE(WriteFile(f.languagesPath(), LanguagesDoc("<languages>" + Entry("Language", "A", "A")
                                                          + Entry("Language", "B", "B") + "</languages>")));
    f.config->setupSystemDir();
    // The first set-up finds no file and goes from 0 entries to the single fallback; the second
    // reads A and B and goes from 1 to 2.
    EXPECT_EQ(events, (std::vector<std::string>{"about 0", "changed 1", "about 1", "changed 2"}));
}

TEST(LanguageMgr, SavesAndReadsTheObjectArray)
{
    LanguagesFixture f;
    // Without a file the manager holds the fallback list, so American SL is what gets saved below.
    f.config->setupSystemDir();
    // The Language class is registered by the manager itself.
    EXPECT_NE(XMLFile::createObject(QStringLiteral("Language")), nullptr);
    XMLFile file;
    file.setFullPath(f.languagesPath());
    file.savers().push_back(f.mgr.get());
    file.touch();
    file.save();
    const QByteArray xml = ReadFile(f.languagesPath());
    EXPECT_TRUE(xml.contains("<class>Language</class>"));
    // Pins the order within an object: class first, then name, then abbreviation.
    EXPECT_LT(xml.indexOf("<class>"), xml.indexOf("<name>American SL</name>"));
    EXPECT_LT(xml.indexOf("<name>"), xml.indexOf("<abbrev>ASL</abbrev>"));
    // Starts without the first manager's entries, so an equal list at the end can only have come
    // through the file.
    LanguageMgr other;
    XMLFile reader;
    reader.setFullPath(f.languagesPath());
    reader.savers().push_back(&other);
    ASSERT_TRUE(reader.load());
    EXPECT_EQ(Names(other), Names(*f.mgr));
}
