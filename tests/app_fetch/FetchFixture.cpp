/*
 * Records download callbacks as events, each with a snapshot of the downloader's lengths, and
 * builds the managers a download needs. A test polls the recorded events through waitForEnd, then
 * checks them with count and sequence.
 */
#include "FetchFixture.h"

#include <QDir>

int RecordingDelegate::count(char kind) const
{
    int n = 0;
    for (const DownloadEvent &e : events)
        n += e.kind == kind;
    return n;
}

std::string RecordingDelegate::sequence() const
{
    std::string out;
    // A 'd' is dropped when the last kept kind is also 'd': s, d, d, c gives "sdc", but d, s, d
    // stays "dsd".
    for (const DownloadEvent &e : events)
        if (out.empty() || e.kind != 'd' || out.back() != 'd')
            out += e.kind;
    return out;
}

void RecordingDelegate::add(char kind, uint64_t ref)
{
    DownloadEvent e{kind, ref, downloader ? downloader->expectedLength() : 0,
                    downloader ? downloader->currentLength() : 0};
    events.append(e);
    if (hook)
        hook(e);
}

FetchLibrary::FetchLibrary(const QString &mediaServerURL)
{
    env.settings().mediaServerUser = QStringLiteral("zelvo-media");
    env.settings().mediaServerPassword = QStringLiteral("media-secret");
    helper.reset(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
    QDir().mkpath(env.supportDir());
    QDir().mkpath(baseDir());
    config = std::make_unique<SystemConfig>();
    config->setSystemType(kSystemTypeKH);
    config->setLanguageAbbrev(QStringLiteral("ASL"));
    config->setBaseDir(baseDir());
    config->setupSystemDir();
    dist = std::make_unique<Distributor>();
    dist->setMediaServerURL(mediaServerURL);
    loader = std::make_unique<Downloader>();
}

FetchLibrary::~FetchLibrary()
{
    // Reverse order of creation: the loader goes first, while the managers it reads still exist.
    loader.reset();
    dist.reset();
    config.reset();
    helper.reset();
}

bool FetchLibrary::waitForEnd(const RecordingDelegate &owner, int timeoutMs) const
{
    return WaitUntil([&] { return owner.ended(); }, timeoutMs);
}
