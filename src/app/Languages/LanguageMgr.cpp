/*
 * Keeps the list of languages read from a system directory and the one selected from it, and tells
 * listeners when either changes. A load empties the list, lets the XML file fill it through
 * loadXML, falls back to one built-in language and then selects by abbreviation. Object arrays can
 * only yield languages once the constructor has registered the class.
 */
#include "LanguageMgr.h"

#include "Log.h"

#include <QDir>

LanguageMgr *languageMgr = nullptr;

LanguageMgr::LanguageMgr()
{
    languageMgr = this;
    XMLFile::registerClass(QStringLiteral("Language"), [] { return std::static_pointer_cast<XMLSaver>(Language::create()); });
}

LanguageMgr::~LanguageMgr()
{
    if (languageMgr == this)
        languageMgr = nullptr;
}

void LanguageMgr::load(const QString &systemDir, const QString &abbrev)
{
    Log("LanguageMgr load");
    // While this is set, loadXML keeps its own signals back, so listeners see one about-to-change
    // and changed pair around the whole load, fallback included.
    mLoading = true;
    Q_EMIT languagesAboutToChange();
    mLanguages.clear();
    {
        XMLFile file;
        file.setFullPath(QDir(systemDir).filePath(QStringLiteral("Languages.xml")));
        file.savers().push_back(this);
        file.load();
    }
    if (mLanguages.isEmpty()) {
        auto asl = Language::create();
        asl->setName(QStringLiteral("American SL"));
        asl->setAbbrev(QStringLiteral("ASL"));
        mLanguages.append(asl);
    }
    mLoading = false;
    Q_EMIT languagesChanged();
    // The list now holds new objects, so the selection is looked up again; an unknown abbreviation
    // selects null.
    setSelectedLanguage(findAbbrev(abbrev));
}

std::shared_ptr<Language> LanguageMgr::findAbbrev(const QString &abbrev) const
{
    for (const auto &language : mLanguages)
        if (language->abbrev() == abbrev)
            return language;
    return nullptr;
}

void LanguageMgr::setSelectedLanguage(const std::shared_ptr<Language> &language)
{
    if (mSelectedLanguage == language)
        return;
    mSelectedLanguage = language;
    Q_EMIT selectedLanguageChanged();
}

void LanguageMgr::loadXML(pugi::xml_node from)
{
    QList<std::shared_ptr<Language>> list;
    if (auto array = XMLFile::arrayFromXML(from, "languages")) {
        // Items of another class fail the cast and are left out.
        for (const auto &item : *array)
            if (auto language = std::dynamic_pointer_cast<Language>(item))
                list.append(language);
    }
    if (!mLoading)
        Q_EMIT languagesAboutToChange();
    mLanguages = list;
    if (!mLoading)
        Q_EMIT languagesChanged();
}

void LanguageMgr::saveXML(pugi::xml_node to)
{
    XMLObjectArray items;
    for (const auto &language : mLanguages)
        items.push_back(language);
    XMLFile::xmlAddArray(items, "languages", to);
}
