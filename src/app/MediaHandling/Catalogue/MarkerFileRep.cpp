/*
 * Ties a marker file object to its owner's path and moves its fields to and from XML. loadXML
 * overwrites the flag and the three texts from a node, and saveXML writes the current values out.
 * UseJWOf parses raw bytes into a temporary document, so it touches no object.
 */
#include "MarkerFileRep.h"

#include "MediaFileRep.h"
#include "SystemConfig.h"

std::unique_ptr<MarkerFileRep> MarkerFileRep::createWithOwner(MediaFileRep *owner)
{
    auto rep = std::make_unique<MarkerFileRep>();
    rep->mOwner = owner;
    // A null owner still yields an object, but one with no path set here.
    if (owner)
        rep->setFullPath(pathForOwner(*owner));
    return rep;
}

QString MarkerFileRep::pathForOwner(const MediaFileRep &owner)
{
    const QString base = systemConfig ? systemConfig->markerFilesDir() : QString();
    return AppendPathComponent(base, owner.relativeMarkerPath());
}

std::optional<bool> MarkerFileRep::UseJWOf(const QByteArray &bytes)
{
    pugi::xml_document doc;
    // Empty bytes or a missing root element also give nullopt, which stays distinct from a flag
    // that reads false.
    if (bytes.isEmpty() || !doc.load_buffer(bytes.constData(), size_t(bytes.size())) || !doc.document_element())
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
    // Empty texts get no element; loadXML turns a missing one back into "".
    if (!mPubID.isEmpty())
        XMLFile::xmlAddString(mPubID, "pubID", to);
    if (!mIssue.isEmpty())
        XMLFile::xmlAddString(mIssue, "issue", to);
    if (!mBranchFileName.isEmpty())
        XMLFile::xmlAddString(mBranchFileName, "branchFileName", to);
    XMLFile::xmlAddArray(mMarkers, "markers", to);
}
