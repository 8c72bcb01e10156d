// Ties widgets to the state of a window controller: the controller's state is what counts, the widget shows
// it and reports what the user does.
#pragma once

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class Button;
class PopUpButton;
class TextField;
class WindowController;

// Shows, raises and hides the window as the controller asks. The window itself reports the user's closing
// by calling the controller's close (see the views' closeEvent and reject).
void AttachWindow(QWidget *window, WindowController *controller);

// Read-only texts.
void BindLabel(QLabel *label, TextField *field);
// Editable texts: typing updates the field, setting the field updates the widget.
void BindLineEdit(QLineEdit *edit, TextField *field);
void BindPlainTextEdit(QPlainTextEdit *edit, TextField *field);
// Enabled flag; for check boxes also the state, in both directions.
void BindButton(QAbstractButton *button, Button *state);
// Items and selected index, in both directions.
void BindComboBox(QComboBox *combo, PopUpButton *popUp);
