#include "DeploymentSettings.h"
#include <QCoreApplication>

#include "Alert.h"
#include "Log.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <vector>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// The one shared instance, created with defaults on first use. Callers get a mutable reference; a
// later load assigns over the same object, so the reference stays valid but its values change.
DeploymentSettings &Deployment()
{
    static DeploymentSettings settings;
    return settings;
}

QString DeploymentSettings::helperSocketPath() const
{
    // An explicit socket wins over the label. With neither set in the file the result is
    // /run/zelvo/org.zelvo.NuvekHelper.sock.
    if (!helperSocket.isEmpty())
        return helperSocket;
    return QStringLiteral("/run/zelvo/") + helperLabel + QStringLiteral(".sock");
}

bool DeploymentSettings::helperInProcess() const
{
    // An effective user of root works in process whatever the mode says. For other users an empty
    // mode counts like "service" here.
    return geteuid() == 0 || helperMode == QLatin1String("inprocess");
}

int DeploymentSettings::toMillis(double seconds)
{
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // values.
    if (!(seconds > 0))
        return 0;
    // Rounding up keeps a tiny positive time from becoming 0: 0.0001 s gives 1 ms.
    double ms = std::ceil(seconds * 1000.0);
    // The cap stays below the largest 32-bit int, so the cast can't overflow. The settings' own
    // maximum of 1000000 s gives 1000000000 ms and is not capped.
    return ms > 2e9 ? 2000000000 : static_cast<int>(ms);
}

// Strips the unit from the end inwards, then scales the number: "1.5GiB" loses "iB", then "G" sets
// the factor to 1073741824, and 1.5 times that gives 1610612736. On false, *bytes is left
// untouched.
bool ParseByteCount(const QString &text, quint64 *bytes)
{
    QString t = text.trimmed();
    // "iB" is tested before "B" because it ends in B as well; the other order would leave "1.5Gi",
    // which is no number.
    if (t.endsWith(QLatin1String("iB")))
        t.chop(2);
    else if (t.endsWith(QLatin1Char('B')))
        t.chop(1);
    double factor = 1;
    // back() must not be called on an empty string, which is what "B" alone has become by now.
    if (!t.isEmpty()) {
        switch (t.back().toLower().toLatin1()) {
        case 'k': factor = 1024.0; break;
        case 'm': factor = 1024.0 * 1024; break;
        case 'g': factor = 1024.0 * 1024 * 1024; break;
        case 't': factor = 1024.0 * 1024 * 1024 * 1024; break;
        default: break;
        }
        if (factor != 1)
            t.chop(1);
    }
    bool ok = false;
    const double value = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value * factor > 9.0e18)
        return false;
    *bytes = quint64(std::llround(value * factor));
    return true;
}

bool AcceptableMirrorURL(const QString &text)
{
    // The scheme can be compared in lower case because QUrl normalizes it. The space is looked for
    // in the text as written, not in the parsed URL.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty() && !text.contains(QLatin1Char(' ')) && url.userInfo().isEmpty()
           && !url.hasQuery() && !url.hasFragment();
}

QString MirrorBaseURL(const QString &text)
{
    if (text.isEmpty())
        return QString();
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

QString MirrorAddressShown(const QString &text)
{
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = text.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = text.indexOf(c, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (end == start || at < start)
        return text;
    return text.left(start) + text.mid(at + 1);
}

QString MirrorDisplayName(const QString &text)
{
    const QUrl url(text);
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

namespace {
// What one key accepts, declared once: the text a warning shows and the reader that takes a value.
// A reader returns false for a value it does not accept; the field then keeps its default.
struct KeyRule
{
    // Also the lookup key in ReadDeploymentFile, which splits it at the slash to learn the known
    // sections.
    const char *key;      // the section, a slash and the name
    QString accepted;     // for warnings: "a whole number from 1 to 65535"
    // Gets the value after Unquoted has run. A reader must leave the settings untouched when it
    // returns false, as the warning then says that the default stays.
    std::function<bool(const QString &value, DeploymentSettings &into)> take;
};

// How a value reads: as written; wholly in double quotes, which go (\" and \\ inside stand for " and \);
// or opening a double quote that nothing closes.
enum class Quoting { AsWritten, Quoted, Unclosed };

// Nothing but the quotes is special: a ';', '#' or '\' inside a password is part of it. A value that
// opens a quote and never closes it ("pa\ss\" ends in \", a quote) is Unclosed: a guess at what it
// means could send a wrong password.
Quoting ReadValue(const QString &raw, QString *value)
{
    *value = raw;
    if (!raw.startsWith(QLatin1Char('"')))
        return Quoting::AsWritten;
    QString text;
    text.reserve(raw.size());
    bool closed = false;
    for (qsizetype i = 1; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QLatin1Char('\\') && i + 1 < raw.size()
            && (raw[i + 1] == QLatin1Char('"') || raw[i + 1] == QLatin1Char('\\'))) {
            text += raw[++i];
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (i + 1 == raw.size()) {
                *value = text;
                return Quoting::Quoted;
            }
            closed = true;
        }
        text += c;
    }
    // A quote that closes before the end ("q"r) leaves the value as written.
    return closed ? Quoting::AsWritten : Quoting::Unclosed;
}

// A value as a warning may show it, at most 200 characters: a URL's credential is as secret as a
// password, so whatever stands between "://" (or ":/", which libcurl takes too, or a leading "//", a URL
// without its scheme) and an '@' goes, and in a URL key's value whatever stands before an '@' that no
// '/' precedes (libcurl takes "user:pw@proxy").
QString Shown(const QString &text, bool url = false)
{
    static const QRegularExpression userInfo(QStringLiteral("(^\"?//|:/+)[^/?#]*@"));
    static const QRegularExpression leadingUserInfo(QStringLiteral("^[^/?#]*@"));
    QString shown = text;
    shown.replace(userInfo, QStringLiteral("\\1"));
    if (url)
        shown.remove(leadingUserInfo);
    return shown.size() > 200 ? shown.left(200) + QStringLiteral("...") : shown;
}

bool IsURLKey(const QString &key)
{
    return key == QLatin1String("mediaServer/mirror") || key == QLatin1String("publisher/baseURL")
           || key == QLatin1String("network/proxy");
}

bool IsSecretKey(const QString &key)
{
    return key == QLatin1String("mediaServer/password") || key == QLatin1String("mediaServer/mirrorPassword")
           || key == QLatin1String("configuration/factoryPassword");
}

KeyRule Text(const char *key, QString DeploymentSettings::*field)
{
    // Stores the value untrimmed, unlike the other rules, so spaces inside quotes survive in a
    // user name or password.
    return {key, QStringLiteral("any text"), [field](const QString &v, DeploymentSettings &into) {
                into.*field = v;
                return true;
            }};
}

KeyRule Checked(const char *key, QString DeploymentSettings::*field, const char *accepted,
                bool (*acceptable)(const QString &))
{
    // The check sees the trimmed text and that same text is stored. Whether empty is allowed is
    // left to the check function.
    return {key, QString::fromUtf8(accepted), [field, acceptable](const QString &v, DeploymentSettings &into) {
                const QString text = v.trimmed();
                if (!acceptable(text))
                    return false;
                into.*field = text;
                return true;
            }};
}

// Seconds from the minimum (itself accepted when zero is) to a million.
KeyRule Seconds(const char *key, double DeploymentSettings::*field, bool zeroAllowed = true)
{
    return {key,
            zeroAllowed ? QStringLiteral("a number of seconds from 0 to 1000000")
                        : QStringLiteral("a number of seconds above 0, at most 1000000"),
            [field, zeroAllowed](const QString &v, DeploymentSettings &into) {
                bool ok = false;
                const double s = v.trimmed().toDouble(&ok);
                // NaN would pass each of the range comparisons, so it has to be caught by the
                // finite test. Fractions are welcome; 0 is refused for keys such as timing/tick
                // that pass false for zeroAllowed.
                if (!ok || !std::isfinite(s) || s < 0 || s > 1e6 || (!zeroAllowed && s == 0))
                    return false;
                into.*field = s;
                return true;
            }};
}

// The range given must fit in T, since the cast does not check: 1 to 65535 suits the quint16 port.
// Text such as "1.5" or "10k" fails the integer conversion and is refused.
template <typename T> KeyRule Whole(const char *key, T DeploymentSettings::*field, qint64 min, qint64 max)
{
    return {key, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max),
            [field, min, max](const QString &v, DeploymentSettings &into) {
                bool ok = false;
                const qint64 n = v.trimmed().toLongLong(&ok);
                if (!ok || n < min || n > max)
                    return false;
                into.*field = static_cast<T>(n);
                return true;
            }};
}

// A byte count: a number with an optional k, M, G or T; accepted is the warning's text.
KeyRule ByteCount(const char *key, quint64 DeploymentSettings::*field, const char *accepted)
{
    return {key, QString::fromUtf8(accepted),
            [field](const QString &v, DeploymentSettings &into) {
                // Parsed into a local first, so the field changes only when the whole text was
                // accepted.
                quint64 bytes = 0;
                if (!ParseByteCount(v, &bytes))
                    return false;
                into.*field = bytes;
                return true;
            }};
}

bool IsHostName(const QString &s)
{
    // Needs a letter or digit at both ends. Colons are not in the set, so an IPv6 address or a
    // "host:port" is refused, as is an empty value.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?$"));
    return s.size() <= 253 && re.match(s).hasMatch();
}

bool IsWebURL(const QString &s)
{
    // Asks less than AcceptableMirrorURL: a credential, a query or a fragment does not make the
    // address unacceptable here.
    const QUrl url(s, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty() && !s.contains(QLatin1Char(' '));
}

bool IsEmptyOrMirrorURL(const QString &s) { return s.isEmpty() || AcceptableMirrorURL(s); }

bool IsName(const QString &s)
{
    // The label becomes part of a file name in helperSocketPath, where a slash would point into
    // another directory.
    return !s.isEmpty() && !s.contains(QLatin1Char('/')) && !s.contains(QLatin1Char(' ')) && s != QLatin1String(".")
           && s != QLatin1String("..");
}

bool IsAbsolutePath(const QString &s) { return s.startsWith(QLatin1Char('/')); }
bool IsEmptyOrAbsolutePath(const QString &s) { return s.isEmpty() || IsAbsolutePath(s); }
bool IsHelperMode(const QString &s)
{
    // Exact spelling counts: "Service" is refused. Empty is accepted and leaves the choice to the
    // program; the desktop program then takes "service".
    return s.isEmpty() || s == QLatin1String("service") || s == QLatin1String("inprocess");
}
bool IsEmptyOrMACAddress(const QString &s)
{
    // One group followed by exactly five more, each of one or two digits, so 2:0:0:0:0:1 passes as
    // well as 02:00:00:00:00:01.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{1,2}(:[0-9A-Fa-f]{1,2}){5}$"));
    return s.isEmpty() || re.match(s).hasMatch();
}
// Checked trims before asking, so a password made up of blanks alone counts as empty and is
// refused.
bool IsNotEmpty(const QString &s) { return !s.isEmpty(); }
bool IsEmptyOrProxyURL(const QString &s)
{
    if (s.isEmpty())
        return true;
    const QUrl url(s, QUrl::StrictMode);
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("socks4"),
                                        QStringLiteral("socks4a"), QStringLiteral("socks5"), QStringLiteral("socks5h")};
    // The host test also refuses an address without a scheme: "proxy:3128" parses with "proxy" as
    // the scheme and no host.
    return url.isValid() && !url.host().isEmpty() && schemes.contains(url.scheme().toLower());
}
// The node exporter's textfile collector reads only *.prom files.
bool IsEmptyOrMetricsFile(const QString &s)
{
    // The last condition refuses a file called just ".prom", which has the ending but no name
    // before it.
    return s.isEmpty() || (IsAbsolutePath(s) && s.endsWith(QLatin1String(".prom")) && !s.endsWith(QLatin1String("/.prom")));
}

KeyRule VolumePrefixes()
{
    // The list given replaces the default list as a whole, so /media/ is gone unless it is named
    // again. "/mnt, /data" gives /Volumes/, /mnt/, /data/.
    return {"paths/volumePrefixes", QStringLiteral("absolute directories separated by commas"),
            [](const QString &v, DeploymentSettings &into) {
                QStringList cleaned;
                for (QString p : v.split(QLatin1Char(','))) {
                    p = p.trimmed();
                    // One bad entry refuses the entire list, and so does the empty piece left by a
                    // trailing comma. Nothing has been stored at this point.
                    if (!p.startsWith(QLatin1Char('/')))
                        return false;
                    // The closing slash keeps /mnt from also being a prefix of /mnt2.
                    if (!p.endsWith(QLatin1Char('/')))
                        p += QLatin1Char('/');
                    cleaned << p;
                }
                // /Volumes/ is always part of the list: put first when the file leaves it out,
                // kept at its place when it is there.
                if (!cleaned.contains(QStringLiteral("/Volumes/")))
                    cleaned.prepend(QStringLiteral("/Volumes/"));
                into.volumePrefixes = cleaned;
                return true;
            }};
}

using D = DeploymentSettings;

// Every key of the file, in the order of packaging/zelvo.conf.
const std::vector<KeyRule> &Rules()
{
    // Built once and never changed afterwards, which lets ReadDeploymentFile keep pointers to its
    // elements. The order also sets how sections and keys are listed in warnings.
    static const std::vector<KeyRule> rules = {
        Checked("distribution/host", &D::distributionHost, "a host name or IPv4 address", IsHostName),
        Whole("distribution/port", &D::distributionPort, 1, 65535),
        Text("mediaServer/user", &D::mediaServerUser),
        Text("mediaServer/password", &D::mediaServerPassword),
        Checked("mediaServer/mirror", &D::mirrorURL,
                "an http:// or https:// URL with a host and no credential, or nothing", IsEmptyOrMirrorURL),
        Text("mediaServer/mirrorUser", &D::mirrorUser),
        Text("mediaServer/mirrorPassword", &D::mirrorPassword),
        Checked("publisher/baseURL", &D::publisherBaseURL, "an http:// or https:// URL with a host", IsWebURL),
        Text("publisher/siteName", &D::publisherSiteName),
        Checked("helper/label", &D::helperLabel, "a name without '/' or spaces", IsName),
        Checked("helper/socket", &D::helperSocket, "an absolute path, or nothing", IsEmptyOrAbsolutePath),
        Checked("helper/mode", &D::helperMode, "\"service\", \"inprocess\" or nothing", IsHelperMode),
        Checked("paths/supportDir", &D::supportDir, "an absolute directory, or nothing", IsEmptyOrAbsolutePath),
        VolumePrefixes(),
        Checked("paths/defaultBaseDir", &D::defaultBaseDir, "an absolute directory", IsAbsolutePath),
        Checked("identity/macAddress", &D::macAddress,
                "six hexadecimal bytes separated by colons (02:00:00:00:00:01), or nothing", IsEmptyOrMACAddress),
        Checked("configuration/factoryPassword", &D::factoryPassword, "a password of at least one character",
                IsNotEmpty),
        Seconds("timing/tick", &D::tick, false),
        Seconds("timing/retryPause", &D::retryPause),
        Seconds("timing/saveDelay", &D::saveDelay),
        Seconds("timing/saveCap", &D::saveCap),
        Seconds("timing/progressPoll", &D::progressPoll, false),
        Seconds("timing/helperTimeout", &D::helperTimeout, false),
        Seconds("timing/resolveRetry", &D::resolveRetry),
        Whole("timing/lowSpeedLimit", &D::lowSpeedLimit, 0, qint64(1) << 40),
        Seconds("timing/lowSpeedTime", &D::lowSpeedTime),
        Seconds("timing/lockRetry", &D::lockRetry, false),
        Seconds("timing/maxTime", &D::maxTime),
        Whole("transfers/parallel", &D::parallelTransfers, 1, 64),
        ByteCount("transfers/maxRate", &D::maxRate,
                  "bytes a second, with k, M or G for powers of 1024 (500k, 2M); 0 for no limit"),
        ByteCount("transfers/freeSpaceMargin", &D::freeSpaceMargin,
                  "a number of bytes, with k, M, G or T for powers of 1024 (100M)"),
        Checked("network/proxy", &D::proxy, "a proxy URL (http://host:port), or nothing", IsEmptyOrProxyURL),
        Text("network/noProxy", &D::noProxy),
        Checked("network/caFile", &D::caFile, "an absolute path, or nothing", IsEmptyOrAbsolutePath),
        Checked("monitoring/textfile", &D::monitoringTextfile,
                "an absolute path of a file whose name ends in .prom, or nothing", IsEmptyOrMetricsFile),
    };
    return rules;
}

// One "key=value" line of the file as written.
struct ScannedKey
{
    // For a value continued over several lines, the first of them.
    int line;
    int sectionLine; // 0: before any section
    QString section;
    QString name;
    // Trimmed but still in its quotes, so that a warning can show what was written.
    QString raw;
};

constexpr qint64 kMaxFileSize = 1 << 20;

// The file's structure, with line numbers: sections and keys. False with the first line that is neither
// a section, a key=value line, a comment (';' or '#') nor blank. Each line stands alone: a '\' at its end
// is part of its value, as anywhere else in a password.
bool ScanIni(const QByteArray &bytes, QList<ScannedKey> &keys, QString *problem)
{
    const QList<QByteArray> lines = bytes.split('\n');
    QString section;
    int sectionLine = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i) + 1;
        const QString text = QString::fromUtf8(lines[i]).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
            continue;
        if (text.startsWith(QLatin1Char('['))) {
            if (!text.endsWith(QLatin1Char(']')) || text.size() < 3) {
                *problem = QStringLiteral("line %1: syntax error: \"%2\" is not a section; a section reads [name]")
                               .arg(number)
                               .arg(Shown(text).left(80));
                return false;
            }
            section = text.mid(1, text.size() - 2).trimmed();
            sectionLine = number;
            continue;
        }
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals <= 0 || text.left(equals).trimmed().isEmpty()) {
            *problem = QStringLiteral("line %1: syntax error: \"%2\" is neither key=value, [section] nor a comment")
                           .arg(number)
                           .arg(Shown(text).left(80));
            return false;
        }
        keys.append(ScannedKey{number, sectionLine, section, text.left(equals).trimmed(), text.mid(equals + 1).trimmed()});
    }
    return true;
}
}

namespace {
// Edits (insertions, deletions, substitutions, swaps of neighbours) between two names, case ignored.
int NameDistance(const QString &a0, const QString &b0)
{
    const QString a = a0.toLower(), b = b0.toLower();
    const qsizetype n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int best = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                                 d[size_t(i - 1)][size_t(j - 1)] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = best;
        }
    }
    return d[size_t(n)][size_t(m)];
}
}

QString NearestName(const QString &name, const QStringList &known)
{
    // Close enough to be a slip of the keys: at most two edits, and fewer than a third of the name.
    // Names are short, and only typed ones come here: the table costs nothing.
    if (name.size() > 64)
        return QString();
    QString nearest;
    int best = std::numeric_limits<int>::max();
    for (const QString &candidate : known) {
        const int d = NameDistance(name, candidate);
        if (d < best) {
            best = d;
            nearest = candidate;
        }
    }
    const int allowed = std::min<int>(2, std::max<int>(1, int(name.size() / 3)));
    return best <= allowed ? nearest : QString();
}

bool ReadDeploymentFile(const QString &path, DeploymentSettings &into, QStringList *warnings, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFileInfo info(path);
    if (info.isDir())
        return fail(QStringLiteral("it is a directory"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return fail(QStringLiteral("it is larger than 1 MiB"));
    file.close();
    QList<ScannedKey> keys;
    QString problem;
    if (!ScanIni(bytes, keys, &problem))
        return fail(problem);

    QStringList sections;
    QHash<QString, const KeyRule *> rules;
    for (const KeyRule &r : Rules()) {
        const QString key = QString::fromLatin1(r.key);
        rules.insert(key, &r);
        const QString section = key.section(QLatin1Char('/'), 0, 0);
        if (!sections.contains(section))
            sections << section;
    }
    auto keysOf = [](const QString &section) {
        QStringList names;
        for (const KeyRule &r : Rules())
            if (QString::fromLatin1(r.key).section(QLatin1Char('/'), 0, 0) == section)
                names << QString::fromLatin1(r.key).section(QLatin1Char('/'), 1);
        return names.join(QStringLiteral(", "));
    };
    QStringList found;
    auto warn = [&](int line, const QString &text) { found << QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(text); };
    // The last line of a key is the one that counts.
    QHash<QString, int> lastLine;
    for (const ScannedKey &k : keys)
        lastLine[k.section + QLatin1Char('/') + k.name] = k.line;
    QSet<QString> unknownSectionsSeen;
    for (const ScannedKey &k : keys) {
        const QString key = k.section + QLatin1Char('/') + k.name;
        if (k.section.isEmpty()) {
            warn(k.line, QStringLiteral("key \"%1\" outside a section ignored; every key belongs to one of [%2]")
                             .arg(k.name, sections.join(QStringLiteral("], ["))));
            continue;
        }
        if (!sections.contains(k.section)) {
            if (!unknownSectionsSeen.contains(k.section)) {
                unknownSectionsSeen.insert(k.section);
                // Names are case-sensitive; the nearest known one is most likely meant.
                const QString near = NearestName(k.section, sections);
                const QString meant = near.isEmpty() ? QString() : QStringLiteral("; did you mean [%1]?").arg(near);
                warn(k.sectionLine, QStringLiteral("unknown section [%1] ignored with its keys; known sections are [%2]%3")
                                 .arg(k.section, sections.join(QStringLiteral("], [")), meant));
            }
            continue;
        }
        const KeyRule *rule = rules.value(key);
        if (!rule) {
            // The value stays unshown: a misspelt password key would hold a secret.
            const QString near = NearestName(k.name, keysOf(k.section).split(QStringLiteral(", ")));
            warn(k.line, QStringLiteral("unknown key \"%1\" in [%2] ignored; known keys there are %3%4")
                             .arg(k.name, k.section, keysOf(k.section),
                                  near.isEmpty() ? QString() : QStringLiteral("; did you mean %1?").arg(near)));
            continue;
        }
        if (lastLine.value(key) != k.line) {
            warn(k.line, QStringLiteral("%1 is set again on line %2, which counts").arg(key).arg(lastLine.value(key)));
            continue;
        }
        QString value;
        if (ReadValue(k.raw, &value) == Quoting::Unclosed) {
            // The value stays unshown: it may be a password.
            warn(k.line, QStringLiteral("%1 ignored, the default stays: its value opens a double quote that nothing "
                                        "closes (within double quotes \\\" is a quote and \\\\ a backslash)")
                             .arg(key));
            continue;
        }
        // No path, address or password can hold a NUL: the C strings they end up in would cut it there.
        if (value.contains(QChar(0))) {
            warn(k.line, QStringLiteral("%1 ignored, the default stays: its value holds a NUL byte").arg(key));
            continue;
        }
        if (!rule->take(value, into)) {
            const QString shown = IsSecretKey(key) && !value.isEmpty() ? QStringLiteral("...") : Shown(k.raw, IsURLKey(key));
            warn(k.line, QStringLiteral("%1 = \"%2\" ignored, the default stays: expected %3").arg(key, shown, rule->accepted));
        }
        else if (key == QLatin1String("distribution/host"))
            into.distributionHostConfigured = true;
    }
    into.sourceFile = path;
    if (warnings)
        *warnings << found;
    return true;
}

// A failure is logged here and also returned in error, while warnings are only returned: the
// caller has to pass them to ReportDeploymentWarnings or show them itself.
bool LoadDeploymentSettings(const QString &explicitPath, QStringList *warnings, QString *error)
{
    QString path = explicitPath;
    QString namedBy;
    bool required = !path.isEmpty();
    if (path.isEmpty()) {
        // An empty ZELVO_CONFIG counts as unset. A non-empty one makes the file required, just
        // like an explicit path, and the error text then says where the name came from.
        path = qEnvironmentVariable("ZELVO_CONFIG");
        required = !path.isEmpty();
        if (required)
            namedBy = QStringLiteral(" (named by ZELVO_CONFIG)");
    }
    if (path.isEmpty())
        path = QString::fromLatin1(kDefaultDeploymentFile);
    // A missing default file means the defaults; one that exists must be readable.
    if (!required && !QFileInfo::exists(path)) {
        // Assigns fresh defaults instead of just returning, so values from an earlier load don't
        // linger and sourceFile is empty again.
        Deployment() = DeploymentSettings();
        return true;
    }
    // Read into a separate object, so a failed load leaves the settings in force as they were.
    DeploymentSettings fresh;
    QString why;
    if (!ReadDeploymentFile(path, fresh, warnings, &why)) {
        const QString text = QStringLiteral("can't read the settings file %1%2: %3").arg(path, namedBy, why);
        Log("DeploymentSettings %s", qUtf8Printable(text));
        if (error)
            *error = text;
        return false;
    }
    // Replaces every field, so changes made by the program itself, such as the desktop's helper
    // mode, must come after the load.
    Deployment() = fresh;
    return true;
}

bool MayChangeSettingsFile(const QString &path, const PersonIds &person)
{
    if (person.uid == 0 || person.administrator)
        return true;
    struct stat st;
    QString target = path;
    if (stat(QFile::encodeName(target).constData(), &st) != 0) {
        target = QFileInfo(path).absolutePath();
        if (stat(QFile::encodeName(target).constData(), &st) != 0)
            return false;
    }
    if (st.st_uid == person.uid)
        return (st.st_mode & S_IWUSR) != 0;
    if (person.groups.contains(st.st_gid))
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

PersonIds ProcessIds()
{
    PersonIds ids{geteuid(), {getegid()}};
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = getgroups(count, groups.data());
        for (int i = 0; i < got; ++i)
            if (!ids.groups.contains(groups[size_t(i)]))
                ids.groups.append(groups[size_t(i)]);
    }
    for (const char *name : {"sudo", "wheel"}) {
        const struct group *g = getgrnam(name);
        if (g && ids.groups.contains(g->gr_gid))
            ids.administrator = true;
    }
    return ids;
}

void ReportDeploymentWarnings(const QStringList &warnings, bool toAdministrator)
{
    if (warnings.isEmpty())
        return;
    for (const QString &w : warnings)
        Log("DeploymentSettings %s", qUtf8Printable(w));
    if (!toAdministrator)
        return;
    ShowAlert(AlertStyle::Warning, QCoreApplication::translate("DeploymentSettings", "Some deployment settings were ignored"),
              warnings.join(QLatin1Char('\n')), QCoreApplication::translate("General", "OK"));
}
