// The languages offered for the current system type (Languages.xml in the system directory) and the one
// that matches the configured abbreviation.
#pragma once

#include "Language.h"
#include "XMLFile.h"

#include <QList>
#include <QObject>
#include <memory>

class LanguageMgr : public QObject, public XMLSaver
{
    Q_OBJECT
public:
    // Registers Language for object arrays; the list starts empty and is loaded by setupSystemDir.
    LanguageMgr();
    ~LanguageMgr() override;

    // Rebuilds the list from Languages.xml in systemDir (the default language when it yields none) and
    // selects the language of abbrev; the system settings call it once the system directory is known.
    void load(const QString &systemDir, const QString &abbrev);
    // The first language whose abbreviation equals abbrev exactly, or null.
    std::shared_ptr<Language> findAbbrev(const QString &abbrev) const;

    const QList<std::shared_ptr<Language>> &languages() const { return mLanguages; }
    std::shared_ptr<Language> selectedLanguage() const { return mSelectedLanguage; }
    void setSelectedLanguage(const std::shared_ptr<Language> &language);

    // Replaces the list with the "languages" object array (an absent array gives an empty list).
    void loadXML(pugi::xml_node from) override;
    void saveXML(pugi::xml_node to) override;

Q_SIGNALS:
    // Around every replacement of languages: a list model resets between the two.
    void languagesAboutToChange();
    void languagesChanged();
    void selectedLanguageChanged();

private:
    QList<std::shared_ptr<Language>> mLanguages;
    std::shared_ptr<Language> mSelectedLanguage;
    bool mLoading = false;
};

extern LanguageMgr *languageMgr;
