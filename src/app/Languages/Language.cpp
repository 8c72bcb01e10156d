/*
 * Stores a language's name and abbreviation in XML and reads them back under the same two keys.
 */
#include "Language.h"

std::shared_ptr<Language> Language::create() { return std::make_shared<Language>(); }

void Language::saveXML(pugi::xml_node to)
{
    XMLFile::xmlAddString(mName, "name", to);
    XMLFile::xmlAddString(mAbbrev, "abbrev", to);
}

void Language::loadXML(pugi::xml_node from)
{
    mName = XMLFile::stringFromXML(from, "name");
    mAbbrev = XMLFile::stringFromXML(from, "abbrev");
}
