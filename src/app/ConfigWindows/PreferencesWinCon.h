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

    // The save button: applies the controls, sends the authorization request and closes the window. When
    // the two password fields differ nothing is applied: the window stays open and says why.
    Q_INVOKABLE void save();
    // The note on the password: a word that the factory password should be changed, while it is in use.
    void showPasswordNote();

    PopUpButton &systemTypePopUp() { return mSystemTypePopUp; }
    LanguagesListModel &languagesCon() { return mLanguagesCon; }
    QItemSelectionModel &languagesSelection() { return mLanguagesSelection; }
    TextField &baseDirFld() { return mBaseDirFld; }
    TextField &passwordFld() { return mPasswordFld; }
    // The new password once more: a save applies a new password only when both fields agree.
    TextField &passwordAgainFld() { return mPasswordAgainFld; }
    // Said while the factory password is in use, or when the two password fields differ; else empty.
    TextField &passwordNoteFld() { return mPasswordNoteFld; }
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
    TextField mPasswordAgainFld;
    TextField mPasswordNoteFld;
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
