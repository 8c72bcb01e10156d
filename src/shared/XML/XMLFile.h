// The base of every XML file of the system: one document with root "rootElement" built from registered
// savers, typed value forms, deferred saving, and creation and access through the helper client.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <vector>

class Timer;

// An object that contributes to a document. Each operation is optional: the defaults do nothing.
class XMLSaver
{
public:
    virtual ~XMLSaver() = default;
    // Appends the object's values as child elements of to.
    virtual void saveXML(pugi::xml_node to) { (void)to; }
    // Reads the object's values from the children of from.
    virtual void loadXML(pugi::xml_node from) { (void)from; }
    // Called after every saver of a file has loaded.
    virtual void fixRelations() {}
    // The name written in "class" when the object is an item of an object array.
    virtual QString xmlClassName() const { return QString(); }
};

struct XMLColor
{
    double red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const XMLColor &) const = default;
};

using XMLObjectArray = std::vector<std::shared_ptr<XMLSaver>>;
using XMLObjectFactory = std::function<std::shared_ptr<XMLSaver>()>;

// A document of the system's form (declaration, root "rootElement") that callers fill directly: XMLFile
// builds its own from the savers, generated databases and fixtures build theirs without any.
class XMLDocument
{
public:
    XMLDocument();
    pugi::xml_node root() const { return mRoot; }
    // The pretty-printed bytes.
    QByteArray bytes() const;

private:
    pugi::xml_document mDoc;
    pugi::xml_node mRoot;
};

// An element's text for reading: as it stands in the document when that is the element's whole content
// (no copy), gathered otherwise. Not present for an empty node.
class XMLText
{
public:
    explicit XMLText(pugi::xml_node element);
    XMLText(const XMLText &) = delete;
    XMLText &operator=(const XMLText &) = delete;
    const char *data() const { return mData; }
    size_t size() const { return mSize; }
    bool present() const { return mPresent; }
    bool equals(const char *text) const;
    // Null when not present, "" when empty.
    QString string() const;

private:
    const char *mData = "";
    size_t mSize = 0;
    bool mPresent = false;
    QByteArray mGathered;
};

class XMLFile : public QObject
{
    Q_OBJECT
public:
    XMLFile();
    // Cancels both timers; does not write.
    ~XMLFile() override;

    QString fullPath() const { return mFullPath; }
    void setFullPath(const QString &path) { mFullPath = path; }

    // Not owned; in registration order.
    std::vector<XMLSaver *> &savers() { return mSavers; }

    // Grants access, parses the file and hands the root to every saver; false (and one log line) when the
    // file cannot be read or parsed, in which case no saver is called.
    bool load();
    // load from bytes that are the file's content as this process has just written it: no access is
    // granted and nothing is read.
    bool loadBytes(const QByteArray &bytes);
    // load for a settings file: one that exists but cannot be read is moved aside, the date in its name,
    // and named in the log and an alert, so that the defaults its owner applies never replace it; when it
    // cannot be moved, nothing is written over it.
    bool loadSettings();
    // Notes a change and schedules the deferred save.
    void touch();
    // Writes now when there are unsaved changes (atomically: the file is always the old or the new document).
    void save();
    // The document built from the savers, pretty-printed.
    QByteArray xmlData();
    // The last load error, or null after a successful load.
    QString error() const { return mError; }
    bool isTouched() const { return mTouched; }

    // Files larger than this are refused by load (a settings file or database never comes near it).
    static constexpr qint64 kMaxFileSize = qint64(1) << 30;
    // Parse options of every load: whitespace-only text and CDATA are kept exactly.
    static constexpr unsigned int kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;
    // For documents whose elements hold either text or elements, never both (the databases): whitespace-only
    // text is kept where it is an element's whole content, the indentation between elements is not built.
    static constexpr unsigned int kRecordParseOptions =
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
    void setParseOptions(unsigned int options) { mParseOptions = options; }

    // Writes bytes to path through a temporary file in the same directory, synced and renamed over the
    // target (which keeps its mode and group), so that path always holds the old or the new bytes.
    static bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // Object-array item types, by class name; registering a name again replaces its factory.
    static void registerClass(const QString &className, XMLObjectFactory factory);
    // A new item of the registered class, or null.
    static std::shared_ptr<XMLSaver> createObject(const QString &className);

    // Typed value forms: each write appends one child element named name to to (none for null data,
    // colour, object array or string array); each read looks up the last direct child named name.
    static void xmlAddString(const QString &value, const char *name, pugi::xml_node to);
    static QString stringFromXML(pugi::xml_node from, const char *name);
    static void xmlAddInteger(int64_t value, const char *name, pugi::xml_node to);
    static int64_t integerFromXML(pugi::xml_node from, const char *name);
    static void xmlAddLongLong(long long value, const char *name, pugi::xml_node to);
    static long long longLongFromXML(pugi::xml_node from, const char *name);
    static void xmlAddBool(bool value, const char *name, pugi::xml_node to);
    static bool boolFromXML(pugi::xml_node from, const char *name);
    static void xmlAddDouble(double value, const char *name, pugi::xml_node to);
    static double doubleFromXML(pugi::xml_node from, const char *name);
    static void xmlAddFloat(float value, const char *name, pugi::xml_node to);
    static float floatFromXML(pugi::xml_node from, const char *name);
    static void xmlAddType(uint32_t value, const char *name, pugi::xml_node to);
    static uint32_t typeFromXML(pugi::xml_node from, const char *name);
    // Null data writes nothing; absent reads null.
    static void xmlAddData(const QByteArray &value, const char *name, pugi::xml_node to);
    static QByteArray dataFromXML(pugi::xml_node from, const char *name);
    // "YYYY-MM-DD HH:MM:SS +0000"; absent or malformed reads as an invalid (null) date.
    static void xmlAddDate(const QDateTime &value, const char *name, pugi::xml_node to);
    static QDateTime dateFromXML(pugi::xml_node from, const char *name);
    // The date form's text read as dateFromXML reads it.
    static QDateTime dateFromText(const char *text, size_t size);
    static void xmlAddIPAddress(uint32_t value, const char *name, pugi::xml_node to);
    static uint32_t ipAddressFromXML(pugi::xml_node from, const char *name);
    static void xmlAddColor(const std::optional<XMLColor> &value, const char *name, pugi::xml_node to);
    static std::optional<XMLColor> colorFromXML(pugi::xml_node from, const char *name);
    static void xmlAddArray(const std::optional<XMLObjectArray> &value, const char *name, pugi::xml_node to);
    static std::optional<XMLObjectArray> arrayFromXML(pugi::xml_node from, const char *name);
    // Null list writes nothing; absent reads an empty list.
    static void xmlAddStrings(const std::optional<QStringList> &value, const char *name, pugi::xml_node to);
    static QStringList stringsFromXML(pugi::xml_node from, const char *name);

    // The last direct child named name, or an empty node.
    static pugi::xml_node lastChild(pugi::xml_node from, const char *name);
    // The element's text: all its text and CDATA content in document order, unescaped, untrimmed.
    static QByteArray textOf(pugi::xml_node element);
    // The element's text as it stands in the document when it is the element's only content (no child, or
    // one text or CDATA child), so that it needs no gathering; null otherwise (and for an empty node).
    static const char *singleText(pugi::xml_node element);

Q_SIGNALS:
    // Emitted after the document has been written to the file.
    void written();

private:
    // Null when the document parsed and has a root element; otherwise why not.
    static QString parsed(const pugi::xml_document &doc, const pugi::xml_parse_result &result);
    // Hands the root to every saver, or logs error (not null) and keeps it.
    bool handOut(const pugi::xml_document &doc, const QString &error, bool missing);

    QString mFullPath;
    std::vector<XMLSaver *> mSavers;
    Timer *mSaveDelayTimer = nullptr;
    Timer *mSaveNowTimer = nullptr;
    bool mTouched = false;
    bool mWriteRefused = false;
    QString mError;
    unsigned int mParseOptions = kParseOptions;
};
