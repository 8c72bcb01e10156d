/*
 * Keeps one setting, the autoStart flag, in an XML file in the support directory. The constructor
 * sets prefs and the path and joins savers() before it calls loadSettings.
 */
#include "Preferences.h"

#include "Platform.h"

#include <QDir>

Preferences *prefs = nullptr;

Preferences::Preferences()
{
    prefs = this;
    const QString supportDir = SupportDirectory();
    setFullPath(QDir(supportDir).filePath(QStringLiteral("Zelvo Media Updater Preferences.xml")));
    savers().push_back(this);
    loadSettings();
}

Preferences::~Preferences()
{
    if (prefs == this)
        prefs = nullptr;
}

void Preferences::saveXML(pugi::xml_node to) { XMLFile::xmlAddBool(mAutoStart, "autoStart", to); }

void Preferences::loadXML(pugi::xml_node from) { mAutoStart = XMLFile::boolFromXML(from, "autoStart"); }
