// The two peers the application talks to at start-up and at quit, on a thread of their own so that they
// answer while the main thread waits: the distribution server (UDP on loopback), which approves every
// check-in and notes what the watched files hold at the moment a check-out arrives, and the helper daemon
// (a Unix socket), which carries out each request with the helper's own operations.
//
// Once armed, every step towards writing one of the watched files waits until a check-out has arrived (or
// a generous bound has passed), so a file written before the check-out left shows in the state the server
// noted. Where the kernel lets this process watch opens (fanotify, as root), the opens of a watched file
// and of its temporary files wait; otherwise the helper (which the application runs in-process only as
// root) answers a request to create a watched file only then.
#pragma once

#include "WakeableThread.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class OpenWatch;

class QuitPeers
{
public:
    // Points the deployment settings at both peers (the helper in service mode).
    QuitPeers(const QString &helperSocketPath, const QStringList &watchedFiles);
    ~QuitPeers();
    QuitPeers(const QuitPeers &) = delete;
    QuitPeers &operator=(const QuitPeers &) = delete;

    bool ok() const { return mOk; }
    // Whether writes can be held here at all.
    bool canHold() const;
    // From now on writes of the watched files wait for the check-out; false when they cannot be held.
    bool arm();

    QList<QJsonObject> datagrams() const;
    QStringList types() const;
    // The first datagram of that type, or an empty object.
    QJsonObject first(const QString &msgType) const;
    // The watched files as they were when the first check-out arrived; empty before.
    std::optional<QStringList> stateAtCheckOut() const;
    // The watched files whose writing went through the hold, in the order it was first reached.
    QStringList held() const;

    // Path, inode, size and modification time (ns) of each file, or "missing"; read without opening
    // them, so that it can be taken while opens are held.
    static QStringList FilesState(const QStringList &paths);

private:
    void run();
    void readDatagrams();
    void serveHelper(int connection);
    // The watched file that path is, or the temporary file of; a null string otherwise.
    QString watchedFileOf(const QString &path) const;
    // Waits for the check-out reading datagrams itself (the peers' thread) or for the peers' thread to see it.
    void holdHere(const QString &file);
    void holdElsewhere(const QString &file);
    bool noteHold(const QString &file);

    QStringList mWatched;
    int mUdp = -1;
    int mListen = -1;
    bool mOk = false;
    bool mAsRoot = false;
    std::atomic<bool> mArmed{false};
    bool mGaveUp = false; // a hold that ran out holds nothing more (under the mutex)
    mutable std::mutex mMutex;
    std::condition_variable mCheckedOut;
    QList<QJsonObject> mDatagrams;
    QStringList mHeld;
    std::optional<QStringList> mStateAtCheckOut;
    WakeableThread mWorker;
    std::unique_ptr<OpenWatch> mOpens;
};
