// The programs' texts in the user's language: Qt's translators over the .qm files of the installation.
// Log lines never go through them.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Where the package installs zelvo_LANG.qm.
QString InstalledTranslationsDir();

// Installs the translation of the locale's languages from dir (zelvo_LANG.qm, the most specific first)
// on the running application. True when one was installed; a language other than English without a
// file keeps the English texts with one log line. A second call replaces the first one's translation.
bool InstallTranslations(const QLocale &locale, const QString &dir);

// The English texts of the "General" string table, as the translation template lists them.
QStringList GeneralTableTexts();
