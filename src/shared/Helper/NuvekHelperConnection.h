// The helper daemon's transport: one request and one answer per connection on a Unix stream socket,
// each a 4-byte big-endian length followed by NUL-separated UTF-8 fields (the operation and its
// arguments; the answer "true", "false", "done" or a number, a refusal followed by its reason where the
// client has something to tell its user: "notMember").
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include "NuvekHelper.h"

inline constexpr int kHelperMaxMessage = 64 * 1024;

enum class WireResult { Ok, Closed, TimedOut, Invalid, Error };

// One request as the daemon reads it: a known operation with its number of arguments, numbers read.
struct HelperRequest
{
    enum class Op { Invalid, Version, CreateFile, CreateDirectory, PermitAccessToPath, OctToDec, SetPrivileges };
    Op op = Op::Invalid;
    QString name;                 // the operation as sent
    QString path, forUser, group; // the file operations' arguments; setPrivileges: the path
    QString numberText;           // octToDec's number, setPrivileges' mode, as sent
    quint32 number = 0;
    // The fields the request reads from.
    QStringList fields() const;
};
HelperRequest HelperParseRequest(const QStringList &fields);

QByteArray HelperEncode(const QStringList &fields);
// False for a payload that is not valid UTF-8.
bool HelperDecode(const QByteArray &payload, QStringList &fields);
WireResult HelperSend(int fd, const QByteArray &payload, const QDeadlineTimer &deadline);
WireResult HelperReceive(int fd, QByteArray &payload, const QDeadlineTimer &deadline);

// The running daemon seen from a client: every operation is one call with a time-out; a call that fails
// or times out answers false (0 for numbers) with one log line.
class NuvekHelperConnection : public NuvekHelper
{
public:
    NuvekHelperConnection(const QString &socketPath, int timeoutMs);

    quint32 version() override;
    bool createFile(const QString &path, const QString &forUser, const QString &group) override;
    // The daemon's descriptors stay in the daemon: the file is made, and the caller opens it.
    bool createFileForWriting(const QString &path, const QString &forUser, const QString &group, int *opened) override
    {
        if (opened)
            *opened = -1;
        return createFile(path, forUser, group);
    }
    bool handsOverFiles() const override { return false; }
    bool createDirectory(const QString &path, const QString &forUser, const QString &group) override;
    bool permitAccessToPath(const QString &path, const QString &forUser, const QString &group) override;
    quint32 octToDec(quint32 n) override;
    void setPrivileges(quint32 mode, const QString &forFileAtPath) override;

    // Sends one request; the answer's text, or a null string when there is none.
    QString call(const QStringList &fields);
    // Whether the last call got an answer at all.
    bool answered() const { return mAnswered; }
    bool lastCallRefusedMembership() const override { return mRefusedMembership; }
    QString socketPath() const { return mSocketPath; }

private:
    bool callBool(const QStringList &fields);
    quint32 callNumber(const QStringList &fields);

    QString mSocketPath;
    int mTimeoutMs;
    bool mAnswered = false;
    bool mRefusedMembership = false;
};
