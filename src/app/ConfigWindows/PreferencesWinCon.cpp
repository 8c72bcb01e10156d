#include "PreferencesWinCon.h"

#include "AuthorizationInfo.h"
#include "Distributor.h"
#include "JSONNode.h"
#include "LanguageMgr.h"
#include "MACAddress.h"
#include "SystemConfig.h"

PreferencesWinCon *preferencesWinCon = nullptr;

LanguagesListModel::LanguagesListModel(QObject *parent) : QAbstractListModel(parent) {}

void LanguagesListModel::feedFromLanguageMgr()
{
    if (mFed || !languageMgr)
        return;
    mFed = true;
    connect(languageMgr, &LanguageMgr::languagesChanged, this, &LanguagesListModel::reload);
    reload();
}

void LanguagesListModel::reload()
{
    beginResetModel();
    mEntries.clear();
    if (languageMgr) {
        for (const auto &language : languageMgr->languages())
            mEntries.push_back({language->name(), language->abbrev()});
    }
    endResetModel();
}

int LanguagesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(mEntries.size());
}

QVariant LanguagesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const Entry &entry = mEntries[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return entry.name;
    if (role == Qt::ToolTipRole || role == AbbrevRole)
        return entry.abbrev;
    return QVariant();
}

int LanguagesListModel::rowOfAbbrev(const QString &abbrev) const
{
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].abbrev == abbrev)
            return static_cast<int>(i);
    }
    return -1;
}

QString LanguagesListModel::abbrevAtRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return mEntries[static_cast<size_t>(row)].abbrev;
}

int IndexForSystemType(uint32_t systemType)
{
    switch (systemType) {
    case kSystemTypeKH:
        return 1;
    case kSystemTypeAH:
        return 2;
    case kSystemTypeDC:
        return 3;
    default:
        return 0;
    }
}

uint32_t SystemTypeForIndex(int index)
{
    switch (index) {
    case 1:
        return kSystemTypeKH;
    case 2:
        return kSystemTypeAH;
    case 3:
        return kSystemTypeDC;
    default:
        return kSystemTypePersonal;
    }
}

PreferencesWinCon::PreferencesWinCon()
    : WindowController(QStringLiteral("Preferences")), mLanguagesSelection(&mLanguagesCon)
{
    preferencesWinCon = this;
    // A new list keeps the chosen language when it still offers it.
    connect(&mLanguagesCon, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { mKeptLanguage = selectedLanguageAbbrev(); });
    connect(&mLanguagesCon, &QAbstractItemModel::modelReset, this, [this] {
        const int row = mLanguagesCon.rowOfAbbrev(mKeptLanguage);
        if (row >= 0)
            mLanguagesSelection.select(mLanguagesCon.index(row, 0), QItemSelectionModel::ClearAndSelect);
        mKeptLanguage.clear();
    });
    // Each opening says whether the factory password is still the one in use.
    connect(this, &WindowController::showRequested, this, &PreferencesWinCon::showPasswordNote);
    mSystemTypePopUp.setItemTitles({tr("Personal"), tr("KH — meeting hall"), tr("AH — assembly venue"),
                                    tr("DC — distribution centre")});
}

PreferencesWinCon::~PreferencesWinCon()
{
    if (preferencesWinCon == this)
        preferencesWinCon = nullptr;
}

void PreferencesWinCon::windowDidLoad()
{
    mLanguagesCon.feedFromLanguageMgr();
    mBaseDirFld.setText(systemConfig->baseDir());
    mPasswordFld.setText(QString());
    mPasswordAgainFld.setText(QString());
    showPasswordNote();
    mSystemTypePopUp.selectItemAtIndex(IndexForSystemType(systemConfig->systemType()));

    // A null value leaves the field as the window defines it.
    auto fill = [](TextField &field, const QString &value) {
        if (!value.isNull())
            field.setText(value);
    };
    fill(mCongregationNameFld, authorizationInfo->congregationName());
    fill(mSystemNameFld, authorizationInfo->systemName());
    fill(mCityFld, authorizationInfo->city());
    fill(mStateFld, authorizationInfo->state());
    fill(mCountryFld, authorizationInfo->country());
    fill(mContactEmailFld, authorizationInfo->contactEmail());
    fill(mNotesFld, authorizationInfo->notes());

    if (systemConfig->ok()) {
        int row = mLanguagesCon.rowOfAbbrev(systemConfig->languageAbbrev());
        if (row >= 0)
            mLanguagesSelection.select(mLanguagesCon.index(row, 0), QItemSelectionModel::ClearAndSelect);
        else
            mLanguagesSelection.clearSelection();
    }
}

QByteArray PreferencesWinCon::authorizationRequest(const QString &languageAbbrev) const
{
    const QString empty(QLatin1String(""));
    auto root = JSONNode::createRoot();
    root->addString(QStringLiteral("authorizationRequest"), QStringLiteral("msgType"));
    root->addString(MACAddress::primaryAddressString(), QStringLiteral("uuid"));
    root->addString(authorizationInfo->congregationName(), QStringLiteral("congregationName"));
    root->addString(authorizationInfo->systemName(), QStringLiteral("systemName"));
    root->addString(authorizationInfo->city(), QStringLiteral("city"));
    root->addString(authorizationInfo->state(), QStringLiteral("state"));
    root->addString(authorizationInfo->country(), QStringLiteral("country"));
    root->addString(empty, QStringLiteral("coordinatorName"));
    root->addString(authorizationInfo->contactEmail(), QStringLiteral("coordinatorEmail"));
    root->addString(empty, QStringLiteral("coordinatorPhone"));
    root->addString(empty, QStringLiteral("sysAdminName"));
    root->addString(empty, QStringLiteral("sysAdminEmail"));
    root->addString(empty, QStringLiteral("sysAdminPhone"));
    root->addString(authorizationInfo->notes(), QStringLiteral("notes"));
    root->addType(systemConfig->systemType(), QStringLiteral("systemType"));
    root->addString(languageAbbrev, QStringLiteral("languageAbbrev"));
    return root->packed();
}

QString PreferencesWinCon::selectedLanguageAbbrev() const
{
    // With several entries selected, the last one counts.
    int last = -1;
    for (const QModelIndex &index : mLanguagesSelection.selectedIndexes())
        last = std::max(last, index.row());
    return mLanguagesCon.abbrevAtRow(last);
}

void PreferencesWinCon::showPasswordNote()
{
    const bool factory = systemConfig && systemConfig->usesFactoryPassword();
    mPasswordNoteFld.setText(factory ? tr("This installation still uses the factory password: choose a new one "
                                          "below, so that only its administrators can change these settings.")
                                     : QString());
}

void PreferencesWinCon::save()
{
    // One typo in a single field would lock the administrator out: the new password counts only as
    // typed twice alike, and nothing is applied until it is.
    if (mPasswordFld.stringValue() != mPasswordAgainFld.stringValue()) {
        mPasswordNoteFld.setText(tr("The two new passwords differ: type the same password in both fields, or "
                                    "leave both empty to keep the current one."));
        mPasswordAgainFld.setText(QString());
        return;
    }
    // The choice is taken now: a type change reloads the list before the language is applied.
    const QString chosenLanguage = selectedLanguageAbbrev();

    // A new type lays out the library anew, still with the stored base directory and language.
    uint32_t oldType = systemConfig->systemType();
    systemConfig->setSystemType(SystemTypeForIndex(mSystemTypePopUp.indexOfSelectedItem()));
    if (systemConfig->systemType() != oldType) {
        systemConfig->touch();
        systemConfig->setupSystemDir();
    }

    // The identification fields go to the authorization info.
    authorizationInfo->setCongregationName(mCongregationNameFld.stringValue());
    authorizationInfo->setSystemName(mSystemNameFld.stringValue());
    authorizationInfo->setCity(mCityFld.stringValue());
    authorizationInfo->setState(mStateFld.stringValue());
    authorizationInfo->setCountry(mCountryFld.stringValue());
    authorizationInfo->setContactEmail(mContactEmailFld.stringValue());
    authorizationInfo->setNotes(mNotesFld.stringValue());
    authorizationInfo->touch();

    // The authorization request carries the language in force before this save.
    if (distributor)
        distributor->send(authorizationRequest(systemConfig->languageAbbrev()));

    // The base directory, and the password when a new one was typed.
    systemConfig->setBaseDir(mBaseDirFld.stringValue());
    if (!mPasswordFld.stringValue().isEmpty())
        systemConfig->setPassword(mPasswordFld.stringValue());
    mPasswordFld.setText(QString());
    mPasswordAgainFld.setText(QString());

    // The chosen language applies only to a usable library.
    if (systemConfig->ok() && !chosenLanguage.isNull())
        systemConfig->setLanguageAbbrev(chosenLanguage);

    // The configuration is saved later, and the window closes.
    systemConfig->touch();
    close();
}
