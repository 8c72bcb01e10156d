/*
 * Converts between values and their text forms: four-character codes, sizes, dates, IPv4
 * addresses, numbers and log text. StringFromFileSize gives fixed English words, while
 * FileSizeText and DateTimeText follow the default locale, the former with translated units. The
 * parsers return 0 for text they cannot read, which a caller cannot tell from a real 0. The
 * QString overload of LeadingInteger hands its bytes to the other one, and IPAddressFromString
 * uses it for each part.
 */
#include "Conversions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>

// 0x4D344120 becomes "M4A ". A zero byte ends the text early, so such a code comes out shorter
// than four characters and TypeFromString refuses it.
QString StringForType(uint32_t type)
{
    // Each call builds its own bytes, so the function is safe from any thread.
    char bytes[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
    return QString::fromLatin1(bytes);
}

uint32_t TypeFromString(const QString &text)
{
    if (text.size() != 4)
        return 0;
    uint32_t code = 0;
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return 0;
        code = (code << 8) | c.unicode();
    }
    return code;
}

QString StringFromFileSize(double size)
{
    // The unit is chosen before rounding: 1536 gives "1.5 KiB", and 1048575, one byte short of a
    // MiB, gives "1024.0 KiB".
    char buf[64];
    if (size < 1024)
        std::snprintf(buf, sizeof buf, "%1.0f bytes", size);
    else if (size / 1024 < 1024)
        std::snprintf(buf, sizeof buf, "%1.1f KiB", size / 1024);
    else if (size / 1024 / 1024 < 1024)
        std::snprintf(buf, sizeof buf, "%1.1f MiB", size / 1024 / 1024);
    else
        std::snprintf(buf, sizeof buf, "%1.1f GiB", size / 1024 / 1024 / 1024);
    return QString::fromLatin1(buf);
}

QString FileSizeText(double size)
{
    QLocale locale;
    // Rounding can reach 1024.0 just below the next unit, which an English locale would otherwise
    // write as "1,024.0".
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    if (size < 1024) {
        const int bytes = size > 0 ? qRound(size) : 0;
        return QCoreApplication::translate("FileSize", "%n bytes", nullptr, bytes);
    }
    const char *unit;
    if (size / 1024 < 1024) {
        size /= 1024;
        unit = QT_TRANSLATE_NOOP("FileSize", "%1 KiB");
    } else if (size / 1024 / 1024 < 1024) {
        size /= 1024 * 1024;
        unit = QT_TRANSLATE_NOOP("FileSize", "%1 MiB");
    } else {
        size /= 1024.0 * 1024 * 1024;
        unit = QT_TRANSLATE_NOOP("FileSize", "%1 GiB");
    }
    return QCoreApplication::translate("FileSize", unit).arg(locale.toString(size, 'f', 1));
}

QString DateTimeText(const QDateTime &moment)
{
    if (!moment.isValid())
        return QStringLiteral("?");
    const QDateTime local = moment.toLocalTime();
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // "dd.MM.yy" becomes "dd.MM.yyyy". The test matters: replace would otherwise double an
    // existing "yyyy" to eight letters.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return locale.toString(local.date(), format) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}

QString StringFromIPAddress(uint32_t a)
{
    // The top byte is the first part: 0x7F000001 is the loopback address, starting with 127.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lu.%lu.%lu.%lu", (unsigned long)(a >> 24), (unsigned long)((a >> 16) & 0xFF),
                  (unsigned long)((a >> 8) & 0xFF), (unsigned long)(a & 0xFF));
    return QString::fromLatin1(buf);
}

uint32_t IPAddressFromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    uint32_t value = 0;
    for (const QString &p : parts)
        value = (value << 8) + static_cast<uint32_t>(LeadingInteger(p));
    return value;
}

int64_t LeadingInteger(const QString &text)
{
    // Characters beyond Latin-1 become '?', which ends the number just as the original character would.
    const QByteArray bytes = text.toLatin1();
    return LeadingInteger(bytes.constData(), size_t(bytes.size()));
}

int64_t LeadingInteger(const char *text, size_t size)
{
    size_t i = 0;
    const size_t n = size;
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f'
                     || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t v = 0;
    // A negative number may have a magnitude one larger, since int64_t reaches one further below
    // zero than above.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t d = uint64_t(text[i] - '0');
        // Tested before multiplying, so v never overflows. At v = 922337203685477580 a further 7
        // still fits the positive limit, while an 8 clamps to it and ends the scan.
        if (v > (limit - d) / 10) {
            v = limit;
            break;
        }
        v = v * 10 + d;
    }
    // The minimum is returned directly, because its magnitude does not fit int64_t and could not
    // be negated there.
    if (negative)
        return v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                     : -int64_t(v);
    return int64_t(v);
}

double LeadingDouble(const QString &text)
{
    // Independent of the process's locale: settings files always use a decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QByteArray bytes = text.toLatin1();
    const char *start = bytes.constData();
    char *end = nullptr;
    double v = cLocale ? strtod_l(start, &end, cLocale) : std::strtod(start, &end);
    // end still at start means nothing could be read as a number; "2.5x" moves it and gives 2.5.
    if (end == start)
        return 0;
    return v;
}

bool IsSinglePathComponent(const QString &name)
{
    // A slash would make more than one component, and a null character would cut the name short in
    // a C string.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

QString PrintableForLog(const QString &text, int maxChars)
{
    QString shown;
    // maxChars counts characters of the input, so escapes can make the result longer: a line feed
    // becomes the four characters \x0a.
    const QString head = text.left(maxChars);
    shown.reserve(head.size());
    for (QChar c : head) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            shown += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, QLatin1Char('0'));
        else if ((u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\u") + QString::number(u, 16).rightJustified(4, QLatin1Char('0'));
        else
            shown += c;
    }
    return text.size() > maxChars ? shown + QStringLiteral("...") : shown;
}
