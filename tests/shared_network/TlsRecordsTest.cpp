#include "TlsRecords.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {
// A record of the type with a sealed body of that length (filler bytes), as it lies on the socket.
QByteArray Record(int type, int length, int minor = 3)
{
    const char head[5] = {char(type), 3, char(minor), char(length >> 8), char(length & 0xff)};
    return QByteArray(head, 5) + QByteArray(length, '\x5a');
}
}

// Only what cannot be an answer is a goodbye: an alert first, or records too small between them for the
// shortest answer. A server that sends tiny records on purpose only ends its own connection.
TEST(TlsRecords, AGoodbyeIsAnAlertOrTooSmallForAnyAnswer)
{
    struct Case
    {
        const char *name;
        QByteArray peeked;
        bool goodbye;
    };
    const Case cases[] = {
        {"TLS 1.2 close_notify (AES-GCM)", Record(21, 26), true},
        {"TLS 1.2 close_notify (CBC, SHA-384), cut by the window", Record(21, 80).left(kTlsPeekBytes), true},
        {"TLS 1.3 close_notify", Record(23, 19), true},
        {"TLS 1.3 key update", Record(23, 22), true},
        {"TLS 1.3 close_notify whose body has not all come", Record(23, 19).left(10), true},
        {"an alert with more behind it", Record(21, 26) + Record(23, 3058).left(30), true},
        {"a key update, then close_notify: room for an answer between them", Record(23, 22) + Record(23, 19), false},
        {"a key update, then an alert", Record(23, 22) + Record(21, 26), true},
        {"two records that could hold an answer between them", Record(23, 19) + Record(23, 25), false},
        {"a record that could hold an answer", Record(23, 23), false},
        {"an encrypted answer", Record(23, 3058).left(kTlsPeekBytes), false},
        {"many empty records fill the window", Record(23, 0).repeated(13), false},
        {"a record header cut short", Record(23, 19).left(3), false},
        {"a tiny record, then a header cut short", Record(23, 19) + Record(23, 19).left(4), false},
        {"plain HTTP", QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), false},
        {"bytes that are no TLS version", Record(21, 26).replace(1, 1, "\x02"), false},
        {"a content type TLS does not have", Record(25, 19), false},
        {"nothing", QByteArray(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnreadTlsIsGoodbye(c.peeked), c.goodbye) << c.name;
}
