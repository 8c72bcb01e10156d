/*
 * Pins down the exact results of the text conversions and of the SHA-256 helpers, including what
 * they return for input that doesn't fit. Most conversion cases sit in tables of input and
 * expected result, and several values are sent out and back to show that both directions agree.
 * The digest tests reach the same hash from a string, from bytes and from a file, then check that
 * DigestText keeps the text it was given but matches a digest in one spelling alone. Files are
 * written under a TestEnv made in the test that needs them, so the tests share no state.
 */
#include <gtest/gtest.h>

#include "Conversions.h"
#include "Hash.h"
#include "TestSupport.h"

#include <QFile>
#include <cmath>
#include <sys/stat.h>

TEST(Conversions, TypeCodes)
{
    // The code is read as four ASCII bytes, highest first: 0x4B 0x48 0x20 0x20 gives K, H and two
    // spaces. The spaces belong to the text, because reading it back needs exactly four
    // characters.
    EXPECT_EQ(StringForType(0x4B482020), QStringLiteral("KH  "));
    EXPECT_EQ(StringForType(0x50657273), QStringLiteral("Pers"));
    EXPECT_EQ(StringForType(0), QString());
    EXPECT_TRUE(StringForType(0).isEmpty());
    EXPECT_EQ(StringForType(0x41420043), QStringLiteral("AB")); // stops at the zero byte
    struct { const char *text; uint32_t code; } cases[] = {
        {"KH  ", 0x4B482020}, {"Pers", 0x50657273}, {"", 0}, {"KH ", 0}, {"KH   ", 0}, {"AH  ", 0x41482020},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TypeFromString(QString::fromLatin1(c.text)), c.code) << c.text;
    EXPECT_EQ(TypeFromString(QStringLiteral("K\u00e9  ")), 0u); // not ASCII
    for (uint32_t code : {0x4B482020u, 0x44432020u, 0x50657273u})
        EXPECT_EQ(TypeFromString(StringForType(code)), code);
}

TEST(Conversions, FileSizeTable)
{
    // The unit is chosen before rounding. K * K - 1 is still below a MiB, so it is divided once to
    // 1023.999 and shows as 1024.0 KiB.
    const double K = 1024;
    struct { double size; const char *text; } cases[] = {
        {0, "0 bytes"}, {1, "1 bytes"}, {1023, "1023 bytes"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"},
        {K * K, "1.0 MiB"}, {K * K * K, "1.0 GiB"}, {K * K * K * K, "1024.0 GiB"}, {K * K - 1, "1024.0 KiB"},
        {K * K * K - 1, "1024.0 MiB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringFromFileSize(c.size), QString::fromLatin1(c.text)) << c.size;
}

TEST(Conversions, IPAddresses)
{
    EXPECT_EQ(StringFromIPAddress(0x7F000001), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(StringFromIPAddress(0xFFFFFFFF), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(IPAddressFromString(QStringLiteral("127.0.0.1")), 0x7F000001u);
    EXPECT_EQ(IPAddressFromString(QStringLiteral("10.1.2")), 0u);
    EXPECT_EQ(IPAddressFromString(QStringLiteral("1.2.3.4.5")), 0u);
    // A part above 255 carries into the one before it: 3 * 256 + 256 equals 4 * 256 + 0, hence
    // 1.2.4.0.
    EXPECT_EQ(IPAddressFromString(QStringLiteral("1.2.3.256")), IPAddressFromString(QStringLiteral("1.2.4.0")));
    EXPECT_EQ(IPAddressFromString(QStringLiteral("1.x.3.4")), IPAddressFromString(QStringLiteral("1.0.3.4")));
    EXPECT_EQ(IPAddressFromString(QStringLiteral("")), 0u);
    // Round trip.
    for (uint32_t a : {0u, 0x0A000001u, 0xC0A80101u})
        EXPECT_EQ(IPAddressFromString(StringFromIPAddress(a)), a);
}

// No received text starts a log line of its own: every line break and control character is shown escaped.
TEST(Conversions, TextsFromOutsideAreOneLineInTheLog)
{
    const struct
    {
        QString text;
        // Counts characters of the input, not of the escaped output: two line breaks with a limit
        // of 1 give one four-character escape, then the dots that mark the cut.
        int maxChars;
        QString shown;
    } cases[] = {
        {QStringLiteral("checkIn"), 64, QStringLiteral("checkIn")},
        {QStringLiteral("a\nb\rc\td\x7f"), 64, QStringLiteral("a\\x0ab\\x0dc\\x09d\\x7f")},
        {QStringLiteral("x") + QChar(0x85) + QChar(0x2028) + QChar(0x2029) + QStringLiteral("\u00e9"), 64,
         QStringLiteral("x\\u0085\\u2028\\u2029\u00e9")},
        {QString(70, QLatin1Char('a')), 64, QString(64, QLatin1Char('a')) + QStringLiteral("...")},
        {QStringLiteral("\n\n"), 1, QStringLiteral("\\x0a...")},
        {QString(), 64, QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PrintableForLog(c.text, c.maxChars), c.shown) << c.text.toStdString();
        EXPECT_FALSE(PrintableForLog(c.text, c.maxChars).contains(QLatin1Char('\n')));
    }
}

TEST(Conversions, LeadingNumbers)
{
    EXPECT_EQ(LeadingInteger(QStringLiteral("  42abc")), 42);
    EXPECT_EQ(LeadingInteger(QStringLiteral("-7")), -7);
    EXPECT_EQ(LeadingInteger(QStringLiteral("+8")), 8);
    EXPECT_EQ(LeadingInteger(QStringLiteral("x1")), 0);
    EXPECT_EQ(LeadingInteger(QString()), 0);
    // Numbers beyond the 64-bit range stop at its ends instead of wrapping round.
    EXPECT_EQ(LeadingInteger(QStringLiteral("99999999999999999999999")), INT64_MAX);
    EXPECT_EQ(LeadingInteger(QStringLiteral("-99999999999999999999999")), INT64_MIN);
    EXPECT_DOUBLE_EQ(LeadingDouble(QStringLiteral(" 1.5x")), 1.5);
    EXPECT_DOUBLE_EQ(LeadingDouble(QStringLiteral("abc")), 0);
}

TEST(Hash, Digests)
{
    EXPECT_EQ(Hash::hashSHA256ForString(QStringLiteral("abc")),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_TRUE(Hash::hashSHA256ForString(QString()).isNull());
    EXPECT_TRUE(Hash::hashSHA256ForData(QByteArray()).isNull());
    EXPECT_TRUE(Hash::hashSHA256ForData(QByteArray("")).isNull());

    TestEnv env;
    EXPECT_TRUE(Hash::hashSHA256ForFile(env.path("missing")).isNull());
    ASSERT_TRUE(WriteFile(env.path("empty"), QByteArray()));
    EXPECT_TRUE(Hash::hashSHA256ForFile(env.path("empty")).isNull());
    ASSERT_TRUE(WriteFile(env.path("a"), "same content"));
    ASSERT_TRUE(WriteFile(env.path("b"), "same content"));
    QString a = Hash::hashSHA256ForFile(env.path("a"));
    EXPECT_EQ(a.size(), 64);
    EXPECT_EQ(a, Hash::hashSHA256ForFile(env.path("b")));
    EXPECT_EQ(a, Hash::hashSHA256ForData(QByteArray("same content")));
    // A file read in several pieces has the digest of its whole content.
    QByteArray large(700001, '\0');
    // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks equal. Adding i /
    // 4096 shifts each block, so pieces read twice or in the wrong order change the digest.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 4096);
    ASSERT_TRUE(WriteFile(env.path("large"), large));
    EXPECT_EQ(Hash::hashSHA256ForFile(env.path("large")), Hash::hashSHA256ForData(large));

    // A FIFO or a directory has no digest, and reading it never blocks.
    QString fifo = env.path("fifo");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain open
    // would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(Hash::hashSHA256ForFile(fifo).isNull());
    EXPECT_TRUE(Hash::hashSHA256ForFile(env.root()).isNull());
}

TEST(Hash, DigestTextReadsBackAsSetAndMatchesOnlyItsDigest)
{
    Hash::Digest abc;
    ASSERT_TRUE(Hash::sha256("abc", 3, abc));
    const QString text = Hash::textOf(abc);
    EXPECT_EQ(text, Hash::hashSHA256ForString(QStringLiteral("abc")));
    Hash::Digest none;
    EXPECT_FALSE(Hash::sha256("", 0, none));

    QString lower = text.toLower();
    QString wide = text;
    wide[5] = QChar(0x0660); // a digit, but not a hexadecimal one of the digest form
    // Only the first text may match. The others differ in letter case, in length (63 or 65
    // characters), or in a single character at the right length.
    const QString cases[] = {text, lower, text.left(63), text + QLatin1Char('0'), QString(), QStringLiteral(""),
                             QStringLiteral(" ") + text.mid(1), wide};
    for (const QString &c : cases) {
        DigestText set, utf8;
        set.set(c);
        const QByteArray bytes = c.toUtf8();
        utf8.setUtf8(bytes.constData(), size_t(bytes.size()));
        EXPECT_EQ(set.text(), c) << qPrintable(c);
        EXPECT_EQ(set.text().isNull(), c.isNull()) << qPrintable(c);
        // UTF-8 bytes can't carry the difference between null and empty, so this comparison is
        // limited to texts that weren't null.
        if (!c.isNull()) {
            EXPECT_EQ(utf8.text(), c) << qPrintable(c);
        }
        EXPECT_EQ(set.is(abc), c == text) << qPrintable(c);
        EXPECT_EQ(utf8.is(abc), c == text) << qPrintable(c);
    }
    // Set again, the last text counts.
    DigestText d;
    d.set(text);
    d.set(lower);
    // The first text did match, so anything kept from it would show here.
    EXPECT_FALSE(d.is(abc));
    EXPECT_EQ(d.text(), lower);
    d.setUtf8("", 0);
    EXPECT_EQ(d.text(), QStringLiteral(""));
    EXPECT_FALSE(d.text().isNull());
}
