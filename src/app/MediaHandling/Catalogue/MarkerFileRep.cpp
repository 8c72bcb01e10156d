#include "MarkerFileRep.h"

#include "MediaFileRep.h"
#include "SystemConfig.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::unique_ptr<MarkerFileRep> MarkerFileRep::createWithOwner(MediaFileRep *owner)
{
    auto rep = std::make_unique<MarkerFileRep>();
    rep->mOwner = owner;
    if (owner)
        rep->setFullPath(pathForOwner(*owner));
    return rep;
}

QString MarkerFileRep::pathForOwner(const MediaFileRep &owner)
{
    const QString base = systemConfig ? systemConfig->markerFilesDir() : QString();
    return AppendPathComponent(base, owner.relativeMarkerPath());
}

std::optional<bool> MarkerFileRep::UseJWOfFile(const QString &path)
{
    // Marker files are a few hundred bytes; anything far larger is left to the real load.
    constexpr off_t kLargest = off_t(1) << 20;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::vector<char> bytes;
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kLargest;
    if (read) {
        bytes.resize(size_t(st.st_size));
        read = ::read(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    ::close(fd);
    pugi::xml_document doc;
    if (!read || !doc.load_buffer_inplace(bytes.data(), bytes.size()) || !doc.document_element())
        return std::nullopt;
    return XMLFile::boolFromXML(doc.document_element(), "useJW");
}

MarkerFileRep::MarkerFileRep() { savers().push_back(this); }

MarkerFileRep::~MarkerFileRep() = default;

namespace {
// A missing text reads as "", never null.
QString TextOrEmpty(pugi::xml_node from, const char *name)
{
    QString text = XMLFile::stringFromXML(from, name);
    return text.isNull() ? QStringLiteral("") : text;
}
}

void MarkerFileRep::loadXML(pugi::xml_node from)
{
    mUseJW = XMLFile::boolFromXML(from, "useJW");
    mPubID = TextOrEmpty(from, "pubID");
    mIssue = TextOrEmpty(from, "issue");
    mBranchFileName = TextOrEmpty(from, "branchFileName");
}

void MarkerFileRep::saveXML(pugi::xml_node to)
{
    XMLFile::xmlAddBool(mUseJW, "useJW", to);
    if (!mPubID.isEmpty())
        XMLFile::xmlAddString(mPubID, "pubID", to);
    if (!mIssue.isEmpty())
        XMLFile::xmlAddString(mIssue, "issue", to);
    if (!mBranchFileName.isEmpty())
        XMLFile::xmlAddString(mBranchFileName, "branchFileName", to);
    XMLFile::xmlAddArray(mMarkers, "markers", to);
}
