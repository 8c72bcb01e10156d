/*
 * Reads, holds, searches and writes trees of JSON nodes, with one addition to the format: a raw
 * binary value marked by the letter d and a length. JSONReader turns bytes into a tree without
 * recursion, while the adders build one in code; both attach nodes through appendChild, which
 * takes ownership and sets the level that packInto later indents by. Numbers, booleans and nulls
 * stay as text in the node, and the getters convert that text only when asked. The difference
 * between a null and an empty string or byte array carries meaning throughout: null stands for no
 * name or no value. Objects are rebuilt from arrays through factories, which have to be registered
 * before objectsArrayForKey runs.
 */
#include "JSONNode.h"

#include "Conversions.h"
#include "Log.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <locale.h>
#include <map>

namespace {

// The reader's scratch, reused by every parse and nesting level (one per thread).
QByteArray &JSONExtractBuffer()
{
    thread_local QByteArray buffer;
    return buffer;
}

QString &JSONExtractKey()
{
    thread_local QString key;
    return key;
}

// Held in a function so that it is built on first use: a registration made during static
// initialisation of another file still finds a constructed map.
std::map<QString, JSONObjectFactory> &ClassRegistry()
{
    static std::map<QString, JSONObjectFactory> registry;
    return registry;
}

// The result points either to a literal or into holder, so holder must outlive its use, and two
// texts in one call need two holders.
const char *Printable(const QString &text, QByteArray &holder)
{
    if (text.isNull())
        return "(null)";
    // Received text: a line break in it must not start a log line of its own.
    holder = PrintableForLog(text, 256).toUtf8();
    return holder.constData();
}

// Strict check: it rejects truncated sequences, overlong forms, surrogates and code points above
// U+10FFFF. An empty range is valid.
bool IsValidUtf8(const unsigned char *s, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        // C0 and C1 are left out because they could only start an overlong form of an ASCII
        // character.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its continuation bytes must all fit. With E2 as the second-last byte,
        // n - i is 2 and extra is 2, so the text is refused before the loop could read past the
        // end.
        if (n - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The two-byte case needs no check here, as its lead byte range already excludes overlong
        // forms. E0 80 80 decodes to 0 and fails the 0x800 limit, ED A0 80 gives the surrogate
        // 0xD800, and F4 90 80 80 gives 0x110000, one past the last code point.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

bool IsAscii(const char *bytes, qsizetype length)
{
    qsizetype i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        // Copying allows any alignment of bytes. The mask tests the top bit of all eight bytes at
        // once, so the byte order of the machine does not matter.
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) & 0x80)
            return false;
    }
    return true;
}

// Invalid UTF-8 gives a null string instead of text with replacement characters, and zero length
// gives an empty, non-null one. Callers can thus tell a bad value from an empty one, and valueFor
// treats the null as having no value.
QString DecodeUtf8OrNull(const char *bytes, qsizetype length)
{
    if (length == 0)
        return QStringLiteral("");
    // ASCII is the same in Latin-1 and UTF-8, so the common case skips validation and the costlier
    // decoder.
    if (IsAscii(bytes, length))
        return QString::fromLatin1(bytes, length);
    if (!IsValidUtf8(reinterpret_cast<const unsigned char *>(bytes), length))
        return QString();
    if (length == 0)
        return QStringLiteral("");
    return QString::fromUtf8(bytes, length);
}

// Takes each byte as one character without checking it. Zero length gives an empty string, not
// null, so that the value still counts as present.
QString DecodeAscii(const char *bytes, qsizetype length)
{
    if (length == 0)
        return QStringLiteral("");
    return QString::fromLatin1(bytes, length);
}

// Appends text as UTF-8, without a temporary for the common all-ASCII case.
void AppendUtf8(QByteArray &out, const QString &text)
{
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && c[i].unicode() < 0x80)
        ++i;
    if (i == n) {
        const qsizetype at = out.size();
        out.resize(at + n);
        char *dst = out.data() + at;
        for (qsizetype k = 0; k < n; ++k)
            dst[k] = char(c[k].unicode());
        return;
    }
    // Nothing has been appended at this point, so the whole text is converted, including the ASCII
    // part already scanned.
    out.append(text.toUtf8());
}

// Values of number, boolean and null nodes, and names: one byte per character (names above Latin-1 in UTF-8).
void AppendLatin1(QByteArray &out, const QString &text)
{
    // The reader stores names one character per byte, so a name with the bytes C3 A9 is held as
    // two characters and leaves here as the same two bytes. A single character above 0xFF switches
    // the whole text to UTF-8.
    for (QChar c : text) {
        if (c.unicode() > 0xFF) {
            out.append(text.toUtf8());
            return;
        }
    }
    out.append(text.toLatin1());
}

bool IsSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
           || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

// Returns -1 for anything but a hexadecimal digit; callers use that to find the end of a run of
// digits.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The leading decimal number of text; independent of the process's locale.
double LeadingDecimal(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    // from_chars accepts neither leading white space nor a plus sign, so both are stepped over by
    // hand. Text after the number is ignored: " +12.5 km" gives 12.5.
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double value = 0;
    auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
    // On a range error from_chars leaves value untouched, which would return 0 even for 1e999.
    // strtod_l supplies infinity there, and a value at or near zero for tiny numbers. The C locale
    // is created once and kept, so the decimal point is a dot whatever the process uses.
    if (ec == std::errc::result_out_of_range) {
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string span(p, ptr);
        return strtod_l(span.c_str(), nullptr, cLocale);
    }
    if (ec != std::errc())
        return 0;
    return value;
}

// Gives the fewest digits that read back as the same double. That takes at most 24 characters, so
// the buffer cannot run out and the error code needs no test.
QString ShortestText(double value)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString ShortestText(float value)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}


} // namespace

// The lenient reader. Iterative: nesting costs heap, not stack.
class JSONReader
{
public:
    // Reads one root container starting from cursor. The result is null only when no opening
    // bracket remains; damaged or cut-off input gives the part of the tree read so far, with
    // cursor set to end.
    static std::unique_ptr<JSONNode> read(const char *&cursor, const char *end);

private:
    static void readQuoted(const char *&p, const char *end, QByteArray &into);
};

// Expects p just past the opening quote and leaves it just past the closing one. If the input ends
// first, into keeps what was read and p equals end.
void JSONReader::readQuoted(const char *&p, const char *end, QByteArray &into)
{
    into.resize(0); // keeps the scratch capacity
    while (p < end) {
        // Whole runs between special bytes are appended at once, not byte by byte.
        const char *run = p;
        while (p < end && *p != '"' && *p != '\\')
            ++p;
        into.append(run, p - run);
        if (p >= end)
            return;
        if (*p == '"') {
            ++p;
            return;
        }
        ++p; // the backslash is dropped and the next byte taken as it stands
        if (p < end)
            into.append(*p++);
    }
}

std::unique_ptr<JSONNode> JSONReader::read(const char *&cursor, const char *end)
{
    const char *p = cursor;
    // Anything before the first opening bracket is skipped. This also steps over the closing
    // bracket on which the previous call left the cursor.
    while (p < end && *p != '{' && *p != '[')
        ++p;
    if (p >= end) {
        cursor = end;
        return nullptr;
    }
    auto root = std::make_unique<JSONNode>();
    root->mType = *p == '{' ? kJSONObject : kJSONArray;
    ++p;

    // One open container. pending means that an object member's name has been read and waits in
    // key for its value; it stays false in arrays.
    struct Frame
    {
        // Not owned. Nodes live on the heap behind unique_ptr, so this address stays valid when
        // the parent's child list grows.
        JSONNode *node;
        bool object;
        bool pending;
    };
    std::vector<Frame> stack;
    stack.reserve(8);
    stack.push_back({root.get(), root->mType == kJSONObject, false});
    // One key serves all nesting levels, because opening a container uses up the waiting name
    // before any inner name can be read.
    QString &key = JSONExtractKey();
    QByteArray &buffer = JSONExtractBuffer();
    key.clear();

    // The name the next value takes: the pending member name in an object, none otherwise.
    auto takeName = [&](Frame &f) -> QString {
        if (!f.object || !f.pending)
            return QString();
        f.pending = false;
        // readQuoted removed the backslashes, while names are stored escaped so that packInto can
        // write them as they stand.
        return JSONNode::escapeString(key);
    };
    // A value in an array, or one in an object with no name before it, gets a null name, and
    // nodeForKey passes over it.
    auto addChild = [&](Frame &f, uint32_t type) -> JSONNode * {
        auto child = std::make_unique<JSONNode>();
        child->mName = takeName(f);
        child->mType = type;
        return f.node->appendChild(std::move(child));
    };

    while (true) {
        if (p >= end) {
            // The end of input ends every open container.
            key.clear();
            cursor = end;
            return root;
        }
        // Fetched anew on each turn, because pushing or popping a frame can invalidate the
        // reference.
        Frame &f = stack.back();
        const unsigned char c = static_cast<unsigned char>(*p);
        // No case below lies outside this range, so white space, control bytes and non-ASCII bytes
        // between values are dropped early.
        if (c < 0x22 || c > 0x7D) {
            ++p;
            continue;
        }
        switch (c) {
        case '"': {
            ++p;
            readQuoted(p, end, buffer);
            // In an object, strings alternate between name and value by this flag alone. Colons
            // and commas fall to the default case and are skipped, so {"a" "b"} reads the same as
            // {"a":"b"}.
            if (f.object && !f.pending) {
                key = QString::fromLatin1(buffer);
                f.pending = true;
            } else {
                JSONNode *child = addChild(f, kJSONString);
                child->mValueString = DecodeUtf8OrNull(buffer.constData(), buffer.size());
            }
            break;
        }
        case '-':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        case 'e':
        case 'E': {
            const char *start = p;
            if (*p == '-')
                ++p;
            while (p < end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == 'e' || *p == 'E'))
                ++p;
            JSONNode *child = addChild(f, kJSONNumber);
            // The run is kept as text with no check of its form; a getter later takes the leading
            // number from it.
            child->mValueString = DecodeAscii(start, p - start);
            break;
        }
        case 't':
        case 'f':
        case 'n': {
            // Literals are taken by length, without comparison.
            const qsizetype want = c == 'f' ? 5 : 4;
            // Limits the literal to the bytes that are left, so input ending in "tr" gives a
            // boolean node with the text tr.
            const qsizetype take = std::min<qsizetype>(want, end - p);
            JSONNode *child = addChild(f, c == 'n' ? kJSONNull : kJSONBoolean);
            child->mValueString = DecodeAscii(p, take);
            p += take;
            break;
        }
        case 'd': {
            // Counts the bytes after the letter d: four for the length, lowest byte first, then
            // the data itself.
            const qsizetype left = end - p - 1;
            uint32_t length = 0;
            if (left >= 4) {
                const auto *b = reinterpret_cast<const unsigned char *>(p + 1);
                length = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            }
            // The data must fit in what follows the length. With length 3 and only two data bytes,
            // left is 6 and 3 > 2 ends the parse. The tree so far is returned, and the value is
            // not added.
            if (left < 4 || qsizetype(length) > left - 4) {
                QByteArray holder;
                Log("Error processing JSON raw data %s", Printable(key, holder));
                key.clear();
                cursor = end;
                return root;
            }
            JSONNode *child = addChild(f, kJSONRawData);
            // A length of zero gives an empty but non-null array, since rawDataForKey takes null
            // to mean that there is no data.
            child->mData = length ? QByteArray(p + 5, qsizetype(length)) : QByteArray("");
            // Jumps over the letter, the length and the data together, so quotes or brackets
            // inside the data are never taken for structure.
            p += 5 + qsizetype(length);
            break;
        }
        case '{':
        case '[': {
            // The root counts as the first level, so a container that would exceed kJSONMaxDepth
            // ends the parse and the tree built up to there is returned.
            if (stack.size() >= size_t(kJSONMaxDepth)) {
                Log("Error processing JSON nested deeper than %d levels", kJSONMaxDepth);
                key.clear();
                cursor = end;
                return root;
            }
            JSONNode *child = addChild(f, c == '{' ? kJSONObject : kJSONArray);
            // The child is added before this push because f may dangle once the stack has grown.
            stack.push_back({child, c == '{', false});
            key.clear();
            ++p;
            break;
        }
        case ']':
        case '}':
            // Either bracket ends either kind of container.
            stack.pop_back();
            key.clear();
            if (stack.empty()) {
                // The cursor stays on the closing bracket, not past it. The next read skips to an
                // opening bracket anyway.
                cursor = p;
                return root;
            }
            ++p;
            break;
        default:
            ++p;
            break;
        }
    }
}


JSONNode::JSONNode() = default;

JSONNode::~JSONNode()
{
    // Unlinks the subtree level by level so that destroying a deep tree needs no deep stack.
    std::vector<std::unique_ptr<JSONNode>> pending = std::move(mSubNodes);
    while (!pending.empty()) {
        std::unique_ptr<JSONNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto &child : node->mSubNodes)
            pending.push_back(std::move(child));
        // Needed before node goes out of scope: the list now holds only emptied pointers, and the
        // destructor of node would follow them.
        node->mSubNodes.clear();
    }
}

std::unique_ptr<JSONNode> JSONNode::createRoot() { return std::make_unique<JSONNode>(); }

// The node has no parent yet; appendChild gives it its level. With null bytes the value stays
// null, and for objects and arrays the bytes are ignored.
std::unique_ptr<JSONNode> JSONNode::createNode(const QString &name, uint32_t type, const char *bytes,
                                               uint32_t length)
{
    auto node = std::make_unique<JSONNode>();
    node->mName = escapeString(name);
    node->mType = type;
    const bool haveBytes = bytes != nullptr;
    switch (type) {
    case kJSONString:
        if (haveBytes)
            node->mValueString = DecodeUtf8OrNull(bytes, qsizetype(length));
        break;
    case kJSONNumber:
    case kJSONBoolean:
    case kJSONNull:
        if (haveBytes)
            node->mValueString = DecodeAscii(bytes, qsizetype(length));
        break;
    case kJSONRawData:
        if (haveBytes)
            node->mData = length ? QByteArray(bytes, qsizetype(length)) : QByteArray("");
        break;
    default:
        break;
    }
    return node;
}

// The returned pointer is owned by parent and stays valid until the node is removed or parent is
// destroyed.
JSONNode *JSONNode::createWithParent(JSONNode &parent, const QString &name, uint32_t type, const char *bytes,
                                     uint32_t length)
{
    return parent.appendChild(createNode(name, type, bytes, length));
}

// Reads only the first root and ignores what follows it. Null means that data holds no opening
// bracket.
std::unique_ptr<JSONNode> JSONNode::createRootWithData(const QByteArray &data)
{
    const char *cursor = data.constData();
    return JSONReader::read(cursor, cursor + data.size());
}

// Can be called repeatedly on the same range to take one root after another. When nothing is left
// it returns null with cursor equal to dataEnd.
std::unique_ptr<JSONNode> JSONNode::createRootWithData(const char *&cursor, const char *dataEnd)
{
    if (!cursor || !dataEnd || cursor >= dataEnd) {
        cursor = dataEnd;
        return nullptr;
    }
    return JSONReader::read(cursor, dataEnd);
}

std::vector<std::unique_ptr<JSONNode>> JSONNode::createRootsWithData(const QByteArray &data)
{
    std::vector<std::unique_ptr<JSONNode>> roots;
    const char *cursor = data.constData();
    const char *end = cursor + data.size();
    while (cursor < end) {
        // For {"a":1}{"b":2} the first read stops on the bracket at offset 6 and the second skips
        // on to offset 7. The third starts at the last bracket, finds no other container and ends
        // the loop. Each successful read moves the cursor forward, so the loop terminates.
        std::unique_ptr<JSONNode> root = createRootWithData(cursor, end);
        if (!root)
            break;
        roots.push_back(std::move(root));
    }
    return roots;
}

// Puts a backslash before quotes and backslashes only, the form readQuoted undoes. Apply it once
// per text: a"b becomes a\"b, and a second pass would escape the added backslash too. Null stays
// null, so an unnamed node remains unnamed.
QString JSONNode::escapeString(const QString &text)
{
    if (text.isNull())
        return QString();
    bool plain = true;
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Takes ownership and requires a non-null child; addSubnode is the variant that accepts null.
JSONNode *JSONNode::appendChild(std::unique_ptr<JSONNode> child)
{
    JSONNode *raw = child.get();
    // A childless node needs only its own level set. One that brings a subtree has every level
    // below it renumbered, or pretty printing would indent it wrongly.
    if (raw->mSubNodes.empty())
        raw->mLevel = mLevel + 1;
    else
        raw->setLevel(mLevel + 1);
    mSubNodes.push_back(std::move(child));
    mHasSubNodes = true;
    return raw;
}

JSONNode *JSONNode::addSubnode(std::unique_ptr<JSONNode> node)
{
    if (!node)
        return nullptr;
    return appendChild(std::move(node));
}

// Looks among direct children only and hands ownership to the caller, or returns null if node is
// not one of them. The node keeps its old level until it is appended again.
std::unique_ptr<JSONNode> JSONNode::removeNode(JSONNode *node)
{
    for (auto it = mSubNodes.begin(); it != mSubNodes.end(); ++it) {
        if (it->get() == node) {
            // Taken out before the erase, which would otherwise destroy the node.
            std::unique_ptr<JSONNode> taken = std::move(*it);
            mSubNodes.erase(it);
            return taken;
        }
    }
    return nullptr;
}

// The pointers are borrowed from this node; the list itself is a copy and does not follow later
// changes.
QList<JSONNode *> JSONNode::subNodes() const
{
    QList<JSONNode *> list;
    list.reserve(qsizetype(mSubNodes.size()));
    for (const auto &child : mSubNodes)
        list.append(child.get());
    return list;
}

JSONNode *JSONNode::subNode(int index) const
{
    if (index < 0 || size_t(index) >= mSubNodes.size())
        return nullptr;
    return mSubNodes[size_t(index)].get();
}

// With duplicate names the first child in order wins.
JSONNode *JSONNode::nodeForKey(const QString &key) const
{
    for (const auto &child : mSubNodes) {
        // Qt compares a null string equal to an empty one, so without the null test an empty key
        // would match unnamed nodes.
        if (!child->mName.isNull() && child->mName == key)
            return child.get();
    }
    return nullptr;
}

void JSONNode::setLevel(uint32_t level)
{
    std::vector<std::pair<JSONNode *, uint32_t>> todo{{this, level}};
    while (!todo.empty()) {
        // Copies the pair, because pop_back destroys the element it came from.
        auto [node, l] = todo.back();
        todo.pop_back();
        node->mLevel = l;
        for (const auto &child : node->mSubNodes)
            todo.emplace_back(child.get(), l + 1);
    }
}

// The flag is set on every node since packInto consults each child's own. Nodes appended later
// keep the flag they come with, so call this once the tree is complete.
void JSONNode::setPrettyPrint(bool pretty)
{
    std::vector<JSONNode *> todo{this};
    while (!todo.empty()) {
        JSONNode *node = todo.back();
        todo.pop_back();
        node->mPrettyPrint = pretty;
        for (const auto &child : node->mSubNodes)
            todo.push_back(child.get());
    }
}

void JSONNode::pack(QByteArray &into) const { packInto(into, mPrettyPrint); }

// Ignores the flags of the whole subtree, as packInto passes false down. Like pack, it appends to
// into without clearing it.
void JSONNode::packCompact(QByteArray &into) const { packInto(into, false); }

QByteArray JSONNode::packed() const
{
    QByteArray out;
    pack(out);
    return out;
}

QByteArray JSONNode::packedCompact() const
{
    QByteArray out;
    packCompact(out);
    return out;
}

// Recurses once per nesting level. A child's own flag counts only under a pretty parent, so a
// compact node makes everything below it compact. A pretty object at level 0 holding a pretty
// number a of 1 gives a line break, {, a line break and tab, "a" : 1, a line break, } and a final
// line break.
void JSONNode::packInto(QByteArray &out, bool pretty) const
{
    const uint32_t level = mLevel;
    // Indents by this node's own level, so the closing bracket lines up with the start of the
    // node.
    auto lineBreak = [&] {
        out.append("\r\n", 2);
        out.append(qsizetype(level), '\t');
    };
    const bool named = !mName.isEmpty();
    auto namePart = [&] {
        if (!named)
            return;
        out.append('"');
        AppendLatin1(out, mName);
        if (pretty)
            out.append("\" : ", 4);
        else
            out.append("\":", 2);
    };
    auto packChildren = [&] {
        const size_t n = mSubNodes.size();
        for (size_t i = 0; i < n; ++i) {
            const JSONNode *child = mSubNodes[i].get();
            child->packInto(out, pretty ? child->mPrettyPrint : false);
            if (i + 1 < n)
                out.append(',');
        }
    };

    if (pretty && level > 0)
        lineBreak();
    switch (mType) {
    case kJSONObject:
        namePart();
        // A named object puts its brace on a line of its own below the name. An unnamed one has
        // already had its break above.
        if (named && pretty && level > 0)
            lineBreak();
        if (pretty && level == 0)
            out.append("\r\n", 2);
        out.append('{');
        packChildren();
        if (pretty) {
            if (level > 0)
                lineBreak();
            else
                out.append("\r\n", 2);
        }
        out.append('}');
        break;
    case kJSONArray:
        namePart();
        if (pretty && level > 0)
            lineBreak();
        out.append('[');
        packChildren();
        if (pretty && level > 0)
            lineBreak();
        out.append(']');
        break;
    case kJSONString:
        namePart();
        out.append('"');
        AppendUtf8(out, mValueString);
        out.append('"');
        break;
    case kJSONRawData: {
        namePart();
        // The length goes out lowest byte first, as the reader expects: 300 bytes give 2C 01 00
        // 00. The line break after the data is written in compact form too, and the reader skips
        // it.
        const uint32_t length = uint32_t(mData.size());
        const char header[5] = {'d', char(length & 0xFF), char((length >> 8) & 0xFF), char((length >> 16) & 0xFF),
                                char((length >> 24) & 0xFF)};
        out.append(header, 5);
        out.append(mData);
        out.append("\r\n", 2);
        break;
    }
    default:
        namePart();
        AppendLatin1(out, mValueString);
        break;
    }
    if (pretty && level == 0)
        out.append("\r\n", 2);
}

void JSONNode::logNodes(uint32_t level) const
{
    const QByteArray tabs(qsizetype(level) + 1, '\t');
    // Two holders, because both returned pointers are in use during the same Log call.
    QByteArray nameHolder, valueHolder;
    Log("%s%s type %lu = %s", tabs.constData(), Printable(mName, nameHolder), static_cast<unsigned long>(mType),
        Printable(mValueString, valueHolder));
    for (const auto &child : mSubNodes)
        child->logNodes(level + 1);
}

// Adders

JSONNode *JSONNode::addValue(const QString &key, uint32_t type, const QString &value)
{
    auto child = std::make_unique<JSONNode>();
    child->mName = escapeString(key);
    child->mType = type;
    // Stored as given: for a string node the caller escapes the text first, as addString does.
    child->mValueString = value;
    return appendChild(std::move(child));
}

JSONNode *JSONNode::addNode(const QString &key) { return addValue(key, kJSONObject, QString()); }

JSONNode *JSONNode::addArray(const QString &key) { return addValue(key, kJSONArray, QString()); }

// A null value adds nothing and returns null, while an empty one adds a member with an empty
// string.
JSONNode *JSONNode::addString(const QString &value, const QString &key)
{
    if (value.isNull())
        return nullptr;
    return addValue(key, kJSONString, escapeString(value));
}

JSONNode *JSONNode::addType(uint32_t value, const QString &key)
{
    return addValue(key, kJSONString, StringForType(value));
}

JSONNode *JSONNode::addSInt32(int32_t value, const QString &key)
{
    return addValue(key, kJSONNumber, QString::number(value));
}

JSONNode *JSONNode::addUInt32(uint32_t value, const QString &key)
{
    return addValue(key, kJSONNumber, QString::number(value));
}

JSONNode *JSONNode::addLongLong(long long value, const QString &key)
{
    return addValue(key, kJSONNumber, QString::number(value));
}

JSONNode *JSONNode::addDouble(double value, const QString &key)
{
    return addValue(key, kJSONNumber, ShortestText(value));
}

JSONNode *JSONNode::addFloat(float value, const QString &key)
{
    return addValue(key, kJSONNumber, ShortestText(value));
}

// The node has the number type but still packs as a bare true or false, because packInto writes
// numbers and booleans the same way.
JSONNode *JSONNode::addBoolean(bool value, const QString &key)
{
    return addValue(key, kJSONNumber, value ? QStringLiteral("true") : QStringLiteral("false"));
}

// Writes each byte as a space, 0x and two digits, so the bytes 0A FF become " 0x0A 0xFF". That is
// five characters per byte, hence the reserve. dataForKey reads this form back.
JSONNode *JSONNode::addData(const QByteArray &value, const QString &key)
{
    if (value.isNull())
        return nullptr;
    static const char hex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(value.size() * 5);
    for (char b : value) {
        const auto u = static_cast<unsigned char>(b);
        text += QLatin1String(" 0x");
        text += QLatin1Char(hex[u >> 4]);
        text += QLatin1Char(hex[u & 0xF]);
    }
    // Keeps an empty array apart from a missing one: with a null text, dataForKey would fall back
    // to the parent's value.
    if (text.isNull())
        text = QStringLiteral("");
    return addValue(key, kJSONString, text);
}

JSONNode *JSONNode::addRawData(const QByteArray &value, const QString &key)
{
    if (value.isNull())
        return nullptr;
    JSONNode *child = addValue(key, kJSONRawData, QString());
    child->mData = value;
    return child;
}

JSONNode *JSONNode::addIPAddress(uint32_t value, const QString &key)
{
    return addValue(key, kJSONString, StringFromIPAddress(value));
}

// Expects a value within 24 bits, since the first part is not masked: 0x1A2B3C gives 1A.2B.3C.
JSONNode *JSONNode::addInsteonAddress(uint32_t value, const QString &key)
{
    return addValue(key, kJSONString,
                    QString::asprintf("%02lX.%02lX.%02lX", static_cast<unsigned long>(value >> 16),
                                      static_cast<unsigned long>((value >> 8) & 0xFF),
                                      static_cast<unsigned long>(value & 0xFF)));
}

// Splits the value into 4, 4 and 8 bits, written in decimal: 0x1A05 gives 1/10/5.
JSONNode *JSONNode::addKNXAddress(uint16_t value, const QString &key)
{
    return addValue(key, kJSONString,
                    QString::asprintf("%u/%u/%u", unsigned(value >> 12) & 0xF, unsigned(value >> 8) & 0xF,
                                      unsigned(value) & 0xFF));
}

// No list adds nothing, while an empty list adds an empty array; objectsArrayForKey keeps the same
// distinction. Null entries are left out.
JSONNode *JSONNode::addObjectsArray(const std::optional<JSONObjectList> &objects, const QString &key)
{
    if (!objects)
        return nullptr;
    JSONNode *array = addArray(key);
    for (const auto &object : *objects) {
        if (!object)
            continue;
        JSONNode *element = array->addNode(QString());
        // Added before the object saves itself, so that this is the first member called class and
        // the one nodeForKey finds, even if the object writes another.
        element->addString(object->jsonClassName(), QStringLiteral("class"));
        object->saveToNode(*element);
    }
    return array;
}

JSONNode *JSONNode::addColor(const std::optional<JSONColor> &color, const QString &key)
{
    if (!color)
        return nullptr;
    JSONNode *node = addNode(key);
    node->addFloat(color->red, QStringLiteral("red"));
    node->addFloat(color->green, QStringLiteral("green"));
    node->addFloat(color->blue, QStringLiteral("blue"));
    node->addFloat(color->alpha, QStringLiteral("alpha"));
    return node;
}

// Getters

QString JSONNode::valueFor(const QString &key, bool fallback, bool *found) const
{
    // A null key asks for this node's own value, while an empty, non-null key is still looked up
    // by name.
    if (key.isNull()) {
        *found = true;
        return mValueString;
    }
    const JSONNode *child = nodeForKey(key);
    if (!child) {
        *found = false;
        return QString();
    }
    *found = true;
    // With fallback, a child that exists but has no value reads as this node's own value. A
    // missing child does not fall back; it is reported through found.
    if (child->mValueString.isNull() && fallback)
        return mValueString;
    return child->mValueString;
}

QString JSONNode::stringForKey(const QString &key) const
{
    bool found;
    return valueFor(key, false, &found);
}

uint32_t JSONNode::typeForKey(const QString &key) const
{
    bool found;
    return TypeFromString(valueFor(key, false, &found));
}

double JSONNode::doubleForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    return found ? LeadingDecimal(text) : 0.0;
}

float JSONNode::floatForKey(const QString &key) const { return float(doubleForKey(key)); }

// Keeps the low 32 bits instead of clamping, so a LeadingInteger result of -1 becomes 4294967295.
uint32_t JSONNode::UInt32ForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    return found ? static_cast<uint32_t>(static_cast<uint64_t>(LeadingInteger(text))) : 0;
}

int32_t JSONNode::SInt32ForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    if (!found)
        return 0;
    const int64_t v = LeadingInteger(text);
    // Out-of-range values stick to the nearest limit: 3000000000 gives 2147483647.
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t JSONNode::integerForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    return found ? LeadingInteger(text) : 0;
}

long long JSONNode::longLongForKey(const QString &key) const { return integerForKey(key); }

// Skips white space, one sign and leading zeros, then decides on a single character: Y, T or a
// digit from 1 to 9 means true. So 007, -1 and yes are true, while 0, 0.5 and an empty text are
// false.
bool JSONNode::booleanForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    if (!found)
        return false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsSpace(text[i]))
        ++i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    while (i < n && text[i] == QLatin1Char('0'))
        ++i;
    if (i >= n)
        return false;
    const char16_t c = text[i].unicode();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A missing child gives a null array; a present one gives at least an empty, non-null array. Text
// between the 0x marks is ignored.
QByteArray JSONNode::dataForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    if (!found)
        return QByteArray();
    QByteArray bytes("");
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        i = text.indexOf(QLatin1String("0x"), i);
        if (i < 0)
            break;
        i += 2;
        int digits = 0;
        unsigned value = 0;
        while (i < n && HexDigit(text[i]) >= 0) {
            // The mask keeps the last two digits of a longer run, so 0x1234 gives 34, and a long
            // run cannot overflow.
            value = ((value << 4) | unsigned(HexDigit(text[i]))) & 0xFF;
            ++digits;
            ++i;
        }
        // A 0x with no digits after it adds no byte. The search still moves on, as i is already
        // past the mark.
        if (digits > 0)
            bytes.append(char(value));
    }
    return bytes;
}

QByteArray JSONNode::rawDataForKey(const QString &key) const
{
    if (key.isNull())
        return mData;
    const JSONNode *child = nodeForKey(key);
    if (!child)
        return QByteArray();
    // Follows the same rule as valueFor: a child without data of its own yields this node's data.
    return child->mData.isNull() ? mData : child->mData;
}

uint32_t JSONNode::ipAddressForKey(const QString &key) const
{
    bool found;
    return IPAddressFromString(valueFor(key, false, &found));
}

uint32_t JSONNode::insteonAddressForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    const QStringList parts = text.split(QLatin1Char('.'));
    if (!found || parts.size() != 3)
        return 0;
    uint32_t value[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const QString &part = parts[k];
        // Reads at most two digits per part and stops at the first other character, so each part
        // fits in a byte and the sum below cannot mix them: 1A.2B.3C gives 0x1A2B3C.
        for (qsizetype i = 0; i < std::min<qsizetype>(2, part.size()); ++i) {
            const int d = HexDigit(part[i]);
            if (d < 0)
                break;
            value[k] = (value[k] << 4) | uint32_t(d);
        }
    }
    return (value[0] << 16) + (value[1] << 8) + value[2];
}

uint16_t JSONNode::knxAddressForKey(const QString &key) const
{
    bool found;
    const QString text = valueFor(key, true, &found);
    const QStringList parts = text.split(QLatin1Char('/'));
    if (!found || parts.size() != 3)
        return 0;
    const auto a = static_cast<uint32_t>(LeadingInteger(parts[0]));
    const auto b = static_cast<uint32_t>(LeadingInteger(parts[1]));
    const auto c = static_cast<uint32_t>(LeadingInteger(parts[2]));
    // Reverses addKNXAddress: 1/10/5 gives 4096 + 2560 + 5, which is 0x1A05. The first two parts
    // are expected within 0 to 15 and the last within 0 to 255, as a larger part carries into the
    // bits above it.
    return static_cast<uint16_t>((a << 12) + (b << 8) + c);
}

// No value means there is no array under that key. An element whose class has no factory is
// skipped, so the list can be shorter than the array and positions need not match.
std::optional<JSONObjectList> JSONNode::objectsArrayForKey(const QString &key) const
{
    const JSONNode *array = key.isNull() ? this : nodeForKey(key);
    if (!array || array->mType != kJSONArray)
        return std::nullopt;
    JSONObjectList objects;
    const auto &registry = ClassRegistry();
    for (const auto &element : array->mSubNodes) {
        const auto it = registry.find(element->stringForKey(QStringLiteral("class")));
        if (it == registry.end() || !it->second)
            continue;
        std::shared_ptr<JSONSaver> object = it->second();
        if (!object)
            continue;
        object->loadFromNode(*element);
        objects.push_back(std::move(object));
    }
    return objects;
}

// A component that is missing from the object reads as 0, alpha included.
std::optional<JSONColor> JSONNode::colorForKey(const QString &key) const
{
    const JSONNode *node = key.isNull() ? this : nodeForKey(key);
    if (!node || node->mType != kJSONObject)
        return std::nullopt;
    JSONColor color;
    color.red = node->floatForKey(QStringLiteral("red"));
    color.green = node->floatForKey(QStringLiteral("green"));
    color.blue = node->floatForKey(QStringLiteral("blue"));
    color.alpha = node->floatForKey(QStringLiteral("alpha"));
    return color;
}

// A second registration under the same name replaces the first.
void JSONNode::registerClass(const QString &className, JSONObjectFactory factory)
{
    ClassRegistry()[className] = std::move(factory);
}

// An unknown name is ignored, and objects already created are not affected.
void JSONNode::unregisterClass(const QString &className) { ClassRegistry().erase(className); }
