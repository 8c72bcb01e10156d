/*
 * Shows the preferences by tying each form field to its counterpart in the controller. The
 * language pop-up is wired by hand: a choice goes into the controller's selection model, and
 * changes there come back through selectLanguageFromController(). Saving and closing are passed to
 * the controller.
 */
#include "PreferencesView.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "PreferencesWinCon.h"
#include "ViewBindings.h"
#include "ui_Preferences.h"

PreferencesView::PreferencesView(PreferencesWinCon *winCon, QWidget *parent)
    : QDialog(parent), mWinCon(winCon), mUi(std::make_unique<Ui::Preferences>())
{
    mUi->setupUi(this);
    BindComboBox(mUi->mSystemTypePopUp, &winCon->systemTypePopUp());
    BindLineEdit(mUi->mBaseDirFld, &winCon->baseDirFld());
    BindLineEdit(mUi->mPasswordFld, &winCon->passwordFld());
    BindLineEdit(mUi->mPasswordAgainFld, &winCon->passwordAgainFld());
    // The note shows only while it says something.
    BindLabel(mUi->mPasswordNoteFld, &winCon->passwordNoteFld());
    // Sets the state at opening; the connection below handles only later changes of the text.
    mUi->mPasswordNoteFld->setVisible(!winCon->passwordNoteFld().text().isEmpty());
    connect(&winCon->passwordNoteFld(), &TextField::textChanged, mUi->mPasswordNoteFld,
            [label = mUi->mPasswordNoteFld](const QString &text) { label->setVisible(!text.isEmpty()); });
    BindLineEdit(mUi->mCongregationNameFld, &winCon->congregationNameFld());
    BindLineEdit(mUi->mSystemNameFld, &winCon->systemNameFld());
    BindLineEdit(mUi->mCityFld, &winCon->cityFld());
    BindLineEdit(mUi->mStateFld, &winCon->stateFld());
    BindLineEdit(mUi->mCountryFld, &winCon->countryFld());
    BindLineEdit(mUi->mContactEmailFld, &winCon->contactEmailFld());
    BindPlainTextEdit(mUi->mNotesFld, &winCon->notesFld());

    // The language pop-up shows the controller's list and its selection; choosing an entry selects it.
    QComboBox *languages = mUi->mLanguagesView;
    languages->setModel(&winCon->languagesCon());
    // A reset of the list can disturb the pop-up's current entry, so it is read again from the
    // selection.
    connect(&winCon->languagesCon(), &QAbstractItemModel::modelReset, this,
            &PreferencesView::selectLanguageFromController);
    connect(&winCon->languagesSelection(), &QItemSelectionModel::selectionChanged, this,
            &PreferencesView::selectLanguageFromController);
    // activated comes only from the user's choice, not from setCurrentIndex(), so the two
    // directions do not chase each other.
    connect(languages, &QComboBox::activated, this, [this](int row) {
        QItemSelectionModel &selection = mWinCon->languagesSelection();
        selection.select(mWinCon->languagesCon().index(row, 0), QItemSelectionModel::ClearAndSelect);
    });
    // Needed because setModel() may have made the first entry current, whatever the controller has
    // selected.
    selectLanguageFromController();

    // The labels of both groups line up.
    QList<QLabel *> labels;
    int labelWidth = 0;
    // The first loop finds the widest label, the second gives that width to all: 80 and 120 both
    // become 120. Rows without a label are skipped.
    for (QFormLayout *form : {mUi->mSystemLayout, mUi->mIdentificationLayout}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole);
            if (auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr) {
                labels.append(label);
                labelWidth = std::max(labelWidth, label->sizeHint().width());
            }
        }
    }
    for (QLabel *label : labels)
        label->setMinimumWidth(labelWidth);
    // Comes after the labels are widened, as that changes the size hint. A hint of 1400 x 700
    // gives a minimum of 1280 x 700.
    setMinimumSize(sizeHint().boundedTo(QSize(1280, 760)));

    connect(winCon, &WindowController::showRequested, this, [this] { mUi->mSystemTypePopUp->setFocus(); });
    AttachWindow(this, winCon);
}

PreferencesView::~PreferencesView() = default;

void PreferencesView::selectLanguageFromController()
{
    // With nothing selected, -1 remains and the pop-up shows no entry. Of several selected rows,
    // the last in the list wins.
    int row = -1;
    for (const QModelIndex &index : mWinCon->languagesSelection().selectedIndexes())
        row = std::max(row, index.row());
    QSignalBlocker block(mUi->mLanguagesView);
    mUi->mLanguagesView->setCurrentIndex(row);
}

void PreferencesView::save() { mWinCon->save(); }

void PreferencesView::chooseBaseDir()
{
    QString dir = QFileDialog::getExistingDirectory(this, tr("Base Directory of the Media Library"),
                                                    mUi->mBaseDirFld->text());
    // Cancelling returns an empty string and leaves the field as it was.
    if (!dir.isEmpty())
        mWinCon->baseDirFld().setText(dir);
}

void PreferencesView::reject()
{
    // Once the controller no longer counts as visible, QDialog's own reject() runs instead of
    // closing the controller again.
    if (mWinCon->isVisible())
        mWinCon->close();
    else
        QDialog::reject();
}
