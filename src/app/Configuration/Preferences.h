// The user's preferences ("Zelvo Media Updater Preferences.xml").
#pragma once

#include "XMLFile.h"

class Preferences : public XMLFile, public XMLSaver
{
    Q_OBJECT
public:
    Preferences();
    ~Preferences() override;

    bool autoStart() const { return mAutoStart; }
    // Changes memory only; saveXML writes the value when the file is saved.
    void setAutoStart(bool on) { mAutoStart = on; }

    void saveXML(pugi::xml_node to) override;
    void loadXML(pugi::xml_node from) override;

private:
    // Applies until loadXML replaces it with the value read from the file.
    bool mAutoStart = false;
};

extern Preferences *prefs;
