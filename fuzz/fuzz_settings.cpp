// Feeds arbitrary bytes to the deployment settings reader as a settings file. Whatever it reads, no
// warning and no error shows a password or the credential of a URL (as Qt or libcurl would take it from
// the value), and every value taken lies within what its key accepts.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <curl/curl.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "DeploymentSettings.h"
#include "Log.h"

namespace {
// One temporary file serves the whole run: LLVMFuzzerInitialize creates it, WriteInput refills it
// through this descriptor, and ReadDeploymentFile gets it by the name in gPath. Both are set
// before the first write, and inputs must run one after another because they share the file.
int gFile = -1;
QString gPath;
// What warnings show whatever the values: their own words, the key and section names, the path.
QString gFixedText;

// Ends the process with abort, so the fuzzer records the current input as a crash and keeps it.
[[noreturn]] void Fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_settings: %s: %s\n", what, qUtf8Printable(detail));
    std::abort();
}

// Cuts the file to nothing first, so that a short input leaves no tail of a longer one before it.
// The write names offset 0 and so doesn't depend on the descriptor's position; a partial write
// counts as failure.
bool WriteInput(const uint8_t *data, size_t size)
{
    return ::ftruncate(gFile, 0) == 0 && ::pwrite(gFile, data, size, 0) == ssize_t(size);
}

// Goes by the exact key name alone, whatever section it stands in: a "password" in a section that
// has no such key is still a secret that must not be shown.
bool IsPasswordKey(const QString &name)
{
    return name == QLatin1String("password") || name == QLatin1String("mirrorPassword")
           || name == QLatin1String("factoryPassword");
}

// For these keys a value with an '@' is searched for a credential even without "://", as in
// "user:word@host".
bool IsURLKey(const QString &name)
{
    return name == QLatin1String("mirror") || name == QLatin1String("baseURL") || name == QLatin1String("proxy");
}

// The user and password libcurl finds in text, taken as a URL (with http:// before it when it names no
// scheme, as libcurl does for a proxy).
void CurlCredential(const QString &text, bool guessScheme, QStringList *into)
{
    CURLU *url = curl_url();
    if (!url)
        return;
    // Schemes that libcurl can't transfer are accepted too, since a credential in such a URL is
    // just as secret. Without the guessing flags, text that names no scheme is refused and yields
    // nothing.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (guessScheme ? CURLU_GUESS_SCHEME | CURLU_DEFAULT_SCHEME : 0);
    if (curl_url_set(url, CURLUPART_URL, text.toUtf8().constData(), flags) == CURLUE_OK) {
        for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
            char *found = nullptr;
            // A URL without a user or password gives an error here and adds nothing. Percent
            // escapes stay as written, while Qt's decoded forms come from URLCredential.
            if (curl_url_get(url, part, &found, 0) == CURLUE_OK && found)
                *into << QString::fromUtf8(found);
            curl_free(found);
        }
    }
    curl_url_cleanup(url);
}

// The credential in a value as Qt and libcurl would read it, in the forms a warning could show.
void URLCredential(const QString &text, bool urlKey, QStringList *into)
{
    // Ordinary text is left alone: a site name "me@home" holds no credential, but
    // "mirror=me:word@home" goes on to both parsers.
    if (!text.contains(QLatin1String("://")) && !(urlKey && text.contains(QLatin1Char('@'))))
        return;
    // The two modes can disagree on malformed text, so what either finds counts. Qt gives empty
    // strings when there is no user or password; they are added as well, and the callers skip
    // them.
    for (QUrl::ParsingMode mode : {QUrl::TolerantMode, QUrl::StrictMode}) {
        const QUrl url(text, mode);
        *into << url.userName(QUrl::PrettyDecoded) << url.userName(QUrl::FullyEncoded)
              << url.password(QUrl::PrettyDecoded) << url.password(QUrl::FullyEncoded);
    }
    CurlCredential(text, urlKey, into);
}

// Secrets of one line as the file writes it: a password key's value, a URL's user and password.
QStringList SecretsOf(const QString &line)
{
    QStringList secrets;
    // Comments are not read; a section's name is a name, shown as written.
    if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))
        || (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 3))
        return secrets;
    // A line without '=' or with nothing before it has no key, and the whole line is then searched
    // as a value, since a warning about a malformed line may quote it.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    const QString name = equals > 0 ? line.left(equals).trimmed() : QString();
    const QString value = equals > 0 ? line.mid(equals + 1).trimmed() : line;
    if (IsPasswordKey(name)) {
        secrets << value;
        // A quoted password counts with and without its quotes: "abcd" in quotes has size 6, and
        // mid(1, 4) gives abcd. With an opening quote only, the length -1 takes all the rest.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')))
            secrets << value.mid(1, value.endsWith(QLatin1Char('"')) ? value.size() - 2 : -1);
    }
    URLCredential(value, IsURLKey(name), &secrets);
    if (value.startsWith(QLatin1Char('"')))
        URLCredential(value.mid(1, value.endsWith(QLatin1Char('"')) ? value.size() - 2 : -1), IsURLKey(name), &secrets);
    return secrets;
}

// Works in three steps: collect the secrets of each line, build the file's text with those secrets
// cut out, then look for each secret in the shown texts. A secret that also occurs in the public
// text or in gFixedText is passed over, as finding it would prove nothing.
void CheckNoSecretShown(const QByteArray &bytes, const QStringList &shown)
{
    const QList<QByteArray> raw = bytes.split('\n');
    QList<QString> lines;
    QList<QStringList> secrets;
    for (const QByteArray &r : raw) {
        // lines and secrets grow together, so that index i means the same line in both. Trimming
        // also drops the carriage return of a CRLF line.
        lines << QString::fromUtf8(r).trimmed();
        secrets << SecretsOf(lines.back());
    }
    // A secret that the file also writes where nothing is secret (another key's value, a URL's path) may
    // be shown there: the file without each secret where it stands (its first place in the value).
    QString open;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // The search starts behind the '=', so a key's name is never cut: "password=password"
        // keeps its key in the public text, and that secret is then passed over. Without an '='
        // the index is -1 and the search starts at 0.
        const qsizetype valueStart = line.indexOf(QLatin1Char('=')) + 1;
        QStringList longestFirst = secrets[i];
        longestFirst.removeDuplicates();
        std::sort(longestFirst.begin(), longestFirst.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &s : longestFirst) {
            // Shorter ones are not looked for and would only cut public words (a user "u" in "proxyuser").
            const qsizetype at = s.size() < 4 ? -1 : line.indexOf(s, valueStart);
            // The marker keeps the text on both sides apart, where plain removal could join it
            // into a word that the file doesn't hold.
            if (at >= 0)
                line.replace(at, s.size(), QStringLiteral("\x01"));
        }
        open += line + QLatin1Char('\n');
    }
    for (const QStringList &list : secrets)
        for (const QString &s : list) {
            // Warnings put quotes around what they show: a secret's quotes may stand beside other text.
            QString core = s;
            while (core.startsWith(QLatin1Char('"')))
                core.remove(0, 1);
            while (core.endsWith(QLatin1Char('"')))
                core.chop(1);
            // The stripped core only decides whether the secret is worth looking for; the search
            // below takes it as written. A quoted "ab" has four characters but a core of two, and
            // so short a text would match by chance.
            if (core.size() < 4 || gFixedText.contains(core) || open.contains(core))
                continue;
            for (const QString &w : shown)
                if (w.contains(s))
                    Fail("a secret is shown", QStringLiteral("\"%1\" in: %2").arg(s, w));
        }
}

// Only absolute paths pass, so an empty string fails. A NUL is refused because it would end the
// path early in a system call.
bool IsPath(const QString &s) { return s.startsWith(QLatin1Char('/')) && !s.contains(QChar(0)); }
bool IsEmptyOrPath(const QString &s) { return s.isEmpty() || IsPath(s); }

bool IsWebURL(const QString &s)
{
    const QUrl url(s, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty();
}

// A mirror's address carries no credential, neither as Qt nor as libcurl reads it.
bool IsPlainMirror(const QString &s)
{
    // An empty address means that no mirror is set, which is allowed.
    if (s.isEmpty())
        return true;
    QStringList credential;
    URLCredential(s, true, &credential);
    // The address is tested a second time with a file's path joined to it, because a parser may
    // split the longer text differently.
    URLCredential(MirrorBaseURL(s) + QStringLiteral("KH/ASL/Databases/Lookup.xml"), true, &credential);
    for (const QString &c : credential)
        if (!c.isEmpty())
            return false;
    const QUrl url(s, QUrl::StrictMode);
    // A query or fragment is refused because a path appended to such an address would become part
    // of it instead of the URL's path.
    return IsWebURL(s) && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

// The last argument tells whether 0 itself is accepted: with bounds 0 and 1e6, a value of 0 passes
// for retryPause but fails for tick. NaN and infinities fail everywhere.
bool InRange(double v, double low, double high, bool zero) { return std::isfinite(v) && v >= low && v <= high && (zero || v > 0); }

// States the accepted limits apart from the reader, so a limit changed there must be changed here
// too. The defaults have to pass as well, since they stand for every key that a file leaves out.
void CheckRanges(const DeploymentSettings &d)
{
    // A name such as "a-b.c" matches, "-a" and "a." don't. In these expressions '$' also matches
    // before a final newline, which is why the host check looks for one separately.
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?$"));
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{1,2}(:[0-9A-Fa-f]{1,2}){5}$"));
    static const QStringList proxySchemes = {QStringLiteral("http"),    QStringLiteral("https"),
                                             QStringLiteral("socks4"),  QStringLiteral("socks4a"),
                                             QStringLiteral("socks5"),  QStringLiteral("socks5h")};
    // The conditions are all evaluated while the array is built; the loop below then reports the
    // first that failed, by section and key.
    struct Check
    {
        const char *key;
        bool ok;
    } checks[] = {
        {"distribution/host", d.distributionHost.size() <= 253 && host.match(d.distributionHost).hasMatch()
                                  && !d.distributionHost.contains(QLatin1Char('\n'))},
        {"distribution/port", d.distributionPort >= 1},
        {"mediaServer/mirror", IsPlainMirror(d.mirrorURL)},
        {"publisher/baseURL", IsWebURL(d.publisherBaseURL)},
        {"helper/label", !d.helperLabel.isEmpty() && !d.helperLabel.contains(QLatin1Char('/'))
                             && !d.helperLabel.contains(QLatin1Char(' ')) && d.helperLabel != QLatin1String(".")
                             && d.helperLabel != QLatin1String("..")},
        {"helper/socket", IsEmptyOrPath(d.helperSocket)},
        {"helper/mode", d.helperMode.isEmpty() || d.helperMode == QLatin1String("service")
                            || d.helperMode == QLatin1String("inprocess")},
        {"paths/supportDir", IsEmptyOrPath(d.supportDir)},
        {"paths/volumePrefixes", d.volumePrefixes.contains(QStringLiteral("/Volumes/"))
                                     && std::all_of(d.volumePrefixes.begin(), d.volumePrefixes.end(), [](const QString &p) {
                                            // The closing slash keeps a prefix to whole directory
                                            // names: "/mnt/a" would also match "/mnt/ab".
                                            return IsPath(p) && p.endsWith(QLatin1Char('/'));
                                        })},
        {"paths/defaultBaseDir", IsPath(d.defaultBaseDir)},
        {"identity/macAddress", d.macAddress.isEmpty() || mac.match(d.macAddress).hasMatch()},
        {"configuration/factoryPassword", !d.factoryPassword.isEmpty()},
        {"timing/tick", InRange(d.tick, 0, 1e6, false)},
        {"timing/retryPause", InRange(d.retryPause, 0, 1e6, true)},
        {"timing/saveDelay", InRange(d.saveDelay, 0, 1e6, true)},
        {"timing/saveCap", InRange(d.saveCap, 0, 1e6, true)},
        {"timing/progressPoll", InRange(d.progressPoll, 0, 1e6, false)},
        {"timing/helperTimeout", InRange(d.helperTimeout, 0, 1e6, false)},
        {"timing/resolveRetry", InRange(d.resolveRetry, 0, 1e6, true)},
        {"timing/lowSpeedLimit", d.lowSpeedLimit >= 0 && d.lowSpeedLimit <= (qint64(1) << 40)},
        {"timing/lowSpeedTime", InRange(d.lowSpeedTime, 0, 1e6, true)},
        {"timing/lockRetry", InRange(d.lockRetry, 0, 1e6, false)},
        {"timing/maxTime", InRange(d.maxTime, 0, 1e6, true)},
        {"transfers/parallel", d.parallelTransfers >= 1 && d.parallelTransfers <= 64},
        {"transfers/maxRate", d.maxRate <= quint64(9e18)},
        {"transfers/freeSpaceMargin", d.freeSpaceMargin <= quint64(9e18)},
        {"network/proxy", d.proxy.isEmpty() || (QUrl(d.proxy, QUrl::StrictMode).isValid()
                                                && !QUrl(d.proxy, QUrl::StrictMode).host().isEmpty()
                                                && proxySchemes.contains(QUrl(d.proxy).scheme().toLower()))},
        {"network/caFile", IsEmptyOrPath(d.caFile)},
        {"monitoring/textfile", d.monitoringTextfile.isEmpty()
                                    || (IsPath(d.monitoringTextfile) && d.monitoringTextfile.endsWith(QLatin1String(".prom"))
                                        && !d.monitoringTextfile.endsWith(QLatin1String("/.prom")))},
    };
    for (const Check &c : checks)
        if (!c.ok)
            Fail("a value out of its range was taken", QString::fromLatin1(c.key));
    // For free text such as the site name, the users and noProxy this is the only check. The
    // prefixes are joined so that a NUL in one of them is found too.
    const QString texts[] = {d.distributionHost, d.mediaServerUser, d.mediaServerPassword, d.mirrorURL, d.mirrorUser,
                             d.mirrorPassword, d.publisherBaseURL, d.publisherSiteName, d.helperLabel, d.helperSocket,
                             d.helperMode, d.supportDir, d.volumePrefixes.join(QLatin1Char(',')), d.macAddress,
                             d.defaultBaseDir, d.factoryPassword, d.proxy, d.noProxy, d.caFile, d.monitoringTextfile};
    for (const QString &t : texts)
        if (t.contains(QChar(0)))
            Fail("a value with a NUL was taken", t);
}

// Every kind of warning once, with values that hold nothing: the text they show whatever a file holds.
QString FixedText()
{
    // Starts with a key before any section, a section that doesn't exist and a quote that is never
    // closed.
    QByteArray file = "k=v\n[nosuch]\nk=v\n[mediaServer]\npassword=\"\x01\n";
    const char *sections[] = {"distribution", "mediaServer", "publisher", "helper", "paths", "identity",
                              "configuration", "timing", "transfers", "network", "monitoring"};
    // A key added to the reader belongs in this list: otherwise a password that happens to equal
    // its name would be reported as shown when a warning merely names the key.
    const char *keys[] = {"host", "port", "user", "password", "mirror", "mirrorUser", "mirrorPassword", "baseURL",
                          "siteName", "label", "socket", "mode", "supportDir", "volumePrefixes", "defaultBaseDir",
                          "macAddress", "factoryPassword", "tick", "retryPause", "saveDelay", "saveCap",
                          "progressPoll", "helperTimeout", "resolveRetry", "lowSpeedLimit", "lowSpeedTime",
                          "lockRetry", "maxTime", "parallel", "maxRate", "freeSpaceMargin", "proxy", "noProxy",
                          "caFile", "textfile"};
    for (const char *section : sections) {
        file += QByteArray("[") + section + "]\nzz=\x01\n";
        // Every key is tried in every section, so most stand where they don't belong. Each appears
        // with an unusable character, empty, and once more as a repetition.
        for (const char *key : keys)
            file += QByteArray(key) + "=\x01\n" + key + "=\n" + key + "=\x01\n";
    }
    // The empty result is caught by the length check in LLVMFuzzerInitialize.
    if (!WriteInput(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())))
        return QString();
    DeploymentSettings d;
    QStringList warnings;
    ReadDeploymentFile(gPath, d, &warnings);
    QString error;
    // A section line without its closing bracket, to collect the text of an error as well as the
    // warnings.
    const QByteArray bad = "[a\n";
    WriteInput(reinterpret_cast<const uint8_t *>(bad.constData()), size_t(bad.size()));
    ReadDeploymentFile(gPath, d, &warnings, &error);
    return warnings.join(QLatin1Char('\n')) + QLatin1Char('\n') + error;
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LogSetSyslog(false);
    LogSetMirror(false);
    // mkstemp writes the final name into this array, so it can't be a string constant.
    char name[] = "/tmp/fuzz_settings.XXXXXX";
    gFile = ::mkstemp(name);
    if (gFile < 0)
        std::abort();
    gPath = QString::fromLocal8Bit(name);
    // The handler captures nothing because atexit takes a plain function; it reads gPath, which is
    // destroyed only after the handler has run. It runs on a normal exit, not after abort.
    std::atexit([] { ::unlink(QFile::encodeName(gPath).constData()); });
    // Needs the file and gPath in place, since the collected texts may name the path.
    gFixedText = FixedText();
    // A short text means that the write failed or few warnings came. Going on would make ordinary
    // words of the warnings look like leaked secrets.
    if (gFixedText.size() < 1000)
        Fail("no fixed text", gFixedText);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!WriteInput(data, size))
        std::abort();
    // New for every input, so that no value of an earlier file is left to be checked.
    DeploymentSettings d;
    QStringList shown;
    QString error;
    const bool read = ReadDeploymentFile(gPath, d, &shown, &error);
    // The error of a refused file is searched for secrets just like the warnings; a file that was
    // read must leave the error empty.
    if (!read)
        shown << error;
    else if (!error.isEmpty())
        Fail("an error with a file that was read", error);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CheckNoSecretShown(bytes, shown);
    // Runs after a refused file too: whatever was taken before the refusal must also lie within
    // its limits.
    CheckRanges(d);
    return 0;
}
