#include "XMLFile.h"
#include <QCoreApplication>

#include "Clock.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Alert.h"
#include "Log.h"
#include "NamedFile.h"
#include "Platform.h"
#include "NuvekHelperMgr.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

struct ClassRegistry
{
    QMutex mutex;
    QHash<QString, XMLObjectFactory> factories;
};

ClassRegistry &Registry()
{
    static ClassRegistry registry;
    return registry;
}

class ByteArrayWriter : public pugi::xml_writer
{
public:
    explicit ByteArrayWriter(QByteArray &out) : mOut(out) {}
    void write(const void *data, size_t size) override { mOut.append(static_cast<const char *>(data), qsizetype(size)); }

private:
    QByteArray &mOut;
};

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Reads the whole regular file into a buffer from pugixml's allocator; the caller hands it to the parser.
// missing tells a file that is not there at all.
bool ReadWholeFile(const QString &path, char *&buffer, size_t &size, QString &error, bool &missing)
{
    buffer = nullptr;
    size = 0;
    missing = false;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO in the file's place must not block the open.
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        missing = err == ENOENT;
        error = path + QStringLiteral(": ") + ErrnoText(err);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + QStringLiteral(": not a regular file");
        ::close(fd);
        return false;
    }
    if (st.st_size > XMLFile::kMaxFileSize) {
        error = path + QStringLiteral(": file too large (%1 bytes)").arg(qint64(st.st_size));
        ::close(fd);
        return false;
    }
    const size_t expected = size_t(st.st_size);
    char *data = static_cast<char *>(pugi::get_memory_allocation_function()(expected > 0 ? expected : 1));
    if (!data) {
        error = path + QStringLiteral(": out of memory");
        ::close(fd);
        return false;
    }
    size_t done = 0;
    while (done < expected) {
        ssize_t n = ::read(fd, data + done, expected - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + QStringLiteral(": ") + ErrnoText(errno);
            pugi::get_memory_deallocation_function()(data);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break; // the file shrank while being read; parse what is there
        done += size_t(n);
    }
    ::close(fd);
    buffer = data;
    size = done;
    return true;
}

mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    }
    return 022;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

bool Digits(const char *p, int count, int &value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD HH:MM:SS +HHMM" exactly.
QDateTime ParseDate(const char *p, size_t size)
{
    if (size != 25)
        return QDateTime();
    int y, mo, d, h, mi, s, oh, om;
    if (!Digits(p, 4, y) || p[4] != '-' || !Digits(p + 5, 2, mo) || p[7] != '-' || !Digits(p + 8, 2, d) || p[10] != ' '
        || !Digits(p + 11, 2, h) || p[13] != ':' || !Digits(p + 14, 2, mi) || p[16] != ':' || !Digits(p + 17, 2, s)
        || p[19] != ' ' || (p[20] != '+' && p[20] != '-') || !Digits(p + 21, 2, oh) || !Digits(p + 23, 2, om))
        return QDateTime();
    if (!QDate::isValid(y, mo, d) || h > 23 || mi > 59 || s > 59 || oh > 23 || om > 59)
        return QDateTime();
    const int64_t offset = (int64_t(oh) * 3600 + om * 60) * (p[20] == '-' ? -1 : 1);
    const int64_t secs = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s - offset;
    // Qt::UTC keeps the date in the object itself; a time zone object would be one allocation per date.
    return QDateTime::fromMSecsSinceEpoch(secs * 1000, Qt::UTC);
}

QByteArray FormatFixed6(double value)
{
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        return QByteArray("0.000000");
    return QByteArray(buf, r.ptr - buf);
}

pugi::xml_node AppendText(const QByteArray &utf8, const char *name, pugi::xml_node to)
{
    pugi::xml_node e = to.append_child(name);
    if (!utf8.isEmpty())
        e.append_child(pugi::node_pcdata).set_value(utf8.constData());
    return e;
}


} // namespace

XMLText::XMLText(pugi::xml_node element)
{
    if (!element)
        return;
    mPresent = true;
    if (const char *single = XMLFile::singleText(element)) {
        mData = single;
        mSize = std::strlen(single);
    } else {
        mGathered = XMLFile::textOf(element);
        mData = mGathered.constData();
        mSize = size_t(mGathered.size());
    }
}

bool XMLText::equals(const char *text) const
{
    return mSize == std::strlen(text) && std::memcmp(mData, text, mSize) == 0;
}

QString XMLText::string() const
{
    if (!mPresent)
        return QString();
    if (mSize == 0)
        return QStringLiteral("");
    // Most texts are ASCII: widened in place, without the decoder's detour.
    unsigned char high = 0;
    for (size_t i = 0; i < mSize; ++i)
        high |= static_cast<unsigned char>(mData[i]);
    if (high & 0x80)
        return QString::fromUtf8(mData, qsizetype(mSize));
    QString text(qsizetype(mSize), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (size_t i = 0; i < mSize; ++i)
        out[i] = char16_t(static_cast<unsigned char>(mData[i]));
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// The file.

XMLFile::XMLFile() = default;

XMLFile::~XMLFile()
{
    if (mSaveDelayTimer)
        mSaveDelayTimer->stop();
    if (mSaveNowTimer)
        mSaveNowTimer->stop();
}

bool XMLFile::load()
{
    if (helperMgr)
        helperMgr->permitAccessToPath(mFullPath);
    if (mFullPath.isEmpty())
        Log("Error XMLFile::load, XML file %s doesn't exist", qUtf8Printable(mFullPath));

    pugi::xml_document doc;
    char *buffer = nullptr;
    size_t size = 0;
    QString error;
    bool missing = false;
    if (ReadWholeFile(mFullPath, buffer, size, error, missing))
        error = parsed(doc, doc.load_buffer_inplace_own(buffer, size, mParseOptions));
    else if (error.isEmpty())
        error = QStringLiteral("unknown error");
    return handOut(doc, error, missing);
}

bool XMLFile::loadBytes(const QByteArray &bytes)
{
    pugi::xml_document doc;
    const QString error = parsed(doc, doc.load_buffer(bytes.constData(), size_t(bytes.size()), mParseOptions));
    return handOut(doc, error, false);
}

QString XMLFile::parsed(const pugi::xml_document &doc, const pugi::xml_parse_result &result)
{
    if (result && doc.document_element())
        return QString();
    if (result)
        return QStringLiteral("No document element found");
    return QString::fromUtf8(result.description()) + QStringLiteral(" at offset %1").arg(qint64(result.offset));
}

bool XMLFile::handOut(const pugi::xml_document &doc, const QString &error, bool missing)
{
    if (!error.isNull()) {
        mError = error;
        // A file that is not there yet is the normal first start, and stays so for a file the installation
        // never writes (the owners apply their defaults): the same line, at the debug level, so that it does
        // not read as a failure in the log of a healthy run.
        if (missing && !mFullPath.isEmpty())
            LogAt(LOG_DEBUG, "Error XMLFile::load error loading XML: %s", qUtf8Printable(mError));
        else
            Log("Error XMLFile::load error loading XML: %s", qUtf8Printable(mError));
        return false;
    }
    mError = QString();
    pugi::xml_node root = doc.document_element();
    // Savers may register more savers while loading: walk by index.
    for (size_t i = 0; i < mSavers.size(); ++i)
        mSavers[i]->loadXML(root);
    for (size_t i = 0; i < mSavers.size(); ++i)
        mSavers[i]->fixRelations();
    return true;
}

bool XMLFile::loadSettings()
{
    if (load())
        return true;
    const QByteArray native = QFile::encodeName(mFullPath);
    struct stat st;
    // A missing file is a first start: the defaults apply and the next save writes them.
    if (mFullPath.isEmpty() || ::lstat(native.constData(), &st) != 0)
        return false;
    const QString name = QFileInfo(mFullPath).fileName();
    QString aside;
    bool moved = false;
    if (!ReadOnlyRun()) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        for (int n = 0; n < 100 && !moved; ++n) {
            aside = mFullPath + QStringLiteral(".unreadable-") + stamp
                  + (n > 0 ? QStringLiteral("-%1").arg(n) : QString());
            if (::renameat2(AT_FDCWD, native.constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                            RENAME_NOREPLACE)
                == 0)
                moved = true;
            else if (errno != EEXIST)
                break;
        }
    }
    QString info;
    if (moved) {
        Log("XMLFile kept the unreadable settings file %s as %s", qUtf8Printable(mFullPath), qUtf8Printable(aside));
        info = QStringLiteral("%1 could not be read (%2). It was kept as %3; the defaults apply until the settings are "
                              "saved again.")
                   .arg(name, mError, aside);
    } else {
        mWriteRefused = true;
        Log("XMLFile the unreadable settings file %s stays as it is and is not written", qUtf8Printable(mFullPath));
        info = QStringLiteral("%1 could not be read (%2). It stays as it is at %3 and changes are not saved.")
                   .arg(name, mError, mFullPath);
    }
    ShowAlert(AlertStyle::Warning, QCoreApplication::translate("XMLFile", "Zelvo - Unreadable Settings File"), info,
              QCoreApplication::translate("General", "OK"));
    return false;
}

void XMLFile::touch()
{
    if (!mSaveDelayTimer) {
        mSaveDelayTimer = new Timer(this);
        mSaveDelayTimer->setSingleShot(true);
        connect(mSaveDelayTimer, &Timer::timeout, this, &XMLFile::save);
        mSaveNowTimer = new Timer(this);
        mSaveNowTimer->setSingleShot(true);
        connect(mSaveNowTimer, &Timer::timeout, this, &XMLFile::save);
    }
    // The cap runs from the first unsaved change (or from a failed write, which leaves the file dirty).
    if (!mTouched || !mSaveNowTimer->isActive())
        mSaveNowTimer->start(DeploymentSettings::toMillis(Deployment().saveCap));
    mTouched = true;
    mSaveDelayTimer->start(DeploymentSettings::toMillis(Deployment().saveDelay));
}

void XMLFile::save()
{
    if (mSaveDelayTimer)
        mSaveDelayTimer->stop();
    if (mSaveNowTimer)
        mSaveNowTimer->stop();
    if (!mTouched)
        return;
    if (ReadOnlyRun() || mWriteRefused) {
        Log("XMLFile::save %s not written", qUtf8Printable(mFullPath));
        return;
    }
    if (helperMgr)
        helperMgr->createFile(mFullPath);
    QString error;
    if (!writeAtomically(mFullPath, xmlData(), &error)) {
        // The changes stay unsaved, so the save at termination (or after the next touch) tries again.
        Log("Error XMLFile::save error writing XML: %s", qUtf8Printable(error));
        return;
    }
    mTouched = false;
    Q_EMIT written();
}

XMLDocument::XMLDocument()
{
    pugi::xml_node decl = mDoc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    mRoot = mDoc.append_child("rootElement");
}

QByteArray XMLDocument::bytes() const
{
    QByteArray out;
    ByteArrayWriter writer(out);
    mDoc.save(writer, "    ", pugi::format_indent, pugi::encoding_utf8);
    return out;
}

QByteArray XMLFile::xmlData()
{
    XMLDocument doc;
    for (size_t i = 0; i < mSavers.size(); ++i)
        mSavers[i]->saveXML(doc.root());
    return doc.bytes();
}

bool XMLFile::writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral(": no path");
        return false;
    }
    // The new file takes the old one's mode and group (the helper has handed it to the shared group).
    std::string problem;
    if (!ReplaceNamedFile(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString(), bytes.constData(),
                          size_t(bytes.size()), 0666 & ~CurrentUmask(), true, &problem)) {
        if (error)
            *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(problem.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Object-array registry.

void XMLFile::registerClass(const QString &className, XMLObjectFactory factory)
{
    ClassRegistry &r = Registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(className, std::move(factory));
}

std::shared_ptr<XMLSaver> XMLFile::createObject(const QString &className)
{
    XMLObjectFactory factory;
    {
        ClassRegistry &r = Registry();
        QMutexLocker lock(&r.mutex);
        auto it = r.factories.constFind(className);
        if (it == r.factories.constEnd())
            return nullptr;
        factory = *it;
    }
    return factory ? factory() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Reading helpers.

pugi::xml_node XMLFile::lastChild(pugi::xml_node from, const char *name)
{
    for (pugi::xml_node n = from.last_child(); n; n = n.previous_sibling())
        // Text nodes have empty names, so the name test comes first.
        if (std::strcmp(n.name(), name) == 0 && n.type() == pugi::node_element)
            return n;
    return pugi::xml_node();
}

const char *XMLFile::singleText(pugi::xml_node element)
{
    if (!element)
        return nullptr;
    const pugi::xml_node first = element.first_child();
    // With embedded text an element's value is its leading text.
    if (!first)
        return element.value();
    if (!*element.value() && !first.next_sibling()
        && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return first.value();
    return nullptr;
}

QByteArray XMLFile::textOf(pugi::xml_node element)
{
    if (!element)
        return QByteArray();
    if (const char *single = singleText(element))
        return QByteArray(single);

    const pugi::xml_node first = element.first_child();
    // Walk the subtree without recursion (documents may be nested arbitrarily deep).
    QByteArray text(element.value());
    pugi::xml_node n = first;
    while (n && n != element) {
        switch (n.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_element: // an element's value is its embedded leading text
            text.append(n.value());
            break;
        default:
            break;
        }
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != element && !n.next_sibling())
            n = n.parent();
        if (n == element)
            break;
        n = n.next_sibling();
    }
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Typed value forms.

void XMLFile::xmlAddString(const QString &value, const char *name, pugi::xml_node to)
{
    AppendText(value.toUtf8(), name, to);
}

QString XMLFile::stringFromXML(pugi::xml_node from, const char *name)
{
    return XMLText(lastChild(from, name)).string();
}

void XMLFile::xmlAddInteger(int64_t value, const char *name, pugi::xml_node to)
{
    AppendText(QByteArray::number(qint64(value)), name, to);
}

int64_t XMLFile::integerFromXML(pugi::xml_node from, const char *name)
{
    const XMLText t(lastChild(from, name));
    return LeadingInteger(t.data(), t.size());
}

void XMLFile::xmlAddLongLong(long long value, const char *name, pugi::xml_node to)
{
    AppendText(QByteArray::number(value), name, to);
}

long long XMLFile::longLongFromXML(pugi::xml_node from, const char *name)
{
    return integerFromXML(from, name);
}

void XMLFile::xmlAddBool(bool value, const char *name, pugi::xml_node to)
{
    AppendText(value ? QByteArray("true") : QByteArray("false"), name, to);
}

bool XMLFile::boolFromXML(pugi::xml_node from, const char *name)
{
    const XMLText t(lastChild(from, name));
    return t.present() && t.equals("true");
}

void XMLFile::xmlAddDouble(double value, const char *name, pugi::xml_node to)
{
    AppendText(FormatFixed6(value), name, to);
}

double XMLFile::doubleFromXML(pugi::xml_node from, const char *name)
{
    pugi::xml_node e = lastChild(from, name);
    return e ? LeadingDouble(QString::fromUtf8(textOf(e))) : 0;
}

void XMLFile::xmlAddFloat(float value, const char *name, pugi::xml_node to)
{
    xmlAddDouble(double(value), name, to);
}

float XMLFile::floatFromXML(pugi::xml_node from, const char *name)
{
    return float(doubleFromXML(from, name));
}

void XMLFile::xmlAddType(uint32_t value, const char *name, pugi::xml_node to)
{
    xmlAddString(StringForType(value), name, to);
}

uint32_t XMLFile::typeFromXML(pugi::xml_node from, const char *name)
{
    pugi::xml_node e = lastChild(from, name);
    return e ? TypeFromString(QString::fromUtf8(textOf(e))) : 0;
}

void XMLFile::xmlAddData(const QByteArray &value, const char *name, pugi::xml_node to)
{
    if (value.isNull())
        return;
    QByteArray text;
    text.reserve(1 + value.size() * 5 + value.size() / 16 + 1);
    text.append('\n');
    static const char hex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < value.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(value[i]);
        text.append(" 0x");
        text.append(hex[b >> 4]);
        text.append(hex[b & 0xF]);
        if ((i + 1) % 16 == 0)
            text.append('\n');
    }
    text.append('\n');
    AppendText(text, name, to);
}

QByteArray XMLFile::dataFromXML(pugi::xml_node from, const char *name)
{
    pugi::xml_node e = lastChild(from, name);
    if (!e)
        return QByteArray();
    const QByteArray text = textOf(e);
    QByteArray out(""); // present but empty is empty data, not null
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p + 1 < end) {
        const char *hit = static_cast<const char *>(memmem(p, size_t(end - p), "0x", 2));
        if (!hit)
            break;
        p = hit + 2;
        unsigned value = 0;
        bool any = false;
        for (; p < end && std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
            const char c = *p;
            const unsigned d = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
            value = ((value << 4) | d) & 0xFF;
            any = true;
        }
        if (any)
            out.append(char(value));
    }
    return out;
}

void XMLFile::xmlAddDate(const QDateTime &value, const char *name, pugi::xml_node to)
{
    if (!value.isValid()) {
        AppendText(QByteArray(), name, to);
        return;
    }
    const QDateTime utc = value.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second());
    AppendText(QByteArray(buf), name, to);
}

QDateTime XMLFile::dateFromXML(pugi::xml_node from, const char *name)
{
    const XMLText t(lastChild(from, name));
    return ParseDate(t.data(), t.size());
}

QDateTime XMLFile::dateFromText(const char *text, size_t size) { return ParseDate(text, size); }

void XMLFile::xmlAddIPAddress(uint32_t value, const char *name, pugi::xml_node to)
{
    xmlAddString(StringFromIPAddress(value), name, to);
}

uint32_t XMLFile::ipAddressFromXML(pugi::xml_node from, const char *name)
{
    pugi::xml_node e = lastChild(from, name);
    return e ? IPAddressFromString(QString::fromUtf8(textOf(e))) : 0;
}

void XMLFile::xmlAddColor(const std::optional<XMLColor> &value, const char *name, pugi::xml_node to)
{
    if (!value)
        return;
    pugi::xml_node e = to.append_child(name);
    xmlAddDouble(value->red, "red", e);
    xmlAddDouble(value->green, "green", e);
    xmlAddDouble(value->blue, "blue", e);
    xmlAddDouble(value->alpha, "alpha", e);
}

std::optional<XMLColor> XMLFile::colorFromXML(pugi::xml_node from, const char *name)
{
    pugi::xml_node e = lastChild(from, name);
    if (!e)
        return std::nullopt;
    XMLColor c;
    c.red = doubleFromXML(e, "red");
    c.green = doubleFromXML(e, "green");
    c.blue = doubleFromXML(e, "blue");
    c.alpha = doubleFromXML(e, "alpha");
    return c;
}

void XMLFile::xmlAddArray(const std::optional<XMLObjectArray> &value, const char *name, pugi::xml_node to)
{
    if (!value)
        return;
    pugi::xml_node e = to.append_child(name);
    for (const std::shared_ptr<XMLSaver> &item : *value) {
        if (!item)
            continue;
        pugi::xml_node object = e.append_child("object");
        xmlAddString(item->xmlClassName(), "class", object);
        item->saveXML(object);
    }
}

std::optional<XMLObjectArray> XMLFile::arrayFromXML(pugi::xml_node from, const char *name)
{
    pugi::xml_node e = lastChild(from, name);
    if (!e || !e.child("object"))
        return std::nullopt;
    XMLObjectArray items;
    for (pugi::xml_node object = e.child("object"); object; object = object.next_sibling("object")) {
        const QString className = stringFromXML(object, "class");
        std::shared_ptr<XMLSaver> item = className.isNull() ? nullptr : createObject(className);
        if (!item) {
            Log("XMLFile can't create object of class %s", qUtf8Printable(className));
            continue;
        }
        item->loadXML(object);
        items.push_back(std::move(item));
    }
    return items;
}

void XMLFile::xmlAddStrings(const std::optional<QStringList> &value, const char *name, pugi::xml_node to)
{
    if (!value)
        return;
    pugi::xml_node e = to.append_child(name);
    for (const QString &s : *value)
        xmlAddString(s, "string", e);
}

QStringList XMLFile::stringsFromXML(pugi::xml_node from, const char *name)
{
    QStringList list;
    pugi::xml_node e = lastChild(from, name);
    for (pugi::xml_node s = e.child("string"); s; s = s.next_sibling("string")) {
        QByteArray text = textOf(s);
        list.append(text.isEmpty() ? QStringLiteral("") : QString::fromUtf8(text));
    }
    return list;
}
