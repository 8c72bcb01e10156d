#include "TlsRecords.h"

#include <algorithm>

namespace {
// The least a sealed record adds to what it carries: TLS 1.3's inner type and its shortest tag (8 bytes;
// TLS 1.2's sealed records add more).
constexpr int kLeastSealing = 9;
// "HTTP/1.1 200\n\n"
constexpr int kLeastAnswer = 14;
}

bool UnreadTlsIsGoodbye(QByteArrayView peeked)
{
    auto at = [&](qsizetype i) { return int(uchar(peeked[i])); };
    const qsizetype n = peeked.size();
    if (n == 0)
        return false;
    // Whatever follows an alert is never read: the connection ends there and is not used again.
    if (n >= 5 && at(0) == 21 && at(1) == 3)
        return true;
    if (n >= kTlsPeekBytes)
        return false;
    int room = 0;
    for (qsizetype i = 0; i < n;) {
        if (n - i < 5 || at(i + 1) != 3)
            return false;
        const int type = at(i);
        const int length = (at(i + 3) << 8) | at(i + 4);
        if (type == 21)
            return true;
        if (type < 20 || type > 24)
            return false;
        room += std::max(0, length - kLeastSealing);
        if (room >= kLeastAnswer)
            return false;
        i += 5 + length;
    }
    return true;
}
