// The installation's identification for the distribution server (AuthorizationInfo.xml).
#pragma once

#include "XMLFile.h"

// Plain values that the preferences window shows and stores back. The setters change memory only,
// so PreferencesWinCon calls touch() once after setting them all.
class AuthorizationInfo : public XMLFile, public XMLSaver
{
    Q_OBJECT
public:
    AuthorizationInfo();
    ~AuthorizationInfo() override;

    // A null string has a meaning for the preferences window: it leaves the matching field as the
    // window defines it.
    QString congregationName() const { return mCongregationName; }
    void setCongregationName(const QString &v) { mCongregationName = v; }
    QString systemName() const { return mSystemName; }
    void setSystemName(const QString &v) { mSystemName = v; }
    QString city() const { return mCity; }
    void setCity(const QString &v) { mCity = v; }
    QString state() const { return mState; }
    void setState(const QString &v) { mState = v; }
    QString country() const { return mCountry; }
    void setCountry(const QString &v) { mCountry = v; }
    QString contactEmail() const { return mContactEmail; }
    void setContactEmail(const QString &v) { mContactEmail = v; }
    QString notes() const { return mNotes; }
    void setNotes(const QString &v) { mNotes = v; }

    void saveXML(pugi::xml_node to) override;
    void loadXML(pugi::xml_node from) override;

private:
    QString mCongregationName, mSystemName, mCity, mState, mCountry, mContactEmail, mNotes;
};

// Set by the constructor and cleared by the destructor if it still points to that object.
extern AuthorizationInfo *authorizationInfo;
