/*
 * Works out one 6-byte hardware address that stands for this machine and renders it as text. A
 * valid address from the deployment settings wins, then the cached result of an earlier search,
 * and last a new search, which passes the kernel's IPv4 route table and the interface list to the
 * selection rule. Selection and parsing depend on their arguments alone, while the cache, the
 * search counter and the log-once state are plain globals of the process.
 */
#include "MACAddress.h"

#include "DeploymentSettings.h"
#include "Log.h"

#include <QFile>
#include <QNetworkInterface>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <limits>

namespace {
QByteArray gCachedPrimaryAddress; // main thread only, never cleared
int gSearches = 0;
bool gLoggedMissing = false;
QString gLoggedBadOverride;

// Counts the zero bytes: 00:00:00:00:00:00 has six and is refused, 00:00:00:00:00:01 has five and
// passes.
bool IsUsable(const QByteArray &address)
{
    return address.size() == 6 && address.count('\0') != 6;
}

QString Format(const QByteArray &address, const char *separator)
{
    if (address.size() != 6)
        return QString();
    static const char hex[] = "0123456789ABCDEF";
    QString text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += QLatin1String(separator);
        // Plain char may be signed, and a negative value would index before the digit table. 0xAB
        // gives indexes 10 and 11, so "AB".
        const auto b = static_cast<unsigned char>(address[i]);
        text += QLatin1Char(hex[b >> 4]);
        text += QLatin1Char(hex[b & 0xF]);
    }
    return text;
}
}

QString MACAddress::stringFromAddress(const QByteArray &address) { return Format(address, ":"); }

QString MACAddress::hexStringFromAddress(const QByteArray &address) { return Format(address, ""); }

QByteArray MACAddress::addressFromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return QByteArray();
    QByteArray address;
    for (const QString &part : parts) {
        // Like a hex scanner: leading blanks, an optional 0x, then at least one digit; the rest is not read.
        qsizetype i = 0;
        while (i < part.size() && part[i].isSpace())
            ++i;
        // The prefix is skipped only when a hex digit follows it. A bare "0x" is read as the digit
        // 0 and the scan stops at the x.
        if (i + 1 < part.size() && part[i] == QLatin1Char('0')
            && (part[i + 1] == QLatin1Char('x') || part[i + 1] == QLatin1Char('X')) && i + 2 < part.size()
            && std::isxdigit(static_cast<unsigned char>(part[i + 2].toLatin1())))
            i += 2;
        unsigned value = 0;
        int digits = 0;
        for (; i < part.size(); ++i) {
            const char c = part[i].toLatin1();
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            // The cap keeps a long run of digits from wrapping: 100000001 would come back as 1 in
            // 32 bits, but here it sticks at 0x10000 and fails the range test below.
            value = std::min(value * 16 + unsigned(d), 0x10000u);
            ++digits;
        }
        if (digits == 0 || value >= 256)
            return QByteArray();
        address.append(char(value));
    }
    return address;
}

QString MACAddress::defaultRouteInterface(const QByteArray &routeTable)
{
    QString best;
    long bestMetric = std::numeric_limits<long>::max();
    const QList<QByteArray> lines = routeTable.split('\n');
    // Row 0 holds the column titles.
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> f = lines[n].simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool okFlags = false, okMetric = false;
        // The flags column is hexadecimal and the metric is decimal. Bit 0x1 marks a route that is
        // up; an all-zero destination together with an all-zero mask is the default route.
        const uint flags = f[3].toUInt(&okFlags, 16);
        const long metric = f[6].toLong(&okMetric);
        if (!okFlags || !okMetric || !(flags & 0x1) || f[1] != "00000000" || f[7] != "00000000")
            continue;
        // The strict comparison lets the earlier row win when two metrics are equal.
        if (metric < bestMetric) {
            bestMetric = metric;
            best = QString::fromLatin1(f[0]);
        }
    }
    return best;
}

QByteArray MACAddress::choosePrimary(const QByteArray &routeTable, const QList<MACInterfaceInfo> &interfaces)
{
    const QString routed = defaultRouteInterface(routeTable);
    if (!routed.isEmpty()) {
        for (const MACInterfaceInfo &i : interfaces) {
            if (i.name == routed && !i.loopback && IsUsable(i.hardwareAddress))
                return i.hardwareAddress;
        }
    }
    // Reached without a default route, and also when its interface has no usable address, as a
    // tunnel may not.
    for (const MACInterfaceInfo &i : interfaces) {
        if (!i.loopback && IsUsable(i.hardwareAddress))
            return i.hardwareAddress;
    }
    return QByteArray();
}

QList<MACInterfaceInfo> MACAddress::systemInterfaces()
{
    QList<MACInterfaceInfo> list;
    for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces()) {
        MACInterfaceInfo info;
        info.name = ni.name();
        info.loopback = ni.type() == QNetworkInterface::Loopback || ni.flags().testFlag(QNetworkInterface::IsLoopBack);
        // An interface without a hardware address yields an empty array here and still enters the
        // list; the callers filter it out.
        info.hardwareAddress = addressFromString(ni.hardwareAddress());
        list.append(info);
    }
    return list;
}

QList<QByteArray> MACAddress::addresses()
{
    QList<QByteArray> result;
    for (const MACInterfaceInfo &i : systemInterfaces()) {
        if (!i.loopback && IsUsable(i.hardwareAddress))
            result.append(i.hardwareAddress);
    }
    return result;
}

int MACAddress::systemSearchCount() { return gSearches; }

QByteArray MACAddress::primaryAddress()
{
    // The override is looked at before the cache and never stored in it, so the cache holds
    // nothing but searched addresses.
    const QString configured = Deployment().macAddress.trimmed();
    if (!configured.isEmpty()) {
        const QByteArray address = addressFromString(configured);
        if (address.size() == 6)
            return address;
        // Remembers the last rejected text, so repeated calls log it once but a different bad
        // value is logged again.
        if (gLoggedBadOverride != configured) {
            gLoggedBadOverride = configured;
            Log("MACAddress ignoring identity/macAddress %s: not a MAC address", qUtf8Printable(configured));
        }
    }
    if (!gCachedPrimaryAddress.isEmpty())
        return gCachedPrimaryAddress;

    ++gSearches;
    QByteArray routeTable;
    QFile routes(QStringLiteral("/proc/net/route"));
    // If the table can't be opened it stays empty, and the choice falls back to the first usable
    // interface.
    if (routes.open(QIODevice::ReadOnly))
        routeTable = routes.readAll();
    const QByteArray found = choosePrimary(routeTable, systemInterfaces());
    if (found.isEmpty()) {
        // Only the message is limited to once. The failure isn't cached, so the next call searches
        // again and can find an interface that came up later.
        if (!gLoggedMissing) {
            gLoggedMissing = true;
            Log("MACAddress no network interface with a hardware address found; requests go without uuid");
        }
        return QByteArray();
    }
    gCachedPrimaryAddress = found;
    return found;
}

QString MACAddress::primaryAddressString() { return stringFromAddress(primaryAddress()); }

QString MACAddress::primaryAddressHexString() { return hexStringFromAddress(primaryAddress()); }
