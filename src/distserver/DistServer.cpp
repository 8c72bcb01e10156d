#include "DistServer.h"

#include "Conversions.h"
#include "Hash.h"
#include "JSONNode.h"
#include "MACAddress.h"
#include "SystemConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <time.h>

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

// A MAC address already in the form registryKey gives (upper-case, colons): most registry lines.
bool CanonicalMAC(const QByteArray &word)
{
    if (word.size() != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const char c = word[i];
        if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// A registry holds about 40 bytes an installation; a larger file is refused and the last one read kept.
constexpr qint64 kMaxRegistryBytes = qint64(256) << 20;

// Requests that wait for digests are held up to this many; more are dropped with a line, not held unbounded.
constexpr int kMaxWaiting = 10000;
}

DistServer::DistServer(const DistServerOptions &options, FILE *log) : mOptions(options), mLog(log)
{
    connect(&mDigests, &DigestCache::digestTaken, this, &DistServer::answerWaiting);
}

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
    // Read byte by byte: a registry of a hundred thousand installations is read again on every change.
    QHash<QString, RegistryEntry> registry;
    const auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == ',' || c == '/';
    };
    const char *p = text.constData();
    const char *const end = p + text.size();
    int number = 0;
    while (p < end) {
        ++number;
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        const char *hash = static_cast<const char *>(std::memchr(p, '#', size_t(lineEnd - p)));
        const char *const stop = hash ? hash : lineEnd;
        QString key;
        RegistryEntry entry;
        for (const char *w = p; w < stop;) {
            while (w < stop && separator(*w))
                ++w;
            const char *e = w;
            while (e < stop && !separator(*e))
                ++e;
            if (e == w)
                break;
            const QByteArray word = QByteArray::fromRawData(w, e - w);
            if (key.isNull())
                key = CanonicalMAC(word) ? QString::fromLatin1(word) : registryKey(QString::fromUtf8(word));
            else if (word.compare("approved", Qt::CaseInsensitive) == 0)
                entry.approved = true;
            else if (word.compare("enabled", Qt::CaseInsensitive) == 0)
                entry.enabled = true;
            else if (word.compare("held", Qt::CaseInsensitive) == 0)
                entry.held = true;
            else if (problems)
                problems->append(QStringLiteral("line %1: unknown word \"%2\"").arg(number).arg(QString::fromUtf8(word)));
            w = e;
        }
        if (!key.isNull())
            registry.insert(key, entry);
        p = lineEnd + 1;
    }
    return registry;
}

void DistServer::reloadRegistryIfChanged()
{
    // One stat a request; the file is read again only when its identity differs, or when it was read
    // within the clock tick of its last change (a second change in that tick could leave every time alike).
    const QByteArray path = QFile::encodeName(mOptions.registryFile);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        if (!mRegistryMissingLogged)
            logLine("registry %s is missing: no installation is approved", qUtf8Printable(mOptions.registryFile));
        mRegistryMissingLogged = true;
        mRegistry.clear();
        mRegistryIdentity = FileIdentity();
        return;
    }
    mRegistryMissingLogged = false;
    if (mRegistrySettled && FileIdentity::fromStat(st) == mRegistryIdentity)
        return;
    struct timespec began = {};
    clock_gettime(CLOCK_REALTIME_COARSE, &began);
    QFile file(mOptions.registryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine("cannot read registry %s: %s", qUtf8Printable(mOptions.registryFile),
                qUtf8Printable(file.errorString()));
        return;
    }
    struct stat opened;
    if (::fstat(file.handle(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        logLine("cannot read registry %s: not a regular file", qUtf8Printable(mOptions.registryFile));
        return;
    }
    if (opened.st_size > kMaxRegistryBytes) {
        logLine("cannot read registry %s: larger than %lld bytes", qUtf8Printable(mOptions.registryFile),
                static_cast<long long>(kMaxRegistryBytes));
        return;
    }
    const QByteArray text = file.read(kMaxRegistryBytes);
    QStringList problems;
    mRegistry = parseRegistry(text, &problems);
    mRegistryIdentity = FileIdentity::fromStat(opened);
    mRegistrySettled = mRegistryIdentity.changedNs < int64_t(began.tv_sec) * 1000000000 + began.tv_nsec;
    constexpr int kShownProblems = 20;
    for (int i = 0; i < problems.size() && i < kShownProblems; ++i)
        logLine("registry %s %s", qUtf8Printable(mOptions.registryFile), qUtf8Printable(problems[i]));
    if (problems.size() > kShownProblems)
        logLine("registry %s: %lld more lines with unknown words", qUtf8Printable(mOptions.registryFile),
                static_cast<long long>(problems.size() - kShownProblems));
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
            MediaQuery query;
            query.address = srcAddr;
            query.port = srcPort;
            query.systemType = request->typeForKey(QStringLiteral("systemType"));
            query.language = request->stringForKey(QStringLiteral("languageAbbrev"));
            static const QString members[4] = {QStringLiteral("languagesHash"), QStringLiteral("publicationsHash"),
                                               QStringLiteral("bibleHash"), QStringLiteral("lookupHash")};
            for (int i = 0; i < 4; ++i)
                query.hashes[i] = request->stringForKey(members[i]);
            if (!answerMediaServer(query, false)) {
                if (mWaiting.size() >= kMaxWaiting)
                    logLine("  dropped: %d requests wait for digests already", kMaxWaiting);
                else
                    mWaiting.append(query);
            }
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

bool DistServer::answerMediaServer(const MediaQuery &query, bool acceptRecent)
{
    const QString system = SystemDirNameForType(query.systemType);
    bool current = false;
    QStringList differing;
    if (system == QLatin1String("Unknown System")) {
        differing << QStringLiteral("unknown systemType");
    } else if (!IsPlainName(query.language)) {
        differing << QStringLiteral("unusable languageAbbrev");
    } else {
        const QDir systemDir(QDir(mOptions.libraryDir).filePath(system));
        const QDir databases(systemDir.filePath(query.language + QStringLiteral("/Databases")));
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
        // A database may change while the server runs: each digest is that of the file as it is now.
        QString ours[4];
        bool ready = true;
        for (int i = 0; i < 4; ++i)
            ready = mDigests.lookup(files[i].path, &ours[i], acceptRecent) && ready;
        if (!ready)
            return false;
        for (int i = 0; i < 4; ++i) {
            if (ours[i].isEmpty())
                differing << QString::fromLatin1(files[i].member) + QStringLiteral(" (missing in the library)");
            else if (!SameDigest(query.hashes[i], ours[i]))
                differing << QString::fromLatin1(files[i].member);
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
    reply(query.address, query.port, *answer, what.constData());
    return true;
}

void DistServer::answerWaiting(const QString &path, const QString &digest)
{
    logLine("digest of %s taken: %s", qUtf8Printable(path), digest.isEmpty() ? "none" : qUtf8Printable(digest));
    // Those that still wait for another digest wait on.
    const QList<MediaQuery> waiting = std::exchange(mWaiting, {});
    for (const MediaQuery &query : waiting)
        if (!answerMediaServer(query, true))
            mWaiting.append(query);
}
