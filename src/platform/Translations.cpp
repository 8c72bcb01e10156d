/*
 * Swaps the application's one translator, which sTranslator owns between calls.
 * InstallTranslations takes out the earlier one first, then either leaves the English texts or
 * loads and installs a file. The "General" texts are only marked and listed here, apart from that
 * path.
 */
#include "Translations.h"

#include "Log.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace {
// The "General" table's texts for lupdate, under the table's name as the context; General.strings
// holds the same texts by key (a test keeps the two alike).
const char *const kGeneralTexts[] = {
    QT_TRANSLATE_NOOP("General", "Download failed"),
    QT_TRANSLATE_NOOP("General", "OK"),
};

std::unique_ptr<QTranslator> sTranslator;
}

QString InstalledTranslationsDir() { return QStringLiteral(ZELVO_TRANSLATIONS_DIR); }

bool InstallTranslations(const QLocale &locale, const QString &dir)
{
    // Done before the language check, so that switching to English also removes the old
    // translation.
    if (sTranslator) {
        QCoreApplication::removeTranslator(sTranslator.get());
        sTranslator.reset();
    }
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("zelvo"), QStringLiteral("_"), dir)) {
        Log("InstallTranslations none for %s in %s: the texts stay in English", qUtf8Printable(locale.name()),
            qUtf8Printable(dir));
        return false;
    }
    if (!QCoreApplication::installTranslator(translator.get())) {
        Log("InstallTranslations cannot install %s", qUtf8Printable(translator->filePath()));
        return false;
    }
    // Kept only after success. Qt holds just a pointer to an installed translator, so the object
    // must live until it is removed.
    sTranslator = std::move(translator);
    return true;
}

QStringList GeneralTableTexts()
{
    QStringList texts;
    for (const char *text : kGeneralTexts)
        texts << QString::fromUtf8(text);
    return texts;
}
