/*
 * Exercises a JSON node tree from building through packing to reading back, and pins the packed
 * text byte for byte. Trees are built with typed adders, turned into bytes by packed() or
 * packedCompact(), and often parsed again with createRootWithData() so that the getters are
 * checked against text as well as against freshly built nodes. Other tests cover text conversion
 * limits, the getters' fallback to a node's own value, ownership and levels when subtrees move,
 * and log output. Saved objects depend on a class registry shared through static JSONNode calls,
 * so a class must be registered before its objects are read back.
 */
#include <gtest/gtest.h>

#include "JSONNode.h"
#include "Log.h"

namespace {
// Stops at the first zero byte, so expectations with embedded zeros build a QByteArray with an
// explicit length instead.
QByteArray B(const char *text) { return QByteArray(text); }
}

TEST(JSONPack, CheckOutMessageIsByteExact)
{
    auto root = JSONNode::createRoot();
    root->addString(QStringLiteral("checkOut"), QStringLiteral("msgType"));
    root->addString(QStringLiteral("02:00:00:00:00:01"), QStringLiteral("uuid"));
    const QByteArray bytes = root->packed();
    EXPECT_EQ(bytes, B("\r\n{\r\n\t\"msgType\" : \"checkOut\",\r\n\t\"uuid\" : \"02:00:00:00:00:01\"\r\n}\r\n"));
    // 5 bytes open the object, 23 hold the first member, 3 the comma and line break, 29 the second
    // member and 5 the close: 65.
    EXPECT_EQ(bytes.size(), 65);
}

TEST(JSONPack, EmptyRootAndRootArray)
{
    auto root = JSONNode::createRoot();
    EXPECT_EQ(root->packed(), B("\r\n{\r\n}\r\n"));
    EXPECT_EQ(root->packed().size(), 8);
    EXPECT_EQ(root->packedCompact(), B("{}"));

    // The elements get a null name because array members are packed without a key.
    auto array = JSONNode::createNode(QString(), kJSONArray, nullptr, 0);
    array->addSInt32(1, QString());
    array->addSInt32(2, QString());
    // Unlike a root object, a root array has no leading line break, and its closing bracket
    // directly follows the last element.
    EXPECT_EQ(array->packed(), B("[\r\n\t1,\r\n\t2]\r\n"));
    EXPECT_EQ(array->packedCompact(), B("[1,2]"));
}

TEST(JSONPack, CompactFormAndFlagRestored)
{
    auto root = JSONNode::createRoot();
    root->addString(QStringLiteral("checkIn"), QStringLiteral("msgType"));
    root->addBoolean(true, QStringLiteral("flag"));
    EXPECT_EQ(root->packedCompact(), B("{\"msgType\":\"checkIn\",\"flag\":true}"));
    // packedCompact() must leave the pretty flag as it found it, or the next packed() call would
    // lose its line breaks and tabs.
    EXPECT_TRUE(root->prettyPrint());
    EXPECT_EQ(root->packed(), B("\r\n{\r\n\t\"msgType\" : \"checkIn\",\r\n\t\"flag\" : true\r\n}\r\n"));
    // A parent without the flag packs its children compactly even when theirs is set.
    root->setPrettyPrint(false);
    root->subNode(0)->setPrettyPrint(true);
    EXPECT_EQ(root->packed(), B("{\"msgType\":\"checkIn\",\"flag\":true}"));
}

TEST(JSONPack, NestedForms)
{
    auto root = JSONNode::createRoot();
    JSONNode *object = root->addNode(QStringLiteral("o"));
    object->addSInt32(1, QStringLiteral("a"));
    JSONNode *array = root->addArray(QStringLiteral("l"));
    array->addNode(QString())->addString(QStringLiteral("v"), QStringLiteral("k"));
    array->addArray(QString())->addSInt32(7, QString());
    // A container under a key starts on a new line after the colon, indented to its own depth.
    // Inside an array, an object gets one line break and indent before its brace, but a nested
    // array gets that pair twice. A nested array closes on its own line, unlike a root array.
    EXPECT_EQ(root->packed(), B("\r\n{"
                                "\r\n\t\"o\" : \r\n\t{\r\n\t\t\"a\" : 1\r\n\t},"
                                "\r\n\t\"l\" : \r\n\t["
                                "\r\n\t\t{\r\n\t\t\t\"k\" : \"v\"\r\n\t\t},"
                                "\r\n\t\t\r\n\t\t[\r\n\t\t\t7\r\n\t\t]"
                                "\r\n\t]"
                                "\r\n}\r\n"));
    EXPECT_EQ(root->packedCompact(), B("{\"o\":{\"a\":1},\"l\":[{\"k\":\"v\"},[7]]}"));
}

TEST(JSONPack, EscapingAndRawValues)
{
    EXPECT_EQ(JSONNode::escapeString(QStringLiteral("a\"b\\c")), QStringLiteral("a\\\"b\\\\c"));
    // A null string stays null instead of becoming an empty one.
    EXPECT_TRUE(JSONNode::escapeString(QString()).isNull());

    auto root = JSONNode::createRoot();
    root->addString(QStringLiteral("say \"hi\" \\ bye"), QStringLiteral("q"));
    root->addString(QStringLiteral("line1\nline2\ttab \u00e9"), QStringLiteral("lf"));
    // Only the quotes and backslashes gain a backslash here. Line feed and tab go out as raw
    // bytes, and the accented letter becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(root->packedCompact(),
              B("{\"q\":\"say \\\"hi\\\" \\\\ bye\",\"lf\":\"line1\nline2\ttab \xC3\xA9\"}"));

    // Parsing has to undo the escaping, so the getters return the text as it was before packing.
    auto back = JSONNode::createRootWithData(root->packed());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->stringForKey(QStringLiteral("q")), QStringLiteral("say \"hi\" \\ bye"));
    EXPECT_EQ(back->stringForKey(QStringLiteral("lf")), QStringLiteral("line1\nline2\ttab \u00e9"));
}

TEST(JSONPack, AbsentValuesAndRawData)
{
    auto root = JSONNode::createRoot();
    // An absent value adds no child and returns nullptr, so callers must check the result before
    // using it.
    EXPECT_EQ(root->addString(QString(), QStringLiteral("missing")), nullptr);
    EXPECT_EQ(root->addData(QByteArray(), QStringLiteral("d")), nullptr);
    EXPECT_EQ(root->addRawData(QByteArray(), QStringLiteral("r")), nullptr);
    EXPECT_EQ(root->addObjectsArray(std::nullopt, QStringLiteral("o")), nullptr);
    EXPECT_EQ(root->addColor(std::nullopt, QStringLiteral("c")), nullptr);
    EXPECT_FALSE(root->hasSubNodes());
    JSONNode *s = root->addString(QStringLiteral("x"), QStringLiteral("s"));
    // Clearing the text of an existing node does not remove it; it is packed as an empty string.
    s->setValueString(QString());
    root->addRawData(QByteArray("\x00\x01}", 3), QStringLiteral("raw"));
    // Raw data is written as the letter d, a four-byte length with the low byte first (3 gives 03
    // 00 00 00), the bytes unescaped, then a line break that remains even in compact form. The
    // brace inside the payload shows why a reader needs the length.
    EXPECT_EQ(root->packedCompact(), QByteArray("{\"s\":\"\",\"raw\":d\x03\x00\x00\x00\x00\x01}\r\n}", 25));
}

TEST(JSONPack, TypedAddersAndGetters)
{
    auto root = JSONNode::createRoot();
    root->addSInt32(-5, QStringLiteral("s32"));
    root->addUInt32(4000000000u, QStringLiteral("u32"));
    root->addLongLong(-9000000000LL, QStringLiteral("ll"));
    root->addDouble(0.1, QStringLiteral("dbl"));
    root->addFloat(0.1f, QStringLiteral("flt"));
    root->addType(0x4B482020, QStringLiteral("type"));
    root->addIPAddress(0xC0A80101, QStringLiteral("ip"));
    root->addInsteonAddress(0x1A2B3C, QStringLiteral("insteon"));
    root->addKNXAddress(0x1203, QStringLiteral("knx"));
    root->addData(QByteArray("\x01\xAB", 2), QStringLiteral("data"));
    root->addColor(JSONColor{0.25f, 0.5f, 1.0f, 0.75f}, QStringLiteral("color"));

    EXPECT_EQ(root->nodeForKey(QStringLiteral("dbl"))->valueString(), QStringLiteral("0.1"));
    // The float is formatted at its own precision; widened to double first, it would show extra
    // digits such as 0.10000000149.
    EXPECT_EQ(root->nodeForKey(QStringLiteral("flt"))->valueString(), QStringLiteral("0.1"));
    // The four bytes become characters from the highest down: 4B is K, 48 is H, and each 20 is a
    // space that must be kept.
    EXPECT_EQ(root->nodeForKey(QStringLiteral("type"))->valueString(), QStringLiteral("KH  "));
    EXPECT_EQ(root->nodeForKey(QStringLiteral("insteon"))->valueString(), QStringLiteral("1A.2B.3C"));
    // The top four bits, the next four and the low eight form the three parts, so 0x1203 gives 1,
    // 2 and 3.
    EXPECT_EQ(root->nodeForKey(QStringLiteral("knx"))->valueString(), QStringLiteral("1/2/3"));
    EXPECT_EQ(root->nodeForKey(QStringLiteral("data"))->valueString(), QStringLiteral(" 0x01 0xAB"));
    EXPECT_EQ(root->nodeForKey(QStringLiteral("data"))->type(), kJSONString);

    // Read back through the text form, as a peer would.
    auto back = JSONNode::createRootWithData(root->packed());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->SInt32ForKey(QStringLiteral("s32")), -5);
    EXPECT_EQ(back->UInt32ForKey(QStringLiteral("u32")), 4000000000u);
    // The unsigned getter keeps the low 32 bits, giving 3884901888, while the signed getter below
    // clamps to its minimum.
    EXPECT_EQ(back->UInt32ForKey(QStringLiteral("ll")), uint32_t(uint64_t(-9000000000LL)));
    EXPECT_EQ(back->SInt32ForKey(QStringLiteral("ll")), INT32_MIN);
    EXPECT_EQ(back->longLongForKey(QStringLiteral("ll")), -9000000000LL);
    EXPECT_DOUBLE_EQ(back->doubleForKey(QStringLiteral("dbl")), 0.1);
    EXPECT_FLOAT_EQ(back->floatForKey(QStringLiteral("flt")), 0.1f);
    EXPECT_EQ(back->typeForKey(QStringLiteral("type")), 0x4B482020u);
    EXPECT_EQ(back->ipAddressForKey(QStringLiteral("ip")), 0xC0A80101u);
    EXPECT_EQ(back->insteonAddressForKey(QStringLiteral("insteon")), 0x1A2B3Cu);
    EXPECT_EQ(back->knxAddressForKey(QStringLiteral("knx")), 0x1203);
    EXPECT_EQ(back->dataForKey(QStringLiteral("data")), QByteArray("\x01\xAB", 2));
    ASSERT_TRUE(back->colorForKey(QStringLiteral("color")));
    EXPECT_EQ(*back->colorForKey(QStringLiteral("color")), (JSONColor{0.25f, 0.5f, 1.0f, 0.75f}));
    EXPECT_FALSE(back->colorForKey(QStringLiteral("s32")));

    // Missing keys give the type's zero.
    EXPECT_EQ(back->SInt32ForKey(QStringLiteral("none")), 0);
    EXPECT_EQ(back->doubleForKey(QStringLiteral("none")), 0.0);
    EXPECT_TRUE(back->stringForKey(QStringLiteral("none")).isNull());
    EXPECT_TRUE(back->dataForKey(QStringLiteral("none")).isNull());
    EXPECT_FALSE(back->colorForKey(QStringLiteral("none")));
}

TEST(JSONPack, ConversionEdges)
{
    struct Case
    {
        const char *text;
        uint32_t insteon;
        uint16_t knx;
        int32_t s32;
    };
    // Both address forms need exactly three parts, otherwise the result is 0. Insteon parts are
    // hexadecimal and ABC contributes only its first two digits, AB. Integer parsing skips leading
    // spaces, accepts a sign, stops at the first character that does not fit and clamps on
    // overflow.
    const Case cases[] = {
        {"1.2.3", 0x010203, 0, 1},
        {"1/2/3", 0, 0x1203, 1},
        {"ABC.1.2", 0xAB0102, 0, 0},
        {"1.2", 0, 0, 1},
        {"1/2/3/4", 0, 0, 1},
        {"15/15/255", 0, 0xFFFF, 15},
        {"  -99999999999", 0, 0, INT32_MIN},
        {"+42abc", 0, 0, 42},
    };
    for (const Case &c : cases) {
        auto root = JSONNode::createRoot();
        root->addString(QString::fromLatin1(c.text), QStringLiteral("v"));
        EXPECT_EQ(root->insteonAddressForKey(QStringLiteral("v")), c.insteon) << c.text;
        EXPECT_EQ(root->knxAddressForKey(QStringLiteral("v")), c.knx) << c.text;
        EXPECT_EQ(root->SInt32ForKey(QStringLiteral("v")), c.s32) << c.text;
    }
    auto root = JSONNode::createRoot();
    root->addString(QStringLiteral("x 0x1 junk 0x1FF 0x 0xg 0xab"), QStringLiteral("d"));
    // Each 0x group with hex digits gives one byte: 0x1 gives 01 and 0x1FF gives FF. Loose words,
    // a bare 0x and 0xg give nothing.
    EXPECT_EQ(root->dataForKey(QStringLiteral("d")), QByteArray("\x01\xFF\xAB", 3));
    root->addString(QStringLiteral("1.5e3xyz"), QStringLiteral("f"));
    EXPECT_DOUBLE_EQ(root->doubleForKey(QStringLiteral("f")), 1500.0);
    root->addString(QStringLiteral("0x10"), QStringLiteral("hex"));
    // Hex is not accepted for doubles: parsing stops at the x and leaves 0.
    EXPECT_DOUBLE_EQ(root->doubleForKey(QStringLiteral("hex")), 0.0);
    EXPECT_EQ(root->typeForKey(QStringLiteral("f")), 0u);
}

TEST(JSONPack, FallbackToOwnValue)
{
    auto node = JSONNode::createNode(QString(), kJSONNumber, "7", 1);
    JSONNode *child = node->addNode(QStringLiteral("obj"));
    (void)child;
    // The child exists without value text: fallback getters read the receiver's own text.
    EXPECT_EQ(node->SInt32ForKey(QStringLiteral("obj")), 7);
    EXPECT_TRUE(node->booleanForKey(QStringLiteral("obj")));
    // The string and address getters do not fall back to the receiver's text, unlike the integer
    // and boolean ones.
    EXPECT_TRUE(node->stringForKey(QStringLiteral("obj")).isNull());
    EXPECT_EQ(node->ipAddressForKey(QStringLiteral("obj")), 0u);
    EXPECT_EQ(node->SInt32ForKey(), 7);
    auto raw = JSONNode::createNode(QString(), kJSONRawData, "xyz", 3);
    raw->addNode(QStringLiteral("sub"));
    EXPECT_EQ(raw->rawDataForKey(QStringLiteral("sub")), QByteArray("xyz"));
    EXPECT_EQ(raw->rawDataForKey(), QByteArray("xyz"));
    // The fallback needs an existing child; a key that is not found gives null even though the
    // receiver holds data.
    EXPECT_TRUE(raw->rawDataForKey(QStringLiteral("none")).isNull());
}

namespace {
// Saving and loading must use the same key, since the node is the only link between the two.
class Shape : public JSONSaver
{
public:
    QString jsonClassName() const override { return QStringLiteral("Shape"); }
    void saveToNode(JSONNode &node) const override { node.addSInt32(sides, QStringLiteral("sides")); }
    void loadFromNode(const JSONNode &node) override { sides = node.SInt32ForKey(QStringLiteral("sides")); }
    int sides = 0;
};
// Overrides only the name, so its saved form holds nothing but the class entry.
class Unregistered : public JSONSaver
{
public:
    QString jsonClassName() const override { return QStringLiteral("Unregistered"); }
};
}

TEST(JSONPack, ObjectsArrayThroughRegistry)
{
    // The factory supplies an empty object for a class name found in the data, and loadFromNode()
    // then fills it.
    JSONNode::registerClass(QStringLiteral("Shape"), [] { return std::make_shared<Shape>(); });
    auto triangle = std::make_shared<Shape>();
    triangle->sides = 3;
    auto square = std::make_shared<Shape>();
    square->sides = 4;
    JSONObjectList list{triangle, std::make_shared<Unregistered>(), square};

    auto root = JSONNode::createRoot();
    root->addObjectsArray(list, QStringLiteral("shapes"));
    root->addObjectsArray(JSONObjectList{}, QStringLiteral("empty"));
    EXPECT_EQ(root->packedCompact(), B("{\"shapes\":[{\"class\":\"Shape\",\"sides\":3},{\"class\":\"Unregistered\"},"
                                       "{\"class\":\"Shape\",\"sides\":4}],\"empty\":[]}"));

    auto back = JSONNode::createRootWithData(root->packed());
    ASSERT_TRUE(back);
    auto objects = back->objectsArrayForKey(QStringLiteral("shapes"));
    ASSERT_TRUE(objects);
    // Packing does not need the registry but loading does, so the unregistered entry is skipped
    // and the order of the others is kept.
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ(std::static_pointer_cast<Shape>((*objects)[0])->sides, 3);
    EXPECT_EQ(std::static_pointer_cast<Shape>((*objects)[1])->sides, 4);
    ASSERT_TRUE(back->objectsArrayForKey(QStringLiteral("empty")));
    // An empty array gives an empty list, whereas a missing key gives no list at all.
    EXPECT_TRUE(back->objectsArrayForKey(QStringLiteral("empty"))->empty());
    EXPECT_FALSE(back->objectsArrayForKey(QStringLiteral("missing")));
    EXPECT_FALSE(back->objectsArrayForKey());                                       // a root object is no array
    EXPECT_EQ(back->nodeForKey(QStringLiteral("shapes"))->objectsArrayForKey()->size(), 2u);
    JSONNode::unregisterClass(QStringLiteral("Shape"));
    // Objects are created anew on each call, so removing the class empties the result although the
    // node tree is unchanged.
    EXPECT_TRUE(back->objectsArrayForKey(QStringLiteral("shapes"))->empty());
}

TEST(JSONPack, StructureOperations)
{
    auto root = JSONNode::createRoot();
    auto detached = JSONNode::createNode(QStringLiteral("sub"), kJSONObject, nullptr, 0);
    detached->addNode(QStringLiteral("inner"))->addSInt32(1, QStringLiteral("x"));
    // Ownership moves to the root, and the returned pointer is for access only. Levels are
    // renumbered through the whole subtree: sub 1, inner 2, x 3.
    JSONNode *sub = root->addSubnode(std::move(detached));
    EXPECT_EQ(sub->level(), 1u);
    EXPECT_EQ(sub->nodeForKey(QStringLiteral("inner"))->nodeForKey(QStringLiteral("x"))->level(), 3u);
    root->setLevel(2);
    EXPECT_EQ(sub->nodeForKey(QStringLiteral("inner"))->level(), 4u);
    root->setLevel(0);

    JSONNode *byParent = JSONNode::createWithParent(*root, QStringLiteral("n\"q"), kJSONNumber, "12", 2);
    // The name is stored in escaped form, and the lookup below has to use that form too.
    EXPECT_EQ(byParent->name(), QStringLiteral("n\\\"q"));
    EXPECT_EQ(root->nodeForKey(QStringLiteral("n\\\"q")), byParent);
    EXPECT_EQ(root->subNodeCount(), 2);
    // Removal hands ownership back to the caller. Holding it in removed keeps sub valid for the
    // second removeNode() call, which finds no such child and returns nullptr.
    auto removed = root->removeNode(sub);
    EXPECT_EQ(removed.get(), sub);
    EXPECT_EQ(root->subNodes(), QList<JSONNode *>{byParent});
    EXPECT_EQ(root->removeNode(sub), nullptr);

    // C3 opens a two-byte UTF-8 sequence but 28 cannot continue it, so the node is created with a
    // null value.
    JSONNode *bad = JSONNode::createWithParent(*root, QStringLiteral("s"), kJSONString, "\xC3\x28", 2);
    EXPECT_TRUE(bad->valueString().isNull());
}

TEST(JSONPack, LogNodes)
{
    auto root = JSONNode::createRootWithData(B("{\"a\":{\"b\":1}}"));
    ASSERT_TRUE(root);
    // The capture must exist before logNodes() runs in order to collect its lines.
    LogCapture log;
    root->logNodes(0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    // Each depth adds one tab, starting with one for the root, and a null name or value is printed
    // as (null).
    EXPECT_EQ(lines[0], "\t(null) type 0 = (null)");
    EXPECT_EQ(lines[1], "\t\ta type 0 = (null)");
    EXPECT_EQ(lines[2], "\t\t\tb type 3 = 1");
}
