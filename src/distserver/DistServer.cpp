#include "DistServer.h"

#include "Clock.h"
#include "Conversions.h"
#include "DistMetrics.h"
#include "MetricsFile.h"
#include "Hash.h"
#include "Log.h"
#include "JSONNode.h"
#include "MACAddress.h"
#include "SystemType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <QTimer>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <time.h>

namespace {
QString AddressText(uint32_t address, uint16_t port)
{
    return StringFromIPAddress(address) + QLatin1Char(':') + QString::number(port);
}

// The compact text of a request on one line, escaped as every received text in the log is.
QByteArray OneLine(const JSONNode &node)
{
    QByteArray packed;
    node.packCompact(packed);
    const QString text = QString::fromUtf8(packed);
    return PrintableForLog(text, int(text.size())).toUtf8();
}

// A text from a datagram as the log shows it.
QString Printable(const QString &text) { return PrintableForLog(text); }

QByteArray SourceText(uint64_t key)
{
    // A tally key is an IPv4 address in host byte order, except kOthers, under which the tally
    // sums sources it does not list singly.
    return key == RepeatTally::kOthers ? QByteArray("further addresses") : StringFromIPAddress(uint32_t(key)).toUtf8();
}

// A language abbreviation names one directory below the system directory, nothing else.
bool IsPlainName(const QString &name)
{
    // The name comes from a datagram and answerMediaServer joins it into a path, so it must not be
    // able to lead to another directory. The length limit also bounds that path.
    return IsSinglePathComponent(name) && name.size() <= 64 && !name.contains(QLatin1Char('\\'));
}

bool SameDigest(const QString &sent, const QString &ours)
{
    // An empty digest matches nothing, not even another empty one: an installation that sends no
    // hash is told its database differs.
    return !sent.isEmpty() && sent.compare(ours, Qt::CaseInsensitive) == 0;
}

// A MAC address already in the form registryKey gives (upper-case, colons): most registry lines.
bool CanonicalMAC(const QByteArray &word)
{
    if (word.size() != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const char c = word[i];
        // Indexes 2, 5, 8, 11 and 14 must be colons and the others upper-case hex digits.
        // "AA:BB:CC:00:11:22" passes; the same address in lower case does not and takes the slower
        // way through registryKey.
        if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// A registry holds about 40 bytes an installation; a larger file is refused and the last one read kept.
constexpr qint64 kMaxRegistryBytes = qint64(256) << 20;

// Requests that wait for digests are held up to this many; more are dropped with a line, not held unbounded.
constexpr int kMaxWaiting = 10000;

// Buckets of this many addresses at most: beyond, idle ones are forgotten (at most once a second), and
// while none is idle new addresses share one bucket.
constexpr int kMaxSources = 65536;
// Buckets of this many address+port sources at most: beyond, idle ones are forgotten, and while none is
// idle a new source is held to its address's bucket alone (a flood of ports can fill the table; sharing
// one bucket then would cut off every new installation).
constexpr int kMaxPortSources = 262144;
constexpr qint64 kPurgeIntervalMs = 1000;
// Byte budgets of this many addresses at most; beyond, all are forgotten at once. A forgotten budget only
// holds back: the next reply may then be as large as its own request.
constexpr int kMaxBudgets = 65536;
// Budgets stop growing here: no installation banks more, and no sum overflows.
constexpr qint64 kMaxBudget = qint64(1) << 30;
// Check-ins remembered: a mediaServer? follows its check-in within seconds.
constexpr int kMaxCheckedIn = 65536;
constexpr qint64 kCheckedInGenerationMs = 3600 * 1000;
// Lines of one report of drops; the rest are summed in one more.
constexpr int kDropLinesPerReport = 20;
}

DistServer::DistServer(const DistServerOptions &options)
    : mOptions(options), mDropReport(new Timer(this)), mMetrics(std::make_unique<DistMetrics>()),
      mStartSeconds(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0)
{
    connect(&mDigests, &DigestCache::digestTaken, this, &DistServer::answerWaiting);
    mLibraryPrefix = QDir(mOptions.libraryDir).path();
    mDigests.setRoot(mLibraryPrefix);
    if (!mLibraryPrefix.endsWith(QLatin1Char('/')))
        mLibraryPrefix += QLatin1Char('/');
    mDropReport->setSingleShot(true);
    connect(mDropReport, &Timer::timeout, this, &DistServer::reportDrops);
}

DistServer::~DistServer()
{
    // The notifier watches the descriptor and has no parent to delete it, so it goes first, while
    // the descriptor is still open.
    delete mReadNotifier;
    if (mSocket >= 0)
        ::close(mSocket);
}

void DistServer::logLine(const char *fmt, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    LogLine(buffer);
}

bool DistServer::start()
{
    // A socket of its own rather than a QUdpSocket: under a flood the datagrams are read in batches, one
    // system call for many, where Qt takes two for each and the kernel drops what does not fit.
    mSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(mOptions.port);
    address.sin_addr.s_addr = htonl(mOptions.bindAddress);
    socklen_t length = sizeof address;
    // getsockname reads back the port actually bound, which differs from the option when that is 0
    // and the kernel picks one. port() and the log line below use it.
    if (mSocket < 0 || ::bind(mSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(mSocket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        logLine("cannot bind UDP port %u on %s: %s", unsigned(mOptions.port),
                qUtf8Printable(StringFromIPAddress(mOptions.bindAddress)), std::strerror(errno));
        if (mSocket >= 0)
            ::close(mSocket);
        // The destructor closes mSocket when it is not negative; without this reset it would close
        // the same number twice.
        mSocket = -1;
        return false;
    }
    mPort = ntohs(address.sin_port);
    // Room for bursts; the kernel holds it to net.core.rmem_max.
    const int receiveBuffer = 4 << 20;
    ::setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    mReadNotifier = new QSocketNotifier(mSocket, QSocketNotifier::Read);
    connect(mReadNotifier, &QSocketNotifier::activated, this, &DistServer::readDatagrams);
    // With approveAll the registry is never read and mRegistry stays empty. Otherwise it is loaded
    // before the first metrics are written, so that they count its entries.
    if (!mOptions.approveAll)
        reloadRegistryIfChanged();
    // The collector finds the server's series, at zero, from its start on.
    writeMetrics();
    logLine("listening on %s, library %s, media server \"%s\" at %s, %s",
            qUtf8Printable(AddressText(mOptions.bindAddress, mPort)),
            qUtf8Printable(mOptions.libraryDir), qUtf8Printable(mOptions.mediaName),
            qUtf8Printable(mOptions.mediaURL),
            mOptions.approveAll ? "approving every installation"
                                : qUtf8Printable(QStringLiteral("registry %1").arg(mOptions.registryFile)));
    return true;
}

uint16_t DistServer::port() const { return mPort; }

void DistServer::readDatagrams()
{
    constexpr int kBatch = 64;
    // Then other events have their turn; the notifier fires again while datagrams wait.
    constexpr int kBatchesPerTurn = 16;
    mReadBuffer.resize(size_t(kBatch) * kMaxDatagram);
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in sources[kBatch];
    for (int turn = 0; turn < kBatchesPerTurn; ++turn) {
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = {mReadBuffer.data() + size_t(i) * kMaxDatagram, size_t(kMaxDatagram)};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(mSocket, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                logLine("cannot read from the UDP socket: %s", std::strerror(errno));
            return;
        }
        mDigests.beginBatch();
        for (int i = 0; i < n; ++i) {
            const uint32_t from = ntohl(sources[i].sin_addr.s_addr);
            const uint16_t fromPort = ntohs(sources[i].sin_port);
            // Before anything is copied or read: a flood costs a lookup a datagram and a line a minute.
            if (!admit(from, fromPort, ClockNowMs()))
                continue;
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) {
                logLine("ignored a datagram of more than %d bytes from %s", kMaxDatagram,
                        qUtf8Printable(AddressText(from, fromPort)));
                continue;
            }
            handleRequest(from, fromPort,
                          QByteArray(static_cast<const char *>(vectors[i].iov_base), qsizetype(messages[i].msg_len)));
        }
        mDigests.endBatch();
        if (n < kBatch)
            return;
    }
}

// Both sides of a lookup go through this form: the first word of a registry line and the uuid of a
// request. Text that does not give a six-byte address is compared as trimmed upper case, so such
// names match regardless of case. Changing one side alone would make installations look unlisted.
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
                problems->append(QStringLiteral("line %1: unknown word \"%2\"").arg(number).arg(PrintableForLog(QString::fromUtf8(word))));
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
        mRegistryIdentity = FileStamp();
        return;
    }
    mRegistryMissingLogged = false;
    if (mRegistrySettled && FileStamp::of(st) == mRegistryIdentity)
        return;
    const int64_t began = FileStamp::coarseNowNs();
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
    QByteArray text;
    QString why;
    if (!ReadRegistryFile(file.handle(), qint64(opened.st_size), kMaxRegistryBytes, &text, &why)) {
        logLine("cannot read registry %s: %s", qUtf8Printable(mOptions.registryFile), qUtf8Printable(why));
        return;
    }
    QStringList problems;
    mRegistry = parseRegistry(text, &problems);
    mRegistryIdentity = FileStamp::of(opened);
    mRegistrySettled = mRegistryIdentity.ctimeNs < began;
    constexpr int kShownProblems = 20;
    for (int i = 0; i < problems.size() && i < kShownProblems; ++i)
        logLine("registry %s %s", qUtf8Printable(mOptions.registryFile), qUtf8Printable(problems[i]));
    if (problems.size() > kShownProblems)
        logLine("registry %s: %lld more lines with unknown words", qUtf8Printable(mOptions.registryFile),
                static_cast<long long>(problems.size() - kShownProblems));
    logLine("registry %s: %lld installations", qUtf8Printable(mOptions.registryFile),
            static_cast<long long>(mRegistry.size()));
}

bool DistServer::ReadRegistryFile(int fd, qint64 size, qint64 maxBytes, QByteArray *text, QString *why)
{
    const auto tooLarge = [&] {
        *why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    };
    if (size > maxBytes)
        return tooLarge();
    // The buffer is sized to the file, not to the bound (a bound of 256 MiB would cost that much memory
    // for a registry of a few lines); a file that grew since fstat is read on in steps, still bounded.
    text->resize(qsizetype(size));
    qint64 done = 0;
    for (;;) {
        if (done == text->size()) {
            if (done >= maxBytes + 1)
                return tooLarge();
            text->resize(qsizetype(std::min<qint64>(maxBytes + 1, done + 65536)));
        }
        const ssize_t n = ::read(fd, text->data() + done, size_t(text->size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxBytes)
        return tooLarge();
    text->resize(qsizetype(done));
    return true;
}

RegistryEntry DistServer::entryFor(const QString &uuid)
{
    if (mOptions.approveAll)
        return RegistryEntry{true, true, false};
    // This comes before the uuid is looked at, so a request without one also picks up a changed
    // registry. An empty or unlisted uuid gets a default entry.
    reloadRegistryIfChanged();
    if (uuid.isEmpty())
        return RegistryEntry{};
    return mRegistry.value(registryKey(uuid));
}

namespace {
// Refills a bucket for the time since it was last taken from, never past its burst, and takes a token.
bool Take(DistBucket &b, qint64 nowMs, double capacity, double perMs)
{
    if (nowMs > b.lastMs) {
        b.tokens = std::min(capacity, b.tokens + double(nowMs - b.lastMs) * perMs);
        b.lastMs = nowMs;
    }
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

// Forgets the buckets that have refilled to their burst: they hold nothing a new one would not.
template <typename Table>
void PurgeIdle(Table &table, qint64 nowMs, double capacity, double perMs)
{
    for (auto i = table.begin(); i != table.end();)
        i = i->tokens + double(nowMs - i->lastMs) * perMs >= capacity ? table.erase(i) : std::next(i);
}
}

bool DistServer::admit(uint32_t address, uint16_t port, qint64 nowMs)
{
    if (mOptions.trusted.contains(address))
        return true;
    // The source's own bucket first: a flood from one port of a shared address takes nothing from the
    // address's bucket that its neighbours behind the same NAT draw on.
    if (mOptions.sourceRate != 0) {
        const double capacity = double(DistServerOptions::SourceBurst(mOptions.sourceRate));
        const double perMs = double(mOptions.sourceRate) / 60000.0;
        const uint64_t key = (uint64_t(address) << 16) | port;
        auto it = mSources.find(key);
        if (it == mSources.end()) {
            if (mSources.size() >= kMaxPortSources && nowMs - mLastPurgeMs >= kPurgeIntervalMs) {
                mLastPurgeMs = nowMs;
                PurgeIdle(mSources, nowMs, capacity, perMs);
            }
            if (mSources.size() < kMaxPortSources)
                it = mSources.insert(key, SourceBucket{capacity, nowMs});
        }
        if (it != mSources.end() && !Take(*it, nowMs, capacity, perMs)) {
            noteDrop(Refusal::SourceRate, address);
            return false;
        }
    }
    if (mOptions.addressRate != 0) {
        const double capacity = double(DistServerOptions::AddressBurst(mOptions.addressRate));
        const double perMs = double(mOptions.addressRate) / 60000.0;
        auto it = mAddresses.find(address);
        if (it == mAddresses.end()) {
            if (mAddresses.size() >= kMaxSources && nowMs - mLastAddressPurgeMs >= kPurgeIntervalMs) {
                mLastAddressPurgeMs = nowMs;
                PurgeIdle(mAddresses, nowMs, capacity, perMs);
            }
            const uint32_t key = mAddresses.size() >= kMaxSources ? 0 : address;
            it = mAddresses.find(key);
            if (it == mAddresses.end())
                it = mAddresses.insert(key, SourceBucket{capacity, nowMs});
        }
        if (!Take(*it, nowMs, capacity, perMs)) {
            noteDrop(Refusal::AddressRate, address);
            return false;
        }
    }
    return true;
}

namespace {
struct RefusalText
{
    const char *first;  // the first of a minute, with the address
    const char *repeat; // the count of a minute, with the count and the address
};
constexpr RefusalText kRefusalTexts[4] = {
    {"dropping datagrams from %s: more than %u a minute from one port",
     "dropped %llu datagrams from %s in the last minute: more than %u a minute from one port"},
    {"dropping datagrams from %s: more than %u a minute from the address",
     "dropped %llu datagrams from %s in the last minute: more than %u a minute from the address"},
    {"not answering %s: the reply would be larger than the request, and it has not checked in",
     "withheld %llu replies to %s in the last minute: larger than the requests, and it has not checked in"},
    {"not answering %s: it would be sent more bytes than it has sent",
     "withheld %llu replies to %s in the last minute: it would be sent more bytes than it has sent"},
};
}

void DistServer::noteDrop(Refusal kind, uint32_t address)
{
    const int k = int(kind);
    const unsigned rate = kind == Refusal::AddressRate ? mOptions.addressRate : mOptions.sourceRate;
    if (kind == Refusal::SourceRate || kind == Refusal::AddressRate)
        mDropped.fetch_add(1, std::memory_order_relaxed);
    else
        mWithheld.fetch_add(1, std::memory_order_relaxed);
    uint64_t count = 0;
    if (mTallies[k].note(address, ClockNowMs(), &count)) {
        const QByteArray source = SourceText(address);
        if (count == 1)
            logLine(kRefusalTexts[k].first, source.constData(), rate);
        else
            logLine(kRefusalTexts[k].repeat, static_cast<unsigned long long>(count), source.constData(), rate);
    }
    armDropReport();
}

void DistServer::reportDrops()
{
    const qint64 now = ClockNowMs();
    for (int k = 0; k < 4; ++k) {
        const unsigned rate = k == int(Refusal::AddressRate) ? mOptions.addressRate : mOptions.sourceRate;
        const char *format = kRefusalTexts[k].repeat;
        const auto due = mTallies[k].takeDue(now);
        uint64_t restSources = 0, restCount = 0;
        for (size_t i = 0; i < due.size(); ++i) {
            if (i >= size_t(kDropLinesPerReport)) {
                ++restSources;
                restCount += due[i].second;
                continue;
            }
            logLine(format, static_cast<unsigned long long>(due[i].second), SourceText(due[i].first).constData(), rate);
        }
        if (restSources > 0)
            logLine(format, static_cast<unsigned long long>(restCount),
                    QStringLiteral("%1 more addresses").arg(restSources).toUtf8().constData(), rate);
    }
    armDropReport();
}

void DistServer::armDropReport()
{
    if (mDropReport->isActive())
        return;
    qint64 next = -1;
    for (const RepeatTally &tally : mTallies) {
        const qint64 due = tally.nextDueMs();
        if (due >= 0 && (next < 0 || due < next))
            next = due;
    }
    if (next >= 0)
        mDropReport->start(int(std::clamp<qint64>(next - ClockNowMs(), 1, 3600 * 1000)));
}

bool DistServer::checkedIn(uint32_t address) const
{
    return mCheckedIn.contains(address) || mCheckedInBefore.contains(address);
}

// Two sets take turns: when the current one is full or an hour old it becomes the older one, and
// the previous older one is dropped. An address that checks in at minute 59 is thus still known
// after the change at minute 60. Memory stays bounded at two sets, with no time stored for each
// address.
void DistServer::noteCheckIn(uint32_t address, qint64 nowMs)
{
    if (mCheckedIn.size() >= kMaxCheckedIn || nowMs - mCheckedInSinceMs >= kCheckedInGenerationMs) {
        mCheckedInBefore = std::exchange(mCheckedIn, {});
        mCheckedInSinceMs = nowMs;
    }
    mCheckedIn.insert(address);
}

void DistServer::writeMetrics()
{
    // Cleared first, so that the next reply can schedule another write.
    mMetricsDue = false;
    if (!mOptions.metricsFile.isEmpty())
        WriteMetricsFile(mOptions.metricsFile, mMetrics->text(mRegistry, mOptions.approveAll, mStartSeconds,
                                                             droppedDatagrams(), withheldReplies()));
}

bool DistServer::sendReply(uint32_t address, uint16_t port, const JSONNode &message, qsizetype requestSize)
{
    QByteArray packed;
    message.pack(packed);
    if (!mOptions.trusted.contains(address)) {
        // A forged source address must not make the server an amplifier towards it: before a check-in no
        // reply is larger than its request, and no address is ever sent more bytes than it has sent.
        if (packed.size() > requestSize && !checkedIn(address)) {
            noteDrop(Refusal::NotCheckedIn, address);
            return false;
        }
        auto budget = mBudgets.find(address);
        if (budget == mBudgets.end() || *budget < packed.size()) {
            noteDrop(Refusal::ByteBudget, address);
            return false;
        }
        *budget -= packed.size();
    }
    if (mOptions.replySink) {
        mOptions.replySink(address, port, packed);
        mMetrics->answered(message.stringForKey(QStringLiteral("msgType")));
        return true;
    }
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    // A full send buffer loses the reply as UDP may; the installation asks again.
    ::sendto(mSocket, packed.constData(), size_t(packed.size()), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), sizeof to);
    mMetrics->answered(message.stringForKey(QStringLiteral("msgType")));
    // At most one write a second, however busy the server is.
    if (!mOptions.metricsFile.isEmpty() && !mMetricsDue) {
        mMetricsDue = true;
        QTimer::singleShot(1000, this, &DistServer::writeMetrics);
    }
    return true;
}

// Callers pass the uuid through Printable first, since it comes from a datagram and goes into the
// log as it is.
void DistServer::logAnswered(const char *type, uint32_t address, uint16_t port, const QString &uuid, const char *what)
{
    logLine("%s from %s%s: %s", type, qUtf8Printable(AddressText(address, port)),
            uuid.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" (") + uuid + QLatin1Char(')')), what);
}

void DistServer::reply(uint32_t address, uint16_t port, const JSONNode &message, const char *type, const QString &uuid,
                       qsizetype requestSize, const char *what)
{
    // A withheld reply is not logged as an answer; sendReply has already counted and tallied it.
    if (!sendReply(address, port, message, requestSize))
        return;
    if (mOptions.debug)
        logLine("  -> %s to %s: %s", what, qUtf8Printable(AddressText(address, port)), OneLine(message).constData());
    logAnswered(type, address, port, uuid, what);
}

void DistServer::handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                                const QByteArray &data)
{
    (void)destAddr;
    (void)destPort;
    if (!admit(srcAddr, srcPort, ClockNowMs()))
        return;
    handleRequest(srcAddr, srcPort, data);
}

void DistServer::noteReceived(uint32_t address, qsizetype bytes)
{
    if (mOptions.trusted.contains(address))
        return;
    auto it = mBudgets.find(address);
    if (it == mBudgets.end()) {
        if (mBudgets.size() >= kMaxBudgets)
            mBudgets.clear();
        it = mBudgets.insert(address, 0);
    }
    *it = std::min(kMaxBudget, *it + qint64(bytes));
}

void DistServer::handleRequest(uint32_t srcAddr, uint16_t srcPort, const QByteArray &data)
{
    const qint64 now = ClockNowMs();
    noteReceived(srcAddr, data.size());
    const QString from = AddressText(srcAddr, srcPort);
    std::unique_ptr<JSONNode> request = JSONNode::createRootWithData(data);
    if (!request) {
        logLine("ignored %lld bytes from %s: no JSON object", static_cast<long long>(data.size()),
                qUtf8Printable(from));
        return;
    }
    const QString type = request->stringForKey(QStringLiteral("msgType"));
    const QString uuid = request->stringForKey(QStringLiteral("uuid"));
    const QString shownUuid = Printable(uuid);
    if (mOptions.debug)
        logLine("%s from %s: %s", type.isNull() ? "(no msgType)" : qUtf8Printable(Printable(type)), qUtf8Printable(from),
                OneLine(*request).constData());

    const auto approval = [](const RegistryEntry &entry) {
        auto answer = JSONNode::createRoot();
        answer->addString(QStringLiteral("approval"), QStringLiteral("msgType"));
        answer->addBoolean(entry.approved, QStringLiteral("approved"));
        answer->addBoolean(entry.enabled, QStringLiteral("enabled"));
        return answer;
    };
    const auto approvalText = [](const RegistryEntry &entry, const char *prefix) {
        return QByteArray(prefix) + (entry.approved ? "approved" : "not approved") + ", "
            + (entry.enabled ? "enabled" : "not enabled") + ")";
    };
    if (type == QLatin1String("checkIn")) {
        mMetrics->checkedIn(uuid);
        const RegistryEntry entry = entryFor(uuid);
        if (sendReply(srcAddr, srcPort, *approval(entry), data.size())) {
            noteCheckIn(srcAddr, now);
            if (mOptions.debug)
                logLine("  -> approval to %s: %s", qUtf8Printable(from), OneLine(*approval(entry)).constData());
            logAnswered("checkIn", srcAddr, srcPort, shownUuid, approvalText(entry, "approval (").constData());
        }
    } else if (type == QLatin1String("mediaServer?")) {
        const RegistryEntry entry = entryFor(uuid);
        if (entry.held) {
            mMetrics->answeredOnHold(uuid);
            auto answer = JSONNode::createRoot();
            answer->addString(QStringLiteral("onHold"), QStringLiteral("msgType"));
            reply(srcAddr, srcPort, *answer, "mediaServer?", shownUuid, data.size(), "onHold");
        } else if (!entry.approved || !entry.enabled) {
            reply(srcAddr, srcPort, *approval(entry), "mediaServer?", shownUuid, data.size(),
                  approvalText(entry, "approval (not served: ").constData());
        } else {
            MediaQuery query;
            query.address = srcAddr;
            query.port = srcPort;
            query.uuid = shownUuid;
            query.requestSize = data.size();
            query.systemType = request->typeForKey(QStringLiteral("systemType"));
            query.language = request->stringForKey(QStringLiteral("languageAbbrev"));
            static const QString members[4] = {QStringLiteral("languagesHash"), QStringLiteral("publicationsHash"),
                                               QStringLiteral("bibleHash"), QStringLiteral("lookupHash")};
            for (int i = 0; i < 4; ++i)
                query.hashes[i] = request->stringForKey(members[i]);
            if (!answerMediaServer(query, false)) {
                if (mWaiting.size() >= kMaxWaiting)
                    logLine("mediaServer? from %s dropped: %d requests wait for digests already", qUtf8Printable(from),
                            kMaxWaiting);
                else
                    mWaiting.append(query);
            }
        }
    } else if (type == QLatin1String("setUpToDate")) {
        mMetrics->reportedUpToDate(uuid, request->booleanForKey(QStringLiteral("flag")));
        logLine("setUpToDate from %s: %s reports its library %s", qUtf8Printable(from), qUtf8Printable(shownUuid),
                request->booleanForKey(QStringLiteral("flag")) ? "up to date" : "NOT up to date");
    } else if (type == QLatin1String("checkOut") || type == QLatin1String("authorizationRequest")) {
        logLine("%s from %s%s", qUtf8Printable(Printable(type)), qUtf8Printable(from),
                shownUuid.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" (") + shownUuid + QLatin1Char(')')));
    } else {
        logLine("%s from %s: ignored, unknown msgType", type.isNull() ? "(no msgType)" : qUtf8Printable(Printable(type)),
                qUtf8Printable(from));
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
        // The names are made by hand: this runs for every request.
        const QString systemDir = mLibraryPrefix + system + QLatin1Char('/');
        const QString databases = systemDir + query.language + QLatin1String("/Databases/");
        const struct
        {
            const char *member;
            QString path;
        } files[] = {
            {"languagesHash", systemDir + QLatin1String("Languages.xml")},
            {"publicationsHash", databases + QLatin1String("Publications.xml")},
            {"bibleHash", databases + QLatin1String("Bible.xml")},
            {"lookupHash", databases + QLatin1String("Lookup.xml")},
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
    reply(query.address, query.port, *answer, "mediaServer?", query.uuid, query.requestSize, what.constData());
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
