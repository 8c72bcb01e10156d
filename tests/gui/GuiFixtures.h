// Fixtures of the widget tests: stored settings for a library in the test's directory, and a catalogue of
// realistic records.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Writes the settings files as a configured installation has them: base directory, type and language
// (through a short-lived App, so the files are in the form the program writes).
void StoreSettings(const QString &baseDir, uint32_t systemType, const QString &languageAbbrev);

// Lookup.xml of a library of every kind of record, about count records: Bible chapters and verses, songs,
// pictures and other videos, with realistic names, sizes and dates.
QByteArray RealisticLookupXML(int count);

// Languages.xml with a handful of sign languages.
QByteArray RealisticLanguagesXML();
