// One sign language of the list offered for a system type.
#pragma once

#include "XMLFile.h"

#include <QString>
#include <memory>

class Language : public XMLSaver
{
public:
    // A new, empty language.
    static std::shared_ptr<Language> create();

    QString name() const { return mName; }
    void setName(const QString &name) { mName = name; }
    QString abbrev() const { return mAbbrev; }
    void setAbbrev(const QString &abbrev) { mAbbrev = abbrev; }

    void saveXML(pugi::xml_node to) override;
    void loadXML(pugi::xml_node from) override;
    QString xmlClassName() const override { return QStringLiteral("Language"); }

private:
    QString mName;
    QString mAbbrev;
};
