// Feeds datagrams through the distribution server's request handling, from a few loopback sources and
// ports with the clock moved between them, and bytes through the registry parser and reader. Beside the
// sanitizers it checks that every reply is an approval, mediaServer or onHold message, that no reply
// larger than its request goes to an address that has not checked in, that no address is sent more bytes
// than it has sent, and that every log line is one line.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

#include "Clock.h"
#include "DistServer.h"
#include "JSONNode.h"
#include "Log.h"

namespace {
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kTrusted = 0x7F000009;
const uint16_t kPorts[4] = {40000, 40001, 50000, 12422};
const qint64 kAdvanceMs[8] = {0, 0, 0, 10, 1000, 20000, 61000, 3600 * 1000};

[[noreturn]] void Fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "fuzz_distserver: %s: %s\n", what, detail.constData());
    std::abort();
}

// Every line of the log is one line: no line feed or carriage return inside.
void CheckLogLines(LogCapture &log)
{
    for (const std::string &line : log.lines())
        if (line.find_first_of("\r\n") != std::string::npos)
            Fail("a log line that is not one line", QByteArray::fromStdString(line));
    log.clear();
}

struct Harness
{
    QTemporaryDir dir;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<DistServer> server;
    LogCapture log;
    // What the harness saw: bytes each address sent and was sent, addresses whose check-in was answered.
    QHash<uint32_t, qint64> received, sent;
    QSet<uint32_t> checkedIn;
    // The request being handled (replies come while it is).
    bool handling = false;
    uint32_t address = 0;
    qsizetype requestSize = 0;
    bool requestIsCheckIn = false;
};
Harness *harness = nullptr;

void Reply(uint32_t address, uint16_t, const QByteArray &datagram)
{
    Harness &h = *harness;
    std::unique_ptr<JSONNode> root = JSONNode::createRootWithData(datagram);
    const QString type = root ? root->stringForKey(QStringLiteral("msgType")) : QString();
    if (type != QLatin1String("approval") && type != QLatin1String("mediaServer") && type != QLatin1String("onHold"))
        Fail("a reply of another type", datagram);
    if (address == kTrusted)
        return;
    if (h.handling && address == h.address && datagram.size() > h.requestSize && !h.checkedIn.contains(address))
        Fail("a reply larger than its request to an address that has not checked in", datagram);
    h.sent[address] += datagram.size();
    if (h.sent[address] > h.received.value(address))
        Fail("more bytes to an address than it sent", datagram);
    if (h.handling && address == h.address && h.requestIsCheckIn && type == QLatin1String("approval"))
        h.checkedIn.insert(address);
}

void Place(const QString &root, const char *relative, const QByteArray &content)
{
    const QString path = QDir(root).filePath(QString::fromLatin1(relative));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        Fail("cannot write the served tree", QFile::encodeName(path));
}

void RegistryInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList problems;
    const QHash<QString, RegistryEntry> registry = DistServer::parseRegistry(text, &problems);
    for (const QString &p : problems)
        if (p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r')))
            Fail("a registry problem of more than one line", p.toUtf8());
    // The same bytes as a file: read whole when within the bound, refused beyond it.
    const int fd = ::memfd_create("registry", MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (size > 0 && ::write(fd, data, size) != ssize_t(size))
        Fail("cannot write the registry file", QByteArray());
    ::lseek(fd, 0, SEEK_SET);
    const qint64 bound = qint64(size / 2);
    QByteArray read;
    QString why;
    const bool whole = DistServer::ReadRegistryFile(fd, qint64(size), 1 << 20, &read, &why);
    if (!whole || read != text)
        Fail("a registry within the bound not read whole", why.toUtf8());
    ::lseek(fd, 0, SEEK_SET);
    // A file that grew since fstat said how large it was is still held to the bound.
    if (size > 1 && DistServer::ReadRegistryFile(fd, 0, bound, &read, &why))
        Fail("a registry beyond the bound read", QByteArray::number(qint64(size)));
    ::close(fd);
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    LogSetSyslog(false);
    LogSetMirror(false);
    static QCoreApplication application(*argc, *argv);
    harness = new Harness;
    Harness &h = *harness;
    const QString served = h.dir.filePath(QStringLiteral("served"));
    const char *const files[4] = {"KH/Languages.xml", "KH/ASL/Databases/Publications.xml", "KH/ASL/Databases/Bible.xml",
                                  "KH/ASL/Databases/Lookup.xml"};
    for (const char *f : files)
        Place(served, f, QByteArray("<rootElement>") + f + "</rootElement>");
    const QString registry = h.dir.filePath(QStringLiteral("registry"));
    Place(h.dir.path(), "registry",
          "02:00:00:00:00:01 approved enabled\n02:00:00:00:00:02 approved enabled held\n02:00:00:00:00:03 approved\n");
    // The digests of a file changed within the current clock tick are taken again: let the tick pass.
    QThread::msleep(30);

    h.clock = std::make_unique<ManualClock>(1000);
    DistServerOptions options;
    options.libraryDir = served;
    options.registryFile = registry;
    options.mediaURL = QStringLiteral("http://127.0.0.1:9/media/");
    options.port = 0;
    options.trusted = {kTrusted};
    options.debug = true;
    options.replySink = Reply;
    h.server = std::make_unique<DistServer>(options);
    if (!h.server->start())
        Fail("the server does not start", QByteArray());
    // The served digests are taken once, before the inputs.
    for (const char *f : files) {
        QString digest;
        while (!h.server->digests().lookup(QDir(served).filePath(QString::fromLatin1(f)), &digest)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] == 'R') {
        RegistryInput(data + 1, size - 1);
        return 0;
    }
    Harness &h = *harness;
    // Records: a control byte (source address, port, clock step), a length byte, then that many bytes.
    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length == 255 && at + 2 <= size) {
            length = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
        }
        length = std::min(length, size - at);
        const uint32_t address = (control & 7) == 7 ? kTrusted : kLoopback + (control & 7);
        const uint16_t port = kPorts[(control >> 3) & 3];
        h.clock->advance(kAdvanceMs[control >> 5]);
        const QByteArray datagram(reinterpret_cast<const char *>(data + at), qsizetype(length));
        at += length;
        std::unique_ptr<JSONNode> request = JSONNode::createRootWithData(datagram);
        h.handling = true;
        h.address = address;
        h.requestSize = datagram.size();
        h.requestIsCheckIn = request && request->stringForKey(QStringLiteral("msgType")) == QLatin1String("checkIn");
        h.received[address] += datagram.size();
        h.server->handleUDPFrame(address, port, 0, 0, datagram);
        h.handling = false;
    }
    CheckLogLines(h.log);
    return 0;
}
