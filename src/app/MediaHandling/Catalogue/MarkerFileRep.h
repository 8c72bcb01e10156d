// The small XML file beside a media file that says where the media file is fetched from.
#pragma once

#include "XMLFile.h"

#include <QString>
#include <memory>
#include <optional>

class MediaFileRep;

class MarkerFileRep : public XMLFile, public XMLSaver
{
    Q_OBJECT
public:
    // A marker file object for the record, with its path set; its content is not loaded.
    static std::unique_ptr<MarkerFileRep> createWithOwner(MediaFileRep *owner);
    // markerFilesDir / relPath / fileName.xml
    static QString pathForOwner(const MediaFileRep &owner);
    // Whether the marker file's bytes name the publisher as the media file's source; nullopt when they do not
    // parse. A look ahead that logs nothing; the record's own marker file is still loaded after.
    static std::optional<bool> UseJWOf(const QByteArray &bytes);

    MarkerFileRep();
    ~MarkerFileRep() override;

    void loadXML(pugi::xml_node from) override;
    void saveXML(pugi::xml_node to) override;

    const XMLObjectArray &markers() const { return mMarkers; }
    MediaFileRep *owner() const { return mOwner; }
    void setOwner(MediaFileRep *owner) { mOwner = owner; }
    bool useJW() const { return mUseJW; }
    void setUseJW(bool v) { mUseJW = v; }
    QString pubID() const { return mPubID; }
    void setPubID(const QString &v) { mPubID = v; }
    QString issue() const { return mIssue; }
    void setIssue(const QString &v) { mIssue = v; }
    QString branchFileName() const { return mBranchFileName; }
    void setBranchFileName(const QString &v) { mBranchFileName = v; }

private:
    XMLObjectArray mMarkers;
    MediaFileRep *mOwner = nullptr;
    bool mUseJW = false;
    QString mPubID;
    QString mIssue;
    QString mBranchFileName;
};
