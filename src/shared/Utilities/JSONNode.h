// A tree of named, typed JSON nodes with a byte-exact text writer and a lenient single-pass reader.
// Every distribution-server datagram is the packed text of one flat root object.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Kind codes of mType.
enum : uint32_t {
    kJSONObject = 0,
    kJSONArray = 1,
    kJSONString = 2,
    kJSONNumber = 3,
    kJSONBoolean = 4,
    kJSONNull = 5,
    kJSONRawData = 6,
};

// Containers nested deeper than this end the read (like raw data that runs past the end): deeper input
// cannot exhaust the stack of the tree's own recursive walks.
inline constexpr int kJSONMaxDepth = 512;

// A colour as calibrated RGB components from 0 to 1 (the core carries no GUI colour type).
struct JSONColor
{
    float red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const JSONColor &) const = default;
};

class JSONNode;

// An object that can be an element of an object array. Both operations are optional.
class JSONSaver
{
public:
    virtual ~JSONSaver() = default;
    // The name written in the element's "class" member; the registry maps it back to a factory.
    virtual QString jsonClassName() const = 0;
    // Adds the object's members to its element (after "class").
    virtual void saveToNode(JSONNode &node) const { (void)node; }
    // Reads the object's members from its element.
    virtual void loadFromNode(const JSONNode &node) { (void)node; }
};

using JSONObjectList = std::vector<std::shared_ptr<JSONSaver>>;
using JSONObjectFactory = std::function<std::shared_ptr<JSONSaver>()>;

class JSONNode
{
public:
    JSONNode();
    // Destroys the subtree without recursion.
    ~JSONNode();
    JSONNode(const JSONNode &) = delete;
    JSONNode &operator=(const JSONNode &) = delete;

    // New empty object: no name, level 0.
    static std::unique_ptr<JSONNode> createRoot();
    // New node of the kind, appended to parent (which owns it). The name is stored escaped; the value comes
    // from the bytes by kind (string: UTF-8, none when invalid; number, boolean, null: ASCII; raw data: copied).
    static JSONNode *createWithParent(JSONNode &parent, const QString &name, uint32_t type, const char *bytes,
                                      uint32_t length);
    // The same without a parent: the caller owns the node (level 0).
    static std::unique_ptr<JSONNode> createNode(const QString &name, uint32_t type, const char *bytes,
                                                uint32_t length);

    // The root read from data, or null when data holds no '{' or '['.
    static std::unique_ptr<JSONNode> createRootWithData(const QByteArray &data);
    // Reads one root from cursor and leaves cursor on the byte that closed it (or at dataEnd).
    static std::unique_ptr<JSONNode> createRootWithData(const char *&cursor, const char *dataEnd);
    // Every root found one after another in data.
    static std::vector<std::unique_ptr<JSONNode>> createRootsWithData(const QByteArray &data);

    // Backslashes doubled, then double quotes preceded by a backslash; null for null.
    static QString escapeString(const QString &text);

    // Appends node as the last child and sets its subtree's levels; returns it.
    JSONNode *addSubnode(std::unique_ptr<JSONNode> node);
    // Takes that child out of the tree; null when it is not a child of this node.
    std::unique_ptr<JSONNode> removeNode(JSONNode *node);
    // The children in order (empty when none); hasSubNodes tells whether one was ever added.
    QList<JSONNode *> subNodes() const;
    bool hasSubNodes() const { return mHasSubNodes; }
    int subNodeCount() const { return int(mSubNodes.size()); }
    JSONNode *subNode(int index) const;
    // The first direct child whose stored name equals key exactly.
    JSONNode *nodeForKey(const QString &key) const;

    uint32_t level() const { return mLevel; }
    void setLevel(uint32_t level);
    bool prettyPrint() const { return mPrettyPrint; }
    void setPrettyPrint(bool pretty);

    // Appends the node's text; packCompact writes it without line breaks and indentation.
    void pack(QByteArray &into) const;
    void packCompact(QByteArray &into) const;
    QByteArray packed() const;
    QByteArray packedCompact() const;

    // One log line per node, depth first: level + 1 tabs, then "name type kind = value".
    void logNodes(uint32_t level = 0) const;

    QString name() const { return mName; }
    void setName(const QString &name) { mName = name; }
    uint32_t type() const { return mType; }
    void setType(uint32_t type) { mType = type; }
    QString valueString() const { return mValueString; }
    void setValueString(const QString &value) { mValueString = value; }
    QByteArray data() const { return mData; }
    void setData(const QByteArray &data) { mData = data; }

    // Typed adders: one child under key (null key for array elements), returned; null for a null value.
    JSONNode *addNode(const QString &key);
    JSONNode *addArray(const QString &key);
    JSONNode *addString(const QString &value, const QString &key);
    JSONNode *addType(uint32_t value, const QString &key);
    JSONNode *addSInt32(int32_t value, const QString &key);
    JSONNode *addUInt32(uint32_t value, const QString &key);
    JSONNode *addLongLong(long long value, const QString &key);
    JSONNode *addDouble(double value, const QString &key);
    JSONNode *addFloat(float value, const QString &key);
    JSONNode *addBoolean(bool value, const QString &key);
    JSONNode *addData(const QByteArray &value, const QString &key);
    JSONNode *addRawData(const QByteArray &value, const QString &key);
    JSONNode *addIPAddress(uint32_t value, const QString &key);
    JSONNode *addInsteonAddress(uint32_t value, const QString &key);
    JSONNode *addKNXAddress(uint16_t value, const QString &key);
    JSONNode *addObjectsArray(const std::optional<JSONObjectList> &objects, const QString &key);
    JSONNode *addColor(const std::optional<JSONColor> &color, const QString &key);

    // Typed getters: with a key, the value text of that child (the type's zero when there is none);
    // with a null key, this node's own. Getters marked (fallback) use this node's value text when the child
    // has none.
    QString stringForKey(const QString &key = QString()) const;
    uint32_t typeForKey(const QString &key = QString()) const;
    double doubleForKey(const QString &key = QString()) const;    // (fallback)
    float floatForKey(const QString &key = QString()) const;      // (fallback)
    uint32_t UInt32ForKey(const QString &key = QString()) const;  // (fallback)
    int32_t SInt32ForKey(const QString &key = QString()) const;   // (fallback)
    int64_t integerForKey(const QString &key = QString()) const;  // (fallback)
    long long longLongForKey(const QString &key = QString()) const; // (fallback)
    bool booleanForKey(const QString &key = QString()) const;     // (fallback)
    QByteArray dataForKey(const QString &key = QString()) const;  // (fallback)
    QByteArray rawDataForKey(const QString &key = QString()) const;
    uint32_t ipAddressForKey(const QString &key = QString()) const;
    uint32_t insteonAddressForKey(const QString &key = QString()) const; // (fallback)
    uint16_t knxAddressForKey(const QString &key = QString()) const;     // (fallback)
    std::optional<JSONObjectList> objectsArrayForKey(const QString &key = QString()) const;
    std::optional<JSONColor> colorForKey(const QString &key = QString()) const;

    // Object-array element types, by class name. Register explicitly before reading.
    static void registerClass(const QString &className, JSONObjectFactory factory);
    static void unregisterClass(const QString &className);

private:
    friend class JSONReader;
    JSONNode *appendChild(std::unique_ptr<JSONNode> child);
    JSONNode *addValue(const QString &key, uint32_t type, const QString &value);
    // The value text a getter converts, honouring the fallback rule; found is false when key names no child.
    QString valueFor(const QString &key, bool fallback, bool *found) const;
    void packInto(QByteArray &into, bool pretty) const;

    QString mName;
    QString mValueString;
    uint32_t mType = kJSONObject;
    uint32_t mLevel = 0;
    std::vector<std::unique_ptr<JSONNode>> mSubNodes;
    bool mHasSubNodes = false;
    QByteArray mData;
    bool mPrettyPrint = true;
};
