// The programs' texts in the user's language: Qt's translators over the .qm files of the installation,
// Qt's own beside them, and the numbers, sizes and dates in the form of the language the texts are in.
// Log lines, the update's record and the metrics never go through them.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Where the package installs zelvo_LANG.qm: share/zelvo-media-updater/translations beside the program's
// bin/, else the directory of the build's installation prefix.
QString InstalledTranslationsDir();

// Where Qt's own translations (qtbase_LANG.qm) are.
QString QtTranslationsDir();

// Installs the translation of the locale's languages from dir (zelvo_LANG.qm, the most specific first) and
// Qt's own of the same language from qtDir on the running application. English, and a language without a
// file, keep the English texts with their plural forms (zelvo_en.qm); only the latter is logged. QLocale()
// is then the user's locale when the texts are in its language, else that language's default one, so that
// no window mixes two. True when a translation of the locale's language was installed. A second call
// replaces the first one's translators.
bool InstallTranslations(const QLocale &locale, const QString &dir, const QString &qtDir = QtTranslationsDir());
