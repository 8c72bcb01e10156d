/*
 * Keeps the congregation's identification as text elements in AuthorizationInfo.xml in the support
 * directory. The constructor publishes the object through the global authorizationInfo, sets the
 * file's path, adds itself to savers() and only then loads the settings.
 */
#include "AuthorizationInfo.h"

#include "Platform.h"

#include <QDir>

AuthorizationInfo *authorizationInfo = nullptr;

AuthorizationInfo::AuthorizationInfo()
{
    authorizationInfo = this;
    const QString supportDir = SupportDirectory();
    setFullPath(QDir(supportDir).filePath(QStringLiteral("AuthorizationInfo.xml")));
    savers().push_back(this);
    loadSettings();
}

AuthorizationInfo::~AuthorizationInfo()
{
    // Only the instance the global points to clears it, so destroying an older one leaves a newer
    // one reachable.
    if (authorizationInfo == this)
        authorizationInfo = nullptr;
}

void AuthorizationInfo::saveXML(pugi::xml_node to)
{
    XMLFile::xmlAddString(mCongregationName, "congregationName", to);
    XMLFile::xmlAddString(mSystemName, "systemName", to);
    XMLFile::xmlAddString(mCity, "city", to);
    XMLFile::xmlAddString(mState, "state", to);
    XMLFile::xmlAddString(mCountry, "country", to);
    // The element name differs from the member's; loadXML reads the same name, so both must change
    // together.
    XMLFile::xmlAddString(mContactEmail, "coordinatorEmail", to);
    XMLFile::xmlAddString(mNotes, "authorizationRequestNotes", to);
}

void AuthorizationInfo::loadXML(pugi::xml_node from)
{
    mCongregationName = XMLFile::stringFromXML(from, "congregationName");
    mSystemName = XMLFile::stringFromXML(from, "systemName");
    mCity = XMLFile::stringFromXML(from, "city");
    mState = XMLFile::stringFromXML(from, "state");
    mCountry = XMLFile::stringFromXML(from, "country");
    mContactEmail = XMLFile::stringFromXML(from, "coordinatorEmail");
    mNotes = XMLFile::stringFromXML(from, "authorizationRequestNotes");
}
