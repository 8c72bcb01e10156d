#include "DistServer.h"

#include "Conversions.h"
#include "Hash.h"
#include "JSONNode.h"
#include "MACAddress.h"
#include "SystemConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdarg>

namespace {
QString AddressText(uint32_t address, uint16_t port)
{
    return StringFromIPAddress(address) + QLatin1Char(':') + QString::number(port);
}

// The compact text of a request on one line: control bytes are shown as \xNN.
QByteArray OneLine(const JSONNode &node)
{
    QByteArray packed;
    node.packCompact(packed);
    QByteArray line;
    line.reserve(packed.size());
    for (char c : packed) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            line += QByteArray("\\x") + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            line += c;
    }
    return line;
}

// A language abbreviation names one directory below the system directory, nothing else.
bool IsPlainName(const QString &name)
{
    return IsSinglePathComponent(name) && name.size() <= 64 && !name.contains(QLatin1Char('\\'));
}

bool SameDigest(const QString &sent, const QString &ours)
{
    return !sent.isEmpty() && sent.compare(ours, Qt::CaseInsensitive) == 0;
}
}

DistServer::DistServer(const DistServerOptions &options, FILE *log) : mOptions(options), mLog(log) {}

DistServer::~DistServer() = default;

void DistServer::logLine(const char *fmt, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    std::fprintf(mLog, "%s zelvo-distserver: %s\n", stamp.constData(), buffer);
    std::fflush(mLog);
}

bool DistServer::start()
{
    mEndpoint = UDPEndpoint::createWithHandler(this, mOptions.port, mOptions.bindAddress);
    if (!mEndpoint || !mEndpoint->socketRef()) {
        logLine("cannot bind UDP port %u on %s", unsigned(mOptions.port),
                qUtf8Printable(StringFromIPAddress(mOptions.bindAddress)));
        mEndpoint.reset();
        return false;
    }
    if (!mOptions.approveAll)
        reloadRegistryIfChanged();
    logLine("listening on %s, library %s, media server \"%s\" at %s, %s",
            qUtf8Printable(AddressText(mOptions.bindAddress, mEndpoint->localPort())),
            qUtf8Printable(mOptions.libraryDir), qUtf8Printable(mOptions.mediaName),
            qUtf8Printable(mOptions.mediaURL),
            mOptions.approveAll ? "approving every installation"
                                : qUtf8Printable(QStringLiteral("registry %1").arg(mOptions.registryFile)));
    return true;
}

uint16_t DistServer::port() const { return mEndpoint ? mEndpoint->localPort() : 0; }

QString DistServer::registryKey(const QString &uuid)
{
    const QByteArray mac = MACAddress::addressFromString(uuid);
    if (mac.size() == 6)
        return MACAddress::stringFromAddress(mac);
    return uuid.trimmed().toUpper();
}

QHash<QString, RegistryEntry> DistServer::parseRegistry(const QByteArray &text, QStringList *problems)
{
    QHash<QString, RegistryEntry> registry;
    static const QRegularExpression separators(QStringLiteral("[\\s,/]+"));
    int number = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++number;
        QString line = QString::fromUtf8(raw);
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList words = line.split(separators, Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        RegistryEntry entry;
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString w = words[i].toLower();
            if (w == QLatin1String("approved"))
                entry.approved = true;
            else if (w == QLatin1String("enabled"))
                entry.enabled = true;
            else if (w == QLatin1String("held"))
                entry.held = true;
            else if (problems)
                problems->append(QStringLiteral("line %1: unknown word \"%2\"").arg(number).arg(words[i]));
        }
        registry.insert(registryKey(words[0]), entry);
    }
    return registry;
}

void DistServer::reloadRegistryIfChanged()
{
    const QFileInfo info(mOptions.registryFile);
    if (!info.exists()) {
        if (!mRegistryMissingLogged)
            logLine("registry %s is missing: no installation is approved", qUtf8Printable(mOptions.registryFile));
        mRegistryMissingLogged = true;
        mRegistry.clear();
        mRegistrySize = -1;
        return;
    }
    mRegistryMissingLogged = false;
    if (info.lastModified() == mRegistryTime && info.size() == mRegistrySize)
        return;
    QFile file(mOptions.registryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine("cannot read registry %s: %s", qUtf8Printable(mOptions.registryFile),
                qUtf8Printable(file.errorString()));
        return;
    }
    QStringList problems;
    mRegistry = parseRegistry(file.read(1 << 20), &problems);
    mRegistryTime = info.lastModified();
    mRegistrySize = info.size();
    for (const QString &p : problems)
        logLine("registry %s %s", qUtf8Printable(mOptions.registryFile), qUtf8Printable(p));
    logLine("registry %s: %lld installations", qUtf8Printable(mOptions.registryFile),
            static_cast<long long>(mRegistry.size()));
}

RegistryEntry DistServer::entryFor(const QString &uuid)
{
    if (mOptions.approveAll)
        return RegistryEntry{true, true, false};
    reloadRegistryIfChanged();
    if (uuid.isEmpty())
        return RegistryEntry{};
    return mRegistry.value(registryKey(uuid));
}

void DistServer::reply(uint32_t address, uint16_t port, const JSONNode &message, const char *what)
{
    QByteArray packed;
    message.pack(packed);
    mEndpoint->sendToIPAddr(address, port, packed);
    logLine("  -> %s to %s: %s", what, qUtf8Printable(AddressText(address, port)), OneLine(message).constData());
}

void DistServer::handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                                const QByteArray &data)
{
    (void)destAddr;
    (void)destPort;
    const QString from = AddressText(srcAddr, srcPort);
    std::unique_ptr<JSONNode> request = JSONNode::createRootWithData(data);
    if (!request) {
        logLine("ignored %lld bytes from %s: no JSON object", static_cast<long long>(data.size()),
                qUtf8Printable(from));
        return;
    }
    const QString type = request->stringForKey(QStringLiteral("msgType"));
    const QString uuid = request->stringForKey(QStringLiteral("uuid"));
    logLine("%s from %s: %s", type.isNull() ? "(no msgType)" : qUtf8Printable(type), qUtf8Printable(from),
            OneLine(*request).constData());

    if (type == QLatin1String("checkIn")) {
        const RegistryEntry entry = entryFor(uuid);
        auto answer = JSONNode::createRoot();
        answer->addString(QStringLiteral("approval"), QStringLiteral("msgType"));
        answer->addBoolean(entry.approved, QStringLiteral("approved"));
        answer->addBoolean(entry.enabled, QStringLiteral("enabled"));
        reply(srcAddr, srcPort, *answer, "approval");
    } else if (type == QLatin1String("mediaServer?")) {
        const RegistryEntry entry = entryFor(uuid);
        if (entry.held) {
            auto answer = JSONNode::createRoot();
            answer->addString(QStringLiteral("onHold"), QStringLiteral("msgType"));
            reply(srcAddr, srcPort, *answer, "onHold");
        } else if (!entry.approved || !entry.enabled) {
            auto answer = JSONNode::createRoot();
            answer->addString(QStringLiteral("approval"), QStringLiteral("msgType"));
            answer->addBoolean(entry.approved, QStringLiteral("approved"));
            answer->addBoolean(entry.enabled, QStringLiteral("enabled"));
            reply(srcAddr, srcPort, *answer, "approval (not approved and enabled)");
        } else {
            answerMediaServer(*request, srcAddr, srcPort);
        }
    } else if (type == QLatin1String("setUpToDate")) {
        logLine("  %s reports its library %s", qUtf8Printable(uuid),
                request->booleanForKey(QStringLiteral("flag")) ? "up to date" : "NOT up to date");
    } else if (type == QLatin1String("checkOut") || type == QLatin1String("authorizationRequest")) {
        // Noted in the log line above; nothing to answer.
    } else {
        logLine("  ignored: unknown msgType");
    }
}

void DistServer::answerMediaServer(const JSONNode &request, uint32_t address, uint16_t port)
{
    const uint32_t systemType = request.typeForKey(QStringLiteral("systemType"));
    const QString system = SystemDirNameForType(systemType);
    const QString language = request.stringForKey(QStringLiteral("languageAbbrev"));
    bool current = false;
    QStringList differing;
    if (system == QLatin1String("Unknown System")) {
        differing << QStringLiteral("unknown systemType");
    } else if (!IsPlainName(language)) {
        differing << QStringLiteral("unusable languageAbbrev");
    } else {
        const QDir systemDir(QDir(mOptions.libraryDir).filePath(system));
        const QDir databases(systemDir.filePath(language + QStringLiteral("/Databases")));
        const struct
        {
            const char *member;
            QString path;
        } files[] = {
            {"languagesHash", systemDir.filePath(QStringLiteral("Languages.xml"))},
            {"publicationsHash", databases.filePath(QStringLiteral("Publications.xml"))},
            {"bibleHash", databases.filePath(QStringLiteral("Bible.xml"))},
            {"lookupHash", databases.filePath(QStringLiteral("Lookup.xml"))},
        };
        // Digested on every request: a database may change while the server runs.
        for (const auto &f : files) {
            const QString ours = Hash::hashSHA256ForFile(f.path);
            if (ours.isEmpty())
                differing << QString::fromLatin1(f.member) + QStringLiteral(" (missing in the library)");
            else if (!SameDigest(request.stringForKey(QString::fromLatin1(f.member)), ours))
                differing << QString::fromLatin1(f.member);
        }
        current = differing.isEmpty();
    }
    auto answer = JSONNode::createRoot();
    answer->addString(QStringLiteral("mediaServer"), QStringLiteral("msgType"));
    answer->addString(mOptions.mediaName, QStringLiteral("name"));
    answer->addString(mOptions.mediaURL, QStringLiteral("url"));
    answer->addBoolean(current, QStringLiteral("dbStatus"));
    const QByteArray what = current ? QByteArray("mediaServer (databases current)")
                                    : "mediaServer (databases differ: " + differing.join(QStringLiteral(", ")).toUtf8() + ")";
    reply(address, port, *answer, what.constData());
}
