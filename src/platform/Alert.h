// Modal alerts: a message box in the desktop program, a line on standard error in the command line,
// a recorder in tests. The core only ever talks to the current AlertPresenter.
#pragma once

#include <QList>
#include <QString>

enum class AlertStyle { Informational, Warning, Critical };

struct AlertRecord
{
    AlertStyle style;
    QString message;
    QString info;
    QString button;
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // Returns when the user has dismissed the alert.
    virtual void showAlert(const AlertRecord &alert) = 0;
};

// The presenter in force; a terminal presenter when none was installed.
AlertPresenter *CurrentAlertPresenter();
// Installs a presenter (not owned); null restores the terminal presenter.
void SetAlertPresenter(AlertPresenter *presenter);
void ShowAlert(AlertStyle style, const QString &message, const QString &info, const QString &button);

// One line per alert on standard error.
class TerminalAlertPresenter : public AlertPresenter
{
public:
    void showAlert(const AlertRecord &alert) override;
};

// Keeps every alert; installs itself while it lives.
class AlertRecorder : public AlertPresenter
{
public:
    AlertRecorder();
    ~AlertRecorder() override;
    void showAlert(const AlertRecord &alert) override { mAlerts.append(alert); }
    const QList<AlertRecord> &alerts() const { return mAlerts; }
    void clear() { mAlerts.clear(); }

private:
    AlertPresenter *mPrevious;
    QList<AlertRecord> mAlerts;
};
