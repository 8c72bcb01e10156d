// Feeds arbitrary bytes to the helper daemon's reading of a request: the length-prefixed frame from a
// socket, the fields, the operation and its arguments; also the same bytes as a scope file. Whatever
// decodes must encode back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "NuvekHelperConnection.h"
#include "Log.h"
#include "NuvekHelper.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    LogSetSyslog(false);
    LogSetMirror(false);
    return 0;
}

namespace {
void CheckRequest(const QByteArray &payload)
{
    QStringList fields;
    if (!HelperDecode(payload, fields))
        return;
    // What decodes is what was sent.
    if (HelperEncode(fields) != payload)
        abort();
    const HelperRequest request = HelperParseRequest(fields);
    if (request.op == HelperRequest::Op::Invalid)
        return;
    if (HelperEncode(request.fields()) != payload)
        abort();
    if (request.op == HelperRequest::Op::OctToDec || request.op == HelperRequest::Op::SetPrivileges) {
        NuvekHelper helper(false);
        (void)helper.octToDec(request.number);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    CheckRequest(input);

    // The same bytes as they arrive on a connection: the frame decides how much is read.
    int pair[2];
    if (size <= 200000 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        int sndbuf = 1 << 20;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
        const ssize_t sent = size ? send(pair[1], data, size, MSG_DONTWAIT | MSG_NOSIGNAL) : 0;
        close(pair[1]);
        QByteArray payload;
        if (sent == static_cast<ssize_t>(size) && HelperReceive(pair[0], payload, QDeadlineTimer(1000)) == WireResult::Ok) {
            if (payload.size() > kHelperMaxMessage)
                abort();
            CheckRequest(payload);
        }
        close(pair[0]);
    }

    (void)HelperScope::parse(input, QStringLiteral("fuzz"));
    return 0;
}
