// An address where connection attempts go unanswered, as behind a firewall that drops: [::1] at a given
// port, held by a listener whose accept queue is full, so the kernel drops every further SYN silently
// and the client retransmits until its own time-out. It needs no privileges and changes nothing on the
// machine: a blackhole route fails a local connect at once (EINVAL), and a DROP rule would be the whole
// machine's. With the loopback server on 127.0.0.1 at the same port, "HOST:PORT:[::1],127.0.0.1" (libcurl's
// CURLOPT_RESOLVE, curl --resolve) is a name whose first address is IPv6 and dropped.
#pragma once

#include <QString>

class UnreachableAddress
{
public:
    UnreachableAddress() = default;
    ~UnreachableAddress();
    UnreachableAddress(const UnreachableAddress &) = delete;
    UnreachableAddress &operator=(const UnreachableAddress &) = delete;

    // Takes [::1]:PORT and fills its queue; false with error() when the port is taken there or the
    // machine has no IPv6 loopback.
    bool hold(quint16 port);
    QString error() const { return mError; }
    quint16 port() const { return mPort; }
    // "[::1]", as curl writes an IPv6 address in a resolve entry.
    static QString address() { return QStringLiteral("[::1]"); }
    // "HOST:PORT:[::1],REACHABLE": the dropped address first, then the reachable one.
    QString resolveEntry(const QString &host, const QString &reachable = QStringLiteral("127.0.0.1")) const;

private:
    void release();

    int mListener = -1;
    int mFiller = -1;
    quint16 mPort = 0;
    QString mError;
};
