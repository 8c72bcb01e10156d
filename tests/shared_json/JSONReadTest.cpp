/*
 * Checks how JSONNode turns bytes into a tree: which malformed input it tolerates, where it stops,
 * and what it keeps when it stops early. Read parses a text and flattens the tree with Shape, so
 * that one string comparison covers kinds, names, values and nesting. Other tests call the parser
 * directly to look at its cursor, its log messages and the lookups by key. Inputs holding zero
 * bytes need an explicit length, because B stops at the first one.
 */
#include <gtest/gtest.h>

#include "JSONNode.h"
#include "Log.h"

namespace {
QByteArray B(const char *text) { return QByteArray(text); }

// A tree in a short text form for comparisons: kind code, name, value, children.
QString Shape(const JSONNode *n)
{
    // The kind is written as its number, and the expected strings rely on it: 0 object, 1 array, 2
    // string, 3 number, 4 boolean, 5 null, 6 raw data. A member "b":1 therefore becomes 3:b=1.
    QString s = QString::number(n->type());
    if (!n->name().isNull())
        s += QLatin1Char(':') + n->name();
    // Null and empty differ here: an empty string prints a bare =, as in 2:a=, while a string
    // whose bytes could not be decoded has a null value and prints no = at all.
    if (!n->valueString().isNull())
        s += QLatin1Char('=') + n->valueString();
    if (n->type() == kJSONRawData)
        s += QLatin1Char('#') + QString::fromLatin1(n->data().toHex());
    // An empty container prints without parentheses, so an array that was opened but got no
    // elements is just 1:in.
    if (n->hasSubNodes()) {
        QStringList parts;
        for (const JSONNode *c : n->subNodes())
            parts << Shape(c);
        s += QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return s;
}

QString Read(const QByteArray &text)
{
    auto root = JSONNode::createRootWithData(text);
    return root ? Shape(root.get()) : QStringLiteral("none");
}
}

TEST(JSONRead, ReaderTable)
{
    struct Case
    {
        QByteArray input;
        const char *tree;
    };
    // The reader is lenient, and these rows pin down how. In string values a backslash is dropped
    // and the next character kept, so \n becomes n, while names keep their backslashes. A value
    // starting with t takes four characters whatever they are, so tru} swallows the closing brace.
    // Raw data is d, a four-byte length with the low byte first, then that many bytes: length 2
    // takes }{ as data (7d7b), and reading goes on at the comma.
    const Case cases[] = {
        {B("{\"a\":null,\"b\":1}"), "0(5:a=null 3:b=1)"},
        {B("[\"x\",[\"y\"],\"z\"]"), "1(2=x 1(2=y) 2=z)"},
        {B("[1,2}"), "1(3=1 3=2)"},
        {B("\r\ngarbage {\"a\":\"b\"} trailing {\"c\":1}"), "0(2:a=b)"},
        {B("no brackets at all"), "none"},
        {B(""), "none"},
        {B("{\"k\":\"a\\nb\\\"c\\\\d\"}"), "0(2:k=anb\"c\\d)"},
        {B("{\"q\\\"k\":1}"), "0(3:q\\\"k=1)"},
        {B("{\"a\":tru}"), "0(4:a=tru})"},
        {B("{\"a\":f}"), "0(4:a=f})"},
        {B("{\"a\":-1.5e-3,\"b\":+7,\"c\":e1}"), "0(3:a=-1.5e-3 3:b=7 3:c=e1)"},
        {B("{\"a\" \"b\" \"c\"}"), "0(2:a=b)"},
        {B("{\"a\":{\"b\":[1,{\"c\":2}]},\"d\":3}"), "0(0:a(1:b(3=1 0(3:c=2))) 3:d=3)"},
        {B("{1,\"a\":2}"), "0(3=1 3:a=2)"},
        {B("{\"unterminated\":[1,2"), "0(1:unterminated(3=1 3=2))"},
        {B("{\"s\":\"open"), "0(2:s=open)"},
        {B("{\"a\":\"\"}"), "0(2:a=)"},
        {B("{\xC3\xA9~!\"x\":1}"), "0(3:x=1)"},
        {QByteArray("{\"r\":d\x02\x00\x00\x00}{,\"n\":1}", 19), "0(6:r#7d7b 3:n=1)"},
        {QByteArray("{\"r\":d\x00\x00\x00\x00}", 11), "0(6:r#)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Read(c.input), QString::fromLatin1(c.tree)) << c.input.toStdString();
}

TEST(JSONRead, NameBytesAndInvalidUtf8)
{
    auto root = JSONNode::createRootWithData(B("{\"n\xE9\":\"ok\",\"bad\":\"\xC3\x28\",\"good\":\"\xE2\x82\xAC\"}"));
    ASSERT_TRUE(root);
    // Each name byte is one character.
    EXPECT_EQ(root->subNode(0)->name(), QString::fromLatin1("n\xE9"));
    JSONNode *bad = root->nodeForKey(QStringLiteral("bad"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->type(), kJSONString);
    EXPECT_TRUE(bad->valueString().isNull());
    EXPECT_TRUE(root->stringForKey(QStringLiteral("bad")).isNull());
    EXPECT_EQ(root->stringForKey(QStringLiteral("good")), QStringLiteral("\u20ac"));
    // In order: an encoded surrogate, an overlong form, a code point above U+10FFFF, a sequence
    // cut short and a byte that UTF-8 never uses. The element still exists; only its value is
    // null.
    for (const char *invalid : {"\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"}) {
        auto r = JSONNode::createRootWithData(B("[\"") + B(invalid) + B("\"]"));
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->subNode(0)->valueString().isNull()) << invalid;
    }
}

TEST(JSONRead, RawDataPastTheEnd)
{
    // The first input announces 16 bytes of raw data with only the 5 of "short" left; the second
    // ends after two of the four length bytes. Both lose the raw member, keep a and b, and log one
    // error.
    for (const QByteArray &input : {QByteArray("{\"a\":1,\"b\":\"x\",\"raw\":d\x10\x00\x00\x00short", 31),
                                    QByteArray("{\"a\":1,\"b\":\"x\",\"raw\":d\x10\x00", 24)}) {
        LogCapture log;
        auto root = JSONNode::createRootWithData(input);
        ASSERT_TRUE(root);
        EXPECT_EQ(Shape(root.get()), QStringLiteral("0(3:a=1 2:b=x)"));
        EXPECT_EQ(log.count("Error processing JSON raw data raw"), 1);
    }
    // The error ends every enclosing container too: nothing after it is read.
    const QByteArray nested("[{\"in\":[d\xFF\xFF\xFF\xFF]},2]", 18);
    LogCapture log;
    EXPECT_EQ(Read(nested), QStringLiteral("1(0(1:in))"));
    EXPECT_TRUE(log.contains("Error processing JSON raw data"));
}

TEST(JSONRead, BooleanForKey)
{
    struct Case
    {
        const char *text;
        bool value;
    };
    // True is the word true, yes or Y, or a nonzero number, so -007 counts. A missing key, null,
    // an empty string or an object gives false.
    const Case cases[] = {
        {"{\"dbStatus\":true}", true},    {"{\"dbStatus\":\"yes\"}", true}, {"{\"dbStatus\":1}", true},
        {"{\"dbStatus\":\"true\"}", true}, {"{\"dbStatus\":\"Y\"}", true},  {"{\"dbStatus\":-007}", true},
        {"{\"dbStatus\":false}", false},  {"{\"dbStatus\":0}", false},     {"{\"other\":true}", false},
        {"{\"dbStatus\":\"no\"}", false}, {"{\"dbStatus\":null}", false},  {"{\"dbStatus\":\"\"}", false},
        {"{\"dbStatus\":{\"x\":1}}", false},
    };
    for (const Case &c : cases) {
        auto root = JSONNode::createRootWithData(B(c.text));
        ASSERT_TRUE(root) << c.text;
        EXPECT_EQ(root->booleanForKey(QStringLiteral("dbStatus")), c.value) << c.text;
    }
    auto root = JSONNode::createRootWithData(B("{\"o\":{\"x\":1}}"));
    EXPECT_TRUE(root->stringForKey(QStringLiteral("o")).isNull());
}

TEST(JSONRead, CompactAndPrettyRepliesReadAlike)
{
    auto reply = JSONNode::createRoot();
    reply->addString(QStringLiteral("mediaServer"), QStringLiteral("msgType"));
    reply->addString(QStringLiteral("Hall \"A\""), QStringLiteral("name"));
    reply->addString(QStringLiteral("http://127.0.0.1:8080/"), QStringLiteral("url"));
    reply->addBoolean(true, QStringLiteral("dbStatus"));
    JSONNode *nested = reply->addArray(QStringLiteral("list"));
    nested->addNode(QString())->addSInt32(1, QStringLiteral("x"));
    nested->addArray(QString())->addString(QStringLiteral("y"), QString());
    const QString pretty = Read(reply->packed());
    EXPECT_EQ(pretty, Read(reply->packedCompact()));
    EXPECT_EQ(pretty, QStringLiteral("0(2:msgType=mediaServer 2:name=Hall \"A\" 2:url=http://127.0.0.1:8080/ "
                                     "4:dbStatus=true 1:list(0(3:x=1) 1(2=y)))"));
}

TEST(JSONRead, CursorFormAndConcatenatedRoots)
{
    const QByteArray text = B("xx{\"a\":1}  [2] junk {\"b\":[3}");
    const char *cursor = text.constData();
    const char *end = cursor + text.size();
    auto first = JSONNode::createRootWithData(cursor, end);
    ASSERT_TRUE(first);
    // The cursor is passed by reference and left on the bracket that ended the root, not after it.
    EXPECT_EQ(cursor - text.constData(), 8); // on the closing brace
    EXPECT_EQ(*cursor, '}');

    auto roots = JSONNode::createRootsWithData(text);
    QStringList shapes;
    for (const auto &r : roots)
        shapes << Shape(r.get());
    // The last root's array is closed by "}", which leaves the object open until the end.
    EXPECT_EQ(shapes.join(QLatin1Char('|')), QStringLiteral("0(3:a=1)|1(3=2)|0(1:b(3=3))"));
    EXPECT_TRUE(JSONNode::createRootsWithData(B("nothing")).empty());
    EXPECT_TRUE(JSONNode::createRootsWithData(QByteArray()).empty());

    const char *none = nullptr;
    EXPECT_FALSE(JSONNode::createRootWithData(none, none));
}

TEST(JSONRead, DeepNestingNeitherCrashesNorChangesShallowInput)
{
    // Within the bound, nesting reads completely.
    const int within = kJSONMaxDepth;
    QByteArray ok = QByteArray(within, '[') + "1" + QByteArray(within, ']') + "{\"after\":1}";
    {
        LogCapture log;
        const char *cursor = ok.constData();
        auto root = JSONNode::createRootWithData(cursor, ok.constData() + ok.size());
        ASSERT_TRUE(root);
        // With a bound of 512 the opening brackets fill offsets 0 to 511, the 1 sits at 512 and
        // the last closing bracket at 1024, which is 2 * 512. The object behind it stays unread.
        EXPECT_EQ(cursor - ok.constData(), 2 * within);
        const JSONNode *n = root.get();
        int depth = 1;
        while (n->subNodeCount() == 1 && n->subNode(0)->type() == kJSONArray) {
            n = n->subNode(0);
            ++depth;
        }
        EXPECT_EQ(depth, within);
        EXPECT_EQ(n->subNode(0)->valueString(), QStringLiteral("1"));
        EXPECT_FALSE(log.contains("nested deeper"));
    }
    // Far deeper input ends the read at the bound, keeps what came before, and can be packed and freed.
    for (const QByteArray &deep : {QByteArray(200000, '['), QByteArray(100000, '{'),
                                   QByteArray("{\"a\":1,\"b\":") + QByteArray(60000, '[') }) {
        LogCapture log;
        auto root = JSONNode::createRootWithData(deep);
        ASSERT_TRUE(root);
        // One message per read, however much deeper the input goes. The bound is spelled out here
        // as 512, so this text has to change with it.
        EXPECT_EQ(log.count("Error processing JSON nested deeper than 512 levels"), 1);
        QByteArray packed;
        root->pack(packed);
        EXPECT_FALSE(packed.isEmpty());
        auto again = JSONNode::createRootWithData(packed);
        EXPECT_TRUE(again);
    }
    // A deep tree built in code is freed without recursion.
    auto root = JSONNode::createRoot();
    JSONNode *n = root.get();
    for (int i = 0; i < 200000; ++i)
        n = n->addNode(QStringLiteral("n"));
    // root owns the whole chain of 200000 nodes and n only points into it, so n dangles from here
    // on. One nested destructor call per level could exhaust the stack.
    root.reset();
}
