#include "Translations.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace {
std::unique_ptr<QTranslator> sTranslator;
std::unique_ptr<QTranslator> sQtTranslator;

bool IsEnglish(const QLocale &locale)
{
    return locale.language() == QLocale::English || locale.language() == QLocale::C;
}

// The translator of base_LANG.qm for the locale from dir, installed; null when there is none.
std::unique_ptr<QTranslator> Install(const QLocale &locale, const QString &base, const QString &dir)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, base, QStringLiteral("_"), dir))
        return nullptr;
    if (!QCoreApplication::installTranslator(translator.get())) {
        Log("InstallTranslations cannot install %s", qUtf8Printable(translator->filePath()));
        return nullptr;
    }
    return translator;
}
}

QString InstalledTranslationsDir()
{
    // Beside the program first: the package puts /usr/bin's files in /usr/share, a build for /usr/local
    // in /usr/local/share, and an unpacked package keeps the two together wherever it lies.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zelvo-media-updater/translations");
    if (QCoreApplication::instance() && QFileInfo(beside + QStringLiteral("/zelvo_en.qm")).isFile())
        return QDir::cleanPath(beside);
    return QStringLiteral(ZELVO_TRANSLATIONS_DIR);
}

QString QtTranslationsDir() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallTranslations(const QLocale &locale, const QString &dir, const QString &qtDir)
{
    for (std::unique_ptr<QTranslator> *t : {&sTranslator, &sQtTranslator}) {
        if (*t)
            QCoreApplication::removeTranslator(t->get());
        t->reset();
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    if (!IsEnglish(locale)) {
        // Qt's translators are asked last installed first: ours go on top of Qt's.
        sQtTranslator = Install(locale, QStringLiteral("qtbase"), qtDir);
        sTranslator = Install(locale, QStringLiteral("zelvo"), dir);
        if (sTranslator) {
            const QLocale language(sTranslator->language());
            if (!sQtTranslator) {
                Log("InstallTranslations no Qt translation for %s in %s: Qt's own dialogs stay in English",
                    qUtf8Printable(language.name()), qUtf8Printable(qtDir));
            } else if (QLocale(sQtTranslator->language()).language() != language.language()) {
                QCoreApplication::removeTranslator(sQtTranslator.get());
                sQtTranslator.reset();
            }
            QLocale::setDefault(language.language() == locale.language() ? locale : language);
            return true;
        }
        if (sQtTranslator) {
            QCoreApplication::removeTranslator(sQtTranslator.get());
            sQtTranslator.reset();
        }
        Log("InstallTranslations none for %s in %s: the texts stay in English", qUtf8Printable(locale.name()),
            qUtf8Printable(dir));
    }
    // English: the texts as written, with the plural forms of zelvo_en.qm.
    sTranslator = Install(english, QStringLiteral("zelvo"), dir);
    QLocale::setDefault(IsEnglish(locale) ? locale : english);
    return IsEnglish(locale) && sTranslator;
}
