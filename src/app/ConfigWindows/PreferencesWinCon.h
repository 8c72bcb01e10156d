// The preferences window: system type, sign language, base directory, configuration password and the
// congregation's identification. Saving stores them and sends an authorization request.
#pragma once

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <cstdint>

#include "WindowController.h"

// The languages of languageMgr, one row each, showing the name; follows every replacement of the list.
class LanguagesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { AbbrevRole = Qt::UserRole + 1 };

    explicit LanguagesListModel(QObject *parent = nullptr);
    // Starts following languageMgr (once).
    void feedFromLanguageMgr();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The row of the language with that abbreviation as findAbbrev finds it, or -1.
    int rowOfAbbrev(const QString &abbrev) const;
    QString abbrevAtRow(int row) const;

private:
    void reload();

    struct Entry
    {
        QString name;
        QString abbrev;
    };
    std::vector<Entry> mEntries;
    bool mFed = false;
};

// Pop-up index of a stored system type, and the type saved for an index.
int IndexForSystemType(uint32_t systemType);
uint32_t SystemTypeForIndex(int index);

class PreferencesWinCon : public WindowController
{
    Q_OBJECT
public:
    // Loads the "Preferences" window lazily; sets preferencesWinCon.
    PreferencesWinCon();
    ~PreferencesWinCon() override;

    // The save button: applies the controls, sends the authorization request and closes the window.
    Q_INVOKABLE void save();

    PopUpButton &systemTypePopUp() { return mSystemTypePopUp; }
    LanguagesListModel &languagesCon() { return mLanguagesCon; }
    QItemSelectionModel &languagesSelection() { return mLanguagesSelection; }
    TextField &baseDirFld() { return mBaseDirFld; }
    TextField &passwordFld() { return mPasswordFld; }
    TextField &congregationNameFld() { return mCongregationNameFld; }
    TextField &systemNameFld() { return mSystemNameFld; }
    TextField &cityFld() { return mCityFld; }
    TextField &stateFld() { return mStateFld; }
    TextField &countryFld() { return mCountryFld; }
    TextField &contactEmailFld() { return mContactEmailFld; }
    TextField &notesFld() { return mNotesFld; }

protected:
    // Fills the controls once.
    void windowDidLoad() override;

private:
    QByteArray authorizationRequest(const QString &languageAbbrev) const;
    // The abbreviation of the selected language (the last one of several), or null.
    QString selectedLanguageAbbrev() const;

    PopUpButton mSystemTypePopUp;
    LanguagesListModel mLanguagesCon;
    QItemSelectionModel mLanguagesSelection;
    TextField mBaseDirFld;
    TextField mPasswordFld;
    TextField mCongregationNameFld;
    TextField mSystemNameFld;
    TextField mCityFld;
    TextField mStateFld;
    TextField mCountryFld;
    TextField mContactEmailFld;
    TextField mNotesFld;
    QString mKeptLanguage;
};

extern PreferencesWinCon *preferencesWinCon;
