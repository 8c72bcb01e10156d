/*
 * Exercises XMLFile from its readers and writers of single values up to delayed, atomic saving on
 * disk. The content comes from savers: saving lets them fill the root element in list order, and
 * loading parses the file, calls loadXML on them in that order and then fixRelations. Small
 * helpers let a test supply these steps as lambdas and run a round trip in memory. The later tests
 * drive touch, the save delay and its cap with a ManualClock, and load the result through a second
 * XMLFile to see what reached the disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

#include "Log.h"
#include "NuvekHelperMgr.h"
#include "TestSupport.h"
#include "XMLFile.h"
#include "Clock.h"

namespace {

// A saver made of callbacks.
struct FnSaver : XMLSaver
{
    // A callback may stay unset. The overrides test for that first, because calling an empty
    // std::function throws.
    std::function<void(pugi::xml_node)> save, load;
    std::function<void()> fix;
    void saveXML(pugi::xml_node to) override
    {
        if (save)
            save(to);
    }
    void loadXML(pugi::xml_node from) override
    {
        if (load)
            load(from);
    }
    void fixRelations() override
    {
        if (fix)
            fix();
    }
};

struct TestItem : XMLSaver
{
    QString value;
    void saveXML(pugi::xml_node to) override { XMLFile::xmlAddString(value, "value", to); }
    void loadXML(pugi::xml_node from) override { value = XMLFile::stringFromXML(from, "value"); }
    // Must equal the name used in RegisterTestItem: reading an array creates its objects from the
    // class name stored in the XML.
    QString xmlClassName() const override { return QStringLiteral("XMLFileTestItem"); }
};

// Tests that read arrays call this themselves, so they pass when run alone or in another order.
void RegisterTestItem()
{
    XMLFile::registerClass(QStringLiteral("XMLFileTestItem"), [] { return std::make_shared<TestItem>(); });
}

// Parses text the way load does and hands the root to fn.
void WithRoot(const QByteArray &xml, const std::function<void(pugi::xml_node)> &fn)
{
    // The nodes belong to doc, so fn must not keep one after it returns.
    pugi::xml_document doc;
    // A failed ASSERT leaves only this helper: fn is then not called, but the test that called
    // WithRoot carries on, already marked as failed.
    ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size()), XMLFile::kParseOptions));
    fn(doc.document_element());
}

// Writes with fill, serialises, parses the bytes back and reads with check.
void RoundTrip(const std::function<void(pugi::xml_node)> &fill, const std::function<void(pugi::xml_node)> &check)
{
    XMLFile file;
    FnSaver saver;
    saver.save = fill;
    // The list takes the address of the saver, so the saver has to be alive whenever the file
    // saves or loads.
    file.savers().push_back(&saver);
    WithRoot(file.xmlData(), check);
}

// The body goes in unescaped, so a case can contain CDATA, odd bytes or broken markup.
QByteArray Doc(const QByteArray &body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>" + body + "</rootElement>\n"; }

} // namespace

TEST(XMLFile, TypedFormsRoundTrip)
{
    RegisterTestItem();
    // These are texts a parser or writer could easily alter: empty, blanks only, line breaks only,
    // blanks at the ends, markup characters with the CDATA end mark, and characters outside ASCII,
    // one of which takes two UTF-16 units.
    const QStringList strings = {QStringLiteral(""), QStringLiteral("   "), QStringLiteral("\n\t \n"),
                                 QStringLiteral("  lead and trail  "), QStringLiteral("a < b & c > \"d\" 'e' ]]>"),
                                 QStringLiteral("Grüße 日本 \U0001F600"), QStringLiteral("line1\nline2")};
    const QDateTime date = QDateTime(QDate(2023, 7, 4), QTime(13, 5, 9), QTimeZone::utc());
    // Seventeen bytes, one more than the sixteen that DocumentFormAndDataLines shows on a single
    // line, with both 0x00 and 0xFF among them.
    const QByteArray data17 = QByteArray::fromHex("000102030405060708090A0B0C0D0E0FFF");
    auto item = std::make_shared<TestItem>();
    item->value = QStringLiteral("x & y");
    RoundTrip(
        [&](pugi::xml_node to) {
            for (int i = 0; i < strings.size(); ++i)
                XMLFile::xmlAddString(strings[i], ("s" + std::to_string(i)).c_str(), to);
            // A null string is written as an empty element and comes back empty, not null. On
            // reading, null means that the element is absent.
            XMLFile::xmlAddString(QString(), "nullString", to);
            XMLFile::xmlAddInteger(INT64_MIN, "intMin", to);
            XMLFile::xmlAddInteger(INT64_MAX, "intMax", to);
            XMLFile::xmlAddLongLong(-42, "ll", to);
            XMLFile::xmlAddBool(true, "yes", to);
            XMLFile::xmlAddBool(false, "no", to);
            XMLFile::xmlAddDouble(-3.25, "dbl", to);
            XMLFile::xmlAddFloat(0.5f, "flt", to);
            XMLFile::xmlAddType(0x4B482020, "kh", to);
            XMLFile::xmlAddType(0x50657273, "pers", to);
            XMLFile::xmlAddData(data17, "data", to);
            // For data the two cases stay apart: empty data writes an element without bytes, while
            // null data writes no element at all, which the lastChild check below confirms.
            XMLFile::xmlAddData(QByteArray(""), "emptyData", to);
            XMLFile::xmlAddData(QByteArray(), "nullData", to);
            XMLFile::xmlAddDate(date, "date", to);
            // The same moment in another zone, 08:05:09 at -05:00. It must read back equal to
            // date, as QDateTime compares moments and not clock readings.
            XMLFile::xmlAddDate(date.toOffsetFromUtc(-5 * 3600), "dateOffset", to);
            XMLFile::xmlAddIPAddress(0xC0A80001, "ip", to);
            XMLFile::xmlAddColor(XMLColor{0.25, 0.5, 0.75, 1}, "color", to);
            XMLFile::xmlAddColor(std::nullopt, "nullColor", to);
            // The second item has a null value, so it also shows the null string rule at work
            // inside an array.
            XMLFile::xmlAddArray(XMLObjectArray{item, std::make_shared<TestItem>()}, "array", to);
            XMLFile::xmlAddArray(std::nullopt, "nullArray", to);
            XMLFile::xmlAddStrings(QStringList{QStringLiteral("a"), QString(), QStringLiteral(" b ")}, "strings", to);
            // An absent list of strings reads back as an empty list, whereas an absent array reads
            // back as no value.
            XMLFile::xmlAddStrings(std::nullopt, "nullStrings", to);
        },
        [&](pugi::xml_node from) {
            for (int i = 0; i < strings.size(); ++i) {
                QString s = XMLFile::stringFromXML(from, ("s" + std::to_string(i)).c_str());
                EXPECT_EQ(s, strings[i]) << i;
                EXPECT_FALSE(s.isNull()) << i;
            }
            EXPECT_FALSE(XMLFile::stringFromXML(from, "nullString").isNull());
            EXPECT_EQ(XMLFile::stringFromXML(from, "nullString"), QString(""));
            EXPECT_TRUE(XMLFile::stringFromXML(from, "absent").isNull());
            EXPECT_EQ(XMLFile::integerFromXML(from, "intMin"), INT64_MIN);
            EXPECT_EQ(XMLFile::integerFromXML(from, "intMax"), INT64_MAX);
            EXPECT_EQ(XMLFile::longLongFromXML(from, "ll"), -42);
            EXPECT_TRUE(XMLFile::boolFromXML(from, "yes"));
            EXPECT_FALSE(XMLFile::boolFromXML(from, "no"));
            // The stored text has six decimals. -3.25 fits into them exactly, so the number read
            // back can be compared strictly.
            EXPECT_EQ(XMLFile::stringFromXML(from, "dbl"), QStringLiteral("-3.250000"));
            EXPECT_DOUBLE_EQ(XMLFile::doubleFromXML(from, "dbl"), -3.25);
            EXPECT_FLOAT_EQ(XMLFile::floatFromXML(from, "flt"), 0.5f);
            EXPECT_EQ(XMLFile::stringFromXML(from, "kh"), QStringLiteral("KH  "));
            EXPECT_EQ(XMLFile::typeFromXML(from, "kh"), 0x4B482020u);
            EXPECT_EQ(XMLFile::typeFromXML(from, "pers"), 0x50657273u);
            EXPECT_EQ(XMLFile::dataFromXML(from, "data"), data17);
            QByteArray empty = XMLFile::dataFromXML(from, "emptyData");
            EXPECT_TRUE(empty.isEmpty());
            EXPECT_FALSE(empty.isNull());
            EXPECT_TRUE(XMLFile::dataFromXML(from, "nullData").isNull());
            EXPECT_FALSE(XMLFile::lastChild(from, "nullData"));
            EXPECT_EQ(XMLFile::dateFromXML(from, "date"), date);
            EXPECT_EQ(XMLFile::stringFromXML(from, "date"), QStringLiteral("2023-07-04 13:05:09 +0000"));
            EXPECT_EQ(XMLFile::dateFromXML(from, "dateOffset"), date);
            EXPECT_EQ(XMLFile::ipAddressFromXML(from, "ip"), 0xC0A80001u);
            EXPECT_EQ(XMLFile::stringFromXML(from, "ip"), QStringLiteral("192.168.0.1"));
            EXPECT_EQ(XMLFile::colorFromXML(from, "color"), (XMLColor{0.25, 0.5, 0.75, 1}));
            EXPECT_FALSE(XMLFile::colorFromXML(from, "nullColor").has_value());
            auto array = XMLFile::arrayFromXML(from, "array");
            ASSERT_TRUE(array.has_value());
            ASSERT_EQ(array->size(), 2u);
            // The cast holds because the factory registered under this class name makes a
            // TestItem.
            EXPECT_EQ(static_cast<TestItem *>((*array)[0].get())->value, QStringLiteral("x & y"));
            EXPECT_EQ(static_cast<TestItem *>((*array)[1].get())->value, QString(""));
            EXPECT_FALSE(XMLFile::arrayFromXML(from, "nullArray").has_value());
            EXPECT_EQ(XMLFile::stringsFromXML(from, "strings"),
                      (QStringList{QStringLiteral("a"), QString(""), QStringLiteral(" b ")}));
            EXPECT_TRUE(XMLFile::stringsFromXML(from, "nullStrings").isEmpty());
        });
}

TEST(XMLFile, ReadingRules)
{
    RegisterTestItem();
    LogCapture log;
    WithRoot(Doc("<v>first</v><v>second</v>"
                 "<b1>TRUE</b1><b2>yes</b2><b3>1</b3><b4> true</b4><b5>true</b5>"
                 "<t3>KH </t3><t5>KH   </t5><t0></t0><tu>K\xC3\xA4HH</tu>"
                 "<i1>  42abc</i1><i2>-7</i2><i3>x1</i3><i4>+8</i4>"
                 "<d1> 1.5x</d1><d2>abc</d2>"
                 "<dt1>2023-07-04 13:05:09 +0200</dt1><dt2>2023-07-04 13:05:09</dt2><dt3>2023-02-30 00:00:00 +0000</dt3>"
                 "<data>0x1 junk 0xfff 0x 0XAB 0x0a</data>"
                 "<empty></empty>"
                 "<arr1></arr1>"
                 "<arr2><object><class>NoSuchClass</class></object><object><value>v</value></object></arr2>"
                 "<arr3><object><class>NoSuchClass</class></object><object><class>XMLFileTestItem</class><value>ok</value></object></arr3>"
                 "<ws>  <![CDATA[ <raw> ]]>  </ws>"),
             [&](pugi::xml_node r) {
                 // Where children share a name, the last one counts.
                 EXPECT_EQ(XMLFile::stringFromXML(r, "v"), QStringLiteral("second"));
                 // Only the exact text "true" is true; other case, a leading blank, "yes" and "1"
                 // all read as false.
                 for (const char *b : {"b1", "b2", "b3", "b4"})
                     EXPECT_FALSE(XMLFile::boolFromXML(r, b)) << b;
                 EXPECT_TRUE(XMLFile::boolFromXML(r, "b5"));
                 // A type needs exactly four ASCII characters. The text in tu has four characters
                 // but takes five bytes in UTF-8, so it gives 0 like the ones of wrong length.
                 for (const char *t : {"t3", "t5", "t0", "tu", "absent"})
                     EXPECT_EQ(XMLFile::typeFromXML(r, t), 0u) << t;
                 EXPECT_EQ(XMLFile::integerFromXML(r, "i1"), 42);
                 EXPECT_EQ(XMLFile::integerFromXML(r, "i2"), -7);
                 EXPECT_EQ(XMLFile::integerFromXML(r, "i3"), 0);
                 EXPECT_EQ(XMLFile::integerFromXML(r, "i4"), 8);
                 EXPECT_EQ(XMLFile::integerFromXML(r, "absent"), 0);
                 EXPECT_DOUBLE_EQ(XMLFile::doubleFromXML(r, "d1"), 1.5);
                 EXPECT_DOUBLE_EQ(XMLFile::doubleFromXML(r, "d2"), 0);
                 // 13:05:09 at +0200 is 11:05:09 in UTC. The two after it are refused, one for its
                 // missing offset and one because 30 February doesn't exist.
                 EXPECT_EQ(XMLFile::dateFromXML(r, "dt1"), QDateTime(QDate(2023, 7, 4), QTime(11, 5, 9), QTimeZone::utc()));
                 EXPECT_FALSE(XMLFile::dateFromXML(r, "dt2").isValid());
                 EXPECT_FALSE(XMLFile::dateFromXML(r, "dt3").isValid());
                 EXPECT_FALSE(XMLFile::dateFromXML(r, "absent").isValid());
                 // Only a lower-case 0x followed by a digit starts a byte, and at most two digits
                 // are taken: 0x1 gives 01, 0xfff gives FF and 0x0a gives 0A, while junk, the bare
                 // 0x and 0XAB give nothing.
                 EXPECT_EQ(XMLFile::dataFromXML(r, "data"), QByteArray::fromHex("01FF0A"));
                 EXPECT_EQ(XMLFile::stringFromXML(r, "empty"), QString(""));
                 EXPECT_FALSE(XMLFile::stringFromXML(r, "empty").isNull());
                 // An element without any object reads as no array, but one whose objects can't be
                 // created reads as an array with no items.
                 EXPECT_FALSE(XMLFile::arrayFromXML(r, "arr1").has_value());
                 auto none = XMLFile::arrayFromXML(r, "arr2");
                 ASSERT_TRUE(none.has_value());
                 EXPECT_TRUE(none->empty());
                 // Two lines so far, one for the unknown class and one for the object without a
                 // class. Both counts have to be taken before arr3 is read, since that array holds
                 // an object of the unknown class too.
                 EXPECT_EQ(log.count("XMLFile can't create object of class NoSuchClass"), 1);
                 EXPECT_EQ(log.count("XMLFile can't create object of class"), 2);
                 auto one = XMLFile::arrayFromXML(r, "arr3");
                 ASSERT_TRUE(one.has_value());
                 // An object that can't be created is skipped, and those after it are still read.
                 ASSERT_EQ(one->size(), 1u);
                 EXPECT_EQ(static_cast<TestItem *>((*one)[0].get())->value, QStringLiteral("ok"));
                 // Text around a CDATA section is joined with it, blanks included: two, then one
                 // inside the section, make the three on each side.
                 EXPECT_EQ(XMLFile::stringFromXML(r, "ws"), QStringLiteral("   <raw>   "));
                 EXPECT_TRUE(XMLFile::stringsFromXML(r, "absent").isEmpty());
             });
}

TEST(XMLFile, SingleTextIsTakenOnlyWhenItIsTheWholeContent)
{
    // Element, its text as it stands (null: it must be gathered), and the gathered text.
    struct Case
    {
        const char *xml;
        const char *single;
        const char *text;
    } cases[] = {
        {"<a>plain &amp; simple</a>", "plain & simple", "plain & simple"},
        {"<a/>", "", ""},
        {"<a></a>", "", ""},
        {"<a><![CDATA[ <raw> ]]></a>", " <raw> ", " <raw> "},
        {"<a>  </a>", "  ", "  "},
        {"<a>x<![CDATA[y]]></a>", nullptr, "xy"},
        {"<a>x<b>y</b>z</a>", nullptr, "xyz"},
        {"<a><b>y</b></a>", nullptr, "y"},
        {"<a>x<!--note-->y</a>", nullptr, "xy"},
    };
    // Both sets of parse options must give the same texts, so the choice between them can't change
    // a value.
    for (unsigned int options : {XMLFile::kParseOptions, XMLFile::kRecordParseOptions})
        for (const Case &c : cases) {
            pugi::xml_document doc;
            const QByteArray xml = QByteArray("<r>") + c.xml + "</r>";
            ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size()), options)) << c.xml;
            const pugi::xml_node a = doc.document_element().child("a");
            // An element without content gives an empty text here. Null is left for content in
            // several pieces or inside child elements, which textOf then gathers.
            const char *single = XMLFile::singleText(a);
            if (c.single)
                EXPECT_STREQ(single, c.single) << c.xml;
            else
                EXPECT_EQ(single, nullptr) << c.xml;
            EXPECT_EQ(XMLFile::textOf(a), QByteArray(c.text)) << c.xml;
            EXPECT_EQ(XMLFile::stringFromXML(doc.document_element(), "a"), QString::fromUtf8(c.text)) << c.xml;
        }
    // A missing node gives null, which sets it apart from an element that is there but empty.
    EXPECT_EQ(XMLFile::singleText(pugi::xml_node()), nullptr);
}

TEST(XMLFile, DocumentFormAndDataLines)
{
    XMLFile file;
    FnSaver a, b;
    a.save = [](pugi::xml_node to) {
        XMLFile::xmlAddString(QStringLiteral("one"), "first", to);
        QByteArray sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen.append(char(i));
        XMLFile::xmlAddData(sixteen, "data", to);
        XMLFile::xmlAddData(QByteArray(""), "empty", to);
    };
    b.save = [](pugi::xml_node to) { XMLFile::xmlAddBool(true, "second", to); };
    file.savers() = {&a, &b};
    const QByteArray xml = file.xmlData();
    const QList<QByteArray> lines = xml.split('\n');
    // Stops the test before the lines below are reached by index.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(lines[1], QByteArray("<rootElement>"));
    EXPECT_EQ(lines[2].trimmed(), QByteArray("<first>one</first>"));
    EXPECT_TRUE(lines[2].startsWith(' '));
    // The line breaks are part of the expected form: one after the opening tag, one after the
    // sixteenth byte and another before the closing tag.
    EXPECT_TRUE(xml.contains("<data>\n 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C 0x0D 0x0E 0x0F\n\n</data>"));
    EXPECT_TRUE(xml.contains("<empty>\n\n</empty>"));
    // Everything the first saver writes comes before anything from the second.
    EXPECT_LT(xml.indexOf("<empty>"), xml.indexOf("<second>true</second>"));
    EXPECT_TRUE(xml.trimmed().endsWith("</rootElement>"));
}

TEST(XMLFile, LoadCallsSaversInOrderAndKeepsWhitespace)
{
    TestEnv env;
    const QString path = env.path(QStringLiteral("doc.xml"));
    // Both values consist of blanks alone, one as plain text and one as CDATA, which a parser with
    // default options may drop.
    ASSERT_TRUE(WriteFile(path, Doc("\n  <ws>  \n\t </ws>\n  <cd><![CDATA[  ]]></cd>\n")));
    XMLFile file;
    file.setFullPath(path);
    std::vector<std::string> calls;
    QString ws, cd;
    FnSaver a, b;
    a.load = [&](pugi::xml_node r) {
        calls.push_back("load a");
        EXPECT_STREQ(r.name(), "rootElement");
        ws = XMLFile::stringFromXML(r, "ws");
        cd = XMLFile::stringFromXML(r, "cd");
    };
    a.fix = [&] { calls.push_back("fix a"); };
    b.load = [&](pugi::xml_node) { calls.push_back("load b"); };
    b.fix = [&] { calls.push_back("fix b"); };
    file.savers() = {&a, &b};
    EXPECT_TRUE(file.load());
    EXPECT_TRUE(file.error().isNull());
    // Both loads come before the first fix, so fixRelations can rely on the other savers having
    // loaded their content.
    EXPECT_EQ(calls, (std::vector<std::string>{"load a", "load b", "fix a", "fix b"}));
    EXPECT_EQ(ws, QStringLiteral("  \n\t "));
    EXPECT_EQ(cd, QStringLiteral("  "));
}

TEST(XMLFile, BadInputLeavesSaversAlone)
{
    TestEnv env;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // False leaves the file out altogether. That also decides which log priority is expected
        // at the end.
        bool write;
    };
    // 131 is odd, so each run of 256 steps goes through every byte value once, zero included.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 131 + 7) & 0xFF));
    // The truncated case keeps 40 bytes: the declaration takes 38, then come a line break and a
    // single "<", so the root element never opens.
    const std::vector<Case> cases = {
        {"missing", QByteArray(), false},
        {"empty", QByteArray(""), true},
        {"truncated", Doc("<a>1</a>").left(40), true},
        {"not xml", QByteArray("this is not XML at all\n"), true},
        {"binary", binary, true},
        {"only declaration", QByteArray("<?xml version=\"1.0\"?>\n"), true},
        {"unclosed deep", QByteArray("<rootElement>") + QByteArray("<a>").repeated(100000), true},
    };
    for (const Case &c : cases) {
        const QString path = env.path(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
        if (c.write) {
            ASSERT_TRUE(WriteFile(path, c.bytes));
        }
        XMLFile file;
        file.setFullPath(path);
        FnSaver saver;
        // Set by load and fix alike, so one flag shows that neither step ran after a failed parse.
        bool called = false;
        saver.load = [&](pugi::xml_node) { called = true; };
        saver.fix = [&] { called = true; };
        file.savers().push_back(&saver);
        LogCapture log;
        EXPECT_FALSE(file.load()) << c.name;
        EXPECT_FALSE(called) << c.name;
        EXPECT_FALSE(file.error().isEmpty()) << c.name;
        EXPECT_EQ(log.count("Error XMLFile::load error loading XML: "), 1) << c.name;
        // Not there yet is the first start's normal state; a file that is there but unreadable is a failure.
        EXPECT_EQ(log.priorityOf("Error XMLFile::load error loading XML: "), c.write ? LOG_NOTICE : LOG_DEBUG) << c.name;
    }
}

TEST(XMLFile, NoPathAndSpecialFilesFailCleanly)
{
    TestEnv env;
    {
        // No path is set, which leaves the gap between the two spaces in the first message.
        XMLFile file;
        LogCapture log;
        EXPECT_FALSE(file.load());
        EXPECT_TRUE(log.contains("Error XMLFile::load, XML file  doesn't exist"));
        EXPECT_TRUE(log.contains("Error XMLFile::load error loading XML: "));
    }
    // A FIFO must not block, a directory is no file, a file beyond the size limit is not read.
    const QString fifo = env.path(QStringLiteral("fifo.xml"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = env.path(QStringLiteral("big.xml"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused.
        ASSERT_TRUE(f.resize(XMLFile::kMaxFileSize + 1)); // sparse
    }
    for (const QString &path : {fifo, env.root(), big}) {
        XMLFile file;
        file.setFullPath(path);
        LogCapture log;
        EXPECT_FALSE(file.load()) << qPrintable(path);
        EXPECT_EQ(log.count("Error XMLFile::load error loading XML: "), 1) << qPrintable(path);
    }
}

TEST(XMLFile, DeepAndLargeDocuments)
{
    TestEnv env;
    // At this depth, code that called itself once per level could use up the stack, both while
    // parsing and while gathering the text.
    const int depth = 100000;
    const QString deep = env.path(QStringLiteral("deep.xml"));
    ASSERT_TRUE(WriteFile(deep, QByteArray("<rootElement>") + QByteArray("<a>x").repeated(depth)
                                    + QByteArray("</a>").repeated(depth) + QByteArray("</rootElement>")));
    XMLFile file;
    file.setFullPath(deep);
    FnSaver saver;
    QString text;
    saver.load = [&](pugi::xml_node r) { text = XMLFile::stringFromXML(r, "a"); };
    file.savers().push_back(&saver);
    EXPECT_TRUE(file.load());
    // Each level adds one x, so the text has as many characters as there are levels.
    EXPECT_EQ(text.size(), depth);

    // Many records.
    QByteArray many = "<rootElement><Files>";
    for (int i = 0; i < 100000; ++i)
        many += "<r><n>" + QByteArray::number(i) + "</n></r>";
    many += "</Files></rootElement>";
    const QString large = env.path(QStringLiteral("large.xml"));
    ASSERT_TRUE(WriteFile(large, many));
    XMLFile big;
    big.setFullPath(large);
    FnSaver counter;
    int64_t sum = 0;
    int count = 0;
    counter.load = [&](pugi::xml_node r) {
        for (pugi::xml_node n : XMLFile::lastChild(r, "Files").children("r")) {
            sum += XMLFile::integerFromXML(n, "n");
            ++count;
        }
    };
    big.savers().push_back(&counter);
    EXPECT_TRUE(big.load());
    EXPECT_EQ(count, 100000);
    // The sum of 0 to 99999 is 4999950000, too large for 32 bits. Together with the count it shows
    // that no record was lost, repeated or misread.
    EXPECT_EQ(sum, int64_t(99999) * 100000 / 2);
}

namespace {
// An XMLFile with one saver that stores one integer. The lambdas capture this and the file holds
// the saver's address, so an object must stay where it was built and not be copied.
struct SavedFile
{
    XMLFile file;
    FnSaver saver;
    int value = 0;
    explicit SavedFile(const QString &path)
    {
        file.setFullPath(path);
        saver.save = [this](pugi::xml_node to) { XMLFile::xmlAddInteger(value, "value", to); };
        saver.load = [this](pugi::xml_node from) { value = int(XMLFile::integerFromXML(from, "value")); };
        file.savers().push_back(&saver);
    }
};
} // namespace

TEST(XMLFile, OneTouchWritesOnceAfterTheDelay)
{
    TestEnv env;
    ManualClock clock;
    // The settings are in seconds and the clock in milliseconds: a delay of 20 means a write at
    // 20000.
    env.settings().saveDelay = 20;
    env.settings().saveCap = 300;
    SavedFile f(env.path(QStringLiteral("one.xml")));
    std::vector<qint64> writes;
    QObject::connect(&f.file, &XMLFile::written, [&] { writes.push_back(clock.now()); });
    f.value = 7;
    f.file.touch();
    EXPECT_TRUE(f.file.isTouched());
    // One millisecond short of the delay, so a write that came early would be seen.
    clock.advance(19999);
    EXPECT_TRUE(writes.empty());
    clock.advance(1);
    EXPECT_EQ(writes, std::vector<qint64>({20000}));
    EXPECT_FALSE(f.file.isTouched());
    clock.advance(600000);
    EXPECT_EQ(writes.size(), 1u);
    SavedFile back(f.file.fullPath());
    EXPECT_TRUE(back.file.load());
    EXPECT_EQ(back.value, 7);

    // A save with nothing changed writes nothing.
    const QByteArray before = ReadFile(f.file.fullPath());
    f.value = 8;
    // The value did change, but without touch the file doesn't count as changed and its old bytes
    // stay.
    f.file.save();
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_EQ(ReadFile(f.file.fullPath()), before);
}

TEST(XMLFile, SteadyTouchesWriteAtTheCap)
{
    TestEnv env;
    ManualClock clock;
    env.settings().saveDelay = 20;
    env.settings().saveCap = 300;
    SavedFile f(env.path(QStringLiteral("cap.xml")));
    std::vector<qint64> writes;
    // Records the clock's time at each write, so the checks cover when a write happened as well as
    // how often.
    QObject::connect(&f.file, &XMLFile::written, [&] { writes.push_back(clock.now()); });
    // A touch every 10 s never lets the 20 s delay run out: the cap writes 300 s after the first touch.
    for (int i = 0; i < 35; ++i) {
        ++f.value;
        f.file.touch();
        clock.advance(10000);
    }
    EXPECT_EQ(writes, std::vector<qint64>({300000}));
    // The next write follows the same rules: the delay after the last touch (at 340 s).
    clock.advance(20000);
    // The loop touches at 0, 10 and so on to 340 s and ends at 350 s. This advance goes on to 370
    // s and passes 360 s, the last touch plus the delay. The cap for these changes counts from
    // their own first touch at 300 s, so it isn't reached.
    EXPECT_EQ(writes, std::vector<qint64>({300000, 360000}));
    SavedFile back(f.file.fullPath());
    EXPECT_TRUE(back.file.load());
    EXPECT_EQ(back.value, f.value);
}

TEST(XMLFile, SaveIsAtomic)
{
    TestEnv env;
    const QString path = env.path(QStringLiteral("atomic.xml"));
    SavedFile f(path);
    FnSaver bulk;
    bulk.save = [](pugi::xml_node to) {
        for (int i = 0; i < 2000; ++i)
            XMLFile::xmlAddString(QStringLiteral("padding to make each write take a while"), "pad", to);
    };
    f.file.savers().push_back(&bulk);
    f.file.touch();
    f.file.save();
    ASSERT_TRUE(QFile::exists(path));
    // Sets a particular mode on the existing file, so the check at the end can tell whether it
    // survives being replaced.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    // The reader uses pugixml directly and shares only the path and the atomics with this thread;
    // the XMLFile itself stays on one thread.
    std::thread reader([&] {
        while (!stop) {
            pugi::xml_document doc;
            // A file that is missing for a moment counts as bad, just like one that is half
            // written.
            if (!doc.load_file(QFile::encodeName(path).constData()) || !doc.child("rootElement").child("value"))
                ++bad;
            ++reads;
        }
    });
    for (int i = 0; i < 100; ++i) {
        f.value = i;
        f.file.touch();
        f.file.save();
    }
    // Has to come before join, because the reader's loop ends on nothing else.
    stop = true;
    reader.join();
    // Without at least one read, a count of zero bad ones would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Hidden files are listed too, so a temporary file left behind by any of the saves would show.
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("atomic.xml")});
}

TEST(XMLFile, FailedWriteKeepsTheOldFileAndStaysDirty)
{
    TestEnv env;
    const QString path = env.path(QStringLiteral("full.xml"));
    SavedFile f(path);
    f.value = 1;
    f.file.touch();
    f.file.save();
    const QByteArray old = ReadFile(path);
    ASSERT_FALSE(old.isEmpty());

    FnSaver bulk;
    // 100000 characters go far beyond the 4096 bytes allowed below, so the write is sure to hit
    // the limit.
    bulk.save = [](pugi::xml_node to) { XMLFile::xmlAddString(QString(QStringLiteral("x")).repeated(100000), "pad", to); };
    f.file.savers().push_back(&bulk);
    f.value = 2;
    f.file.touch();
    // A disk that fills up mid-write: the file size limit makes write fail part-way.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that save can handle.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down. A lowered hard limit could not be raised again without
    // privileges, and the rest of the test needs the old one.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    LogCapture log;
    f.file.save();
    // The limit applies to the whole process, so it is put back before the checks and before any
    // later write.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ReadFile(path), old);
    // The file stays touched after a failure, which is why the later save writes without another
    // touch.
    EXPECT_TRUE(f.file.isTouched());
    EXPECT_EQ(log.count("Error XMLFile::save error writing XML: "), 1);
    // The partly written data must not remain under any name, hidden ones included.
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("full.xml")});
    // Space again: the next save writes the changes.
    f.file.save();
    EXPECT_FALSE(f.file.isTouched());
    SavedFile back(path);
    EXPECT_TRUE(back.file.load());
    EXPECT_EQ(back.value, 2);
}

TEST(XMLFile, HelperCreatesTheFileBeforeSaving)
{
    TestEnv env;
    NuvekHelperMgr *mgr = NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users"));
    // Two directory levels lie between the root and the file, and this test makes neither, so they
    // have to come into being during the save.
    const QString path = env.path(QStringLiteral("new/dirs/settings.xml"));
    SavedFile f(path);
    f.value = 5;
    f.file.touch();
    f.file.save();
    // A failed write would leave the file touched, so this tells success from failure before the
    // content is compared.
    EXPECT_FALSE(f.file.isTouched());
    SavedFile back(path);
    EXPECT_TRUE(back.file.load());
    EXPECT_EQ(back.value, 5);
    delete mgr;
    // The global must be null once the manager is deleted, or later tests in the same process
    // could reach a destroyed object.
    EXPECT_EQ(helperMgr, nullptr);
}
