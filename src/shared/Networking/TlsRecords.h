// What a kept TLS connection holds unread, judged by its record headers alone (the records are sealed).
#pragma once

#include <QByteArrayView>

// At most this much of what waits unread is looked at; a goodbye is one small record.
constexpr qsizetype kTlsPeekBytes = 64;

// The peeked bytes (up to kTlsPeekBytes, from the start of a record) are the server's goodbye or
// housekeeping, never an answer: an alert comes first (TLS 1.2's close_notify is a record of that type),
// or the records there cannot hold the shortest HTTP/1.1 answer between them (under TLS 1.3 every record
// is application data on the outside; close_notify is 19 bytes, a key update 22). Anything else, a full
// window or bytes that are no record header among them, may be an answer.
bool UnreadTlsIsGoodbye(QByteArrayView peeked);
