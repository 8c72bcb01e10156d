/*
 * Ties widgets to the controllers' state objects, so that each side follows the other. Each
 * binding first copies the current state, because signals report later changes only, and then
 * connects. Where a widget can also change the state, a comparison, a blocked signal or a signal
 * sent for user input alone stops a change from going round in circles. The widget and the state
 * object must both exist when a binding is made; the connections end when either is destroyed.
 */
#include "ViewBindings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QWidget>

#include "WindowController.h"

void AttachWindow(QWidget *window, WindowController *controller)
{
    auto show = [window] {
        // A window that is already up comes to the front; a new one opens in front by itself.
        if (window->isVisible()) {
            window->raise();
            window->activateWindow();
        } else {
            window->show();
        }
    };
    QObject::connect(controller, &WindowController::showRequested, window, show);
    // Hiding sends no close event, so a view whose closeEvent calls the controller is not called
    // back from here.
    QObject::connect(controller, &WindowController::closeRequested, window, [window] { window->hide(); });
    // A controller shown before this call has already sent its request, so the window catches up
    // here.
    if (controller->isVisible())
        show();
}

void BindLabel(QLabel *label, TextField *field)
{
    label->setText(field->text());
    label->setEnabled(field->isEnabled());
    QObject::connect(field, &TextField::textChanged, label, &QLabel::setText);
    QObject::connect(field, &TextField::enabledChanged, label, &QWidget::setEnabled);
}

// Typing sets the field, whose textChanged comes back with the same text and is ignored; setting
// it again would move the cursor to the end. An empty text that is not null counts as set and
// clears the edit.
void BindLineEdit(QLineEdit *edit, TextField *field)
{
    // A field that was never set shows what the window definition gives it.
    if (!field->text().isNull())
        edit->setText(field->text());
    else
        field->setText(edit->text());
    edit->setEnabled(field->isEnabled());
    QObject::connect(field, &TextField::textChanged, edit, [edit](const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    });
    QObject::connect(field, &TextField::enabledChanged, edit, &QWidget::setEnabled);
    QObject::connect(edit, &QLineEdit::textEdited, field, &TextField::setText);
}

void BindPlainTextEdit(QPlainTextEdit *edit, TextField *field)
{
    if (!field->text().isNull())
        edit->setPlainText(field->text());
    else
        field->setText(edit->toPlainText());
    edit->setEnabled(field->isEnabled());
    QObject::connect(field, &TextField::textChanged, edit, [edit](const QString &text) {
        if (edit->toPlainText() != text)
            edit->setPlainText(text);
    });
    QObject::connect(field, &TextField::enabledChanged, edit, &QWidget::setEnabled);
    // Unlike textEdited above, this signal also follows setPlainText, so both directions compare
    // before they write.
    QObject::connect(edit, &QPlainTextEdit::textChanged, field, [edit, field] {
        if (field->text() != edit->toPlainText())
            field->setText(edit->toPlainText());
    });
}

void BindButton(QAbstractButton *button, Button *state)
{
    button->setEnabled(state->isEnabled());
    QObject::connect(state, &Button::enabledChanged, button, &QWidget::setEnabled);
    if (button->isCheckable()) {
        button->setChecked(state->state());
        QObject::connect(state, &Button::stateChanged, button, [button](bool on) {
            if (button->isChecked() != on) {
                // Without the block, toggled would report the controller's own change back to it.
                QSignalBlocker block(button);
                button->setChecked(on);
            }
        });
        // toggled comes before clicked, so the action the button sends reads the new state.
        QObject::connect(button, &QAbstractButton::toggled, state, &Button::setState);
    }
}

void BindComboBox(QComboBox *combo, PopUpButton *popUp)
{
    auto fillItems = [combo, popUp] {
        // Clearing and refilling move the current index, which would otherwise overwrite the
        // selection in popUp before it is read below.
        QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(popUp->itemTitles());
        combo->setCurrentIndex(popUp->indexOfSelectedItem());
    };
    // A pop-up without titles takes those of the layout; one that has titles replaces them.
    if (popUp->itemTitles().isEmpty()) {
        QStringList titles;
        for (int i = 0; i < combo->count(); ++i)
            titles.append(combo->itemText(i));
        popUp->setItemTitles(titles);
    }
    fillItems();
    QObject::connect(popUp, &PopUpButton::itemsChanged, combo, fillItems);
    QObject::connect(popUp, &PopUpButton::selectionChanged, combo, [combo](int index) {
        if (combo->currentIndex() != index) {
            QSignalBlocker block(combo);
            combo->setCurrentIndex(index);
        }
    });
    QObject::connect(combo, &QComboBox::currentIndexChanged, popUp, &PopUpButton::selectItemAtIndex);
}
