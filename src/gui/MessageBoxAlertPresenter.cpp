#include "MessageBoxAlertPresenter.h"

#include <QMessageBox>

void MessageBoxAlertPresenter::Fill(QMessageBox &box, const AlertRecord &alert)
{
    box.setIcon(alert.style == AlertStyle::Critical  ? QMessageBox::Critical
                : alert.style == AlertStyle::Warning ? QMessageBox::Warning
                                                     : QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Zelvo Media Updater"));
    box.setText(alert.message);
    // Plain lines would run together where the box wraps them: each gets a paragraph, its text escaped
    // (a path or a value may hold "<" or "&").
    const QStringList lines = alert.info.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 1) {
        QString html;
        for (const QString &line : lines)
            html += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
        box.setInformativeText(html);
    } else {
        box.setInformativeText(alert.info);
    }
    box.addButton(alert.button, QMessageBox::AcceptRole);
}

void MessageBoxAlertPresenter::showAlert(const AlertRecord &alert)
{
    QMessageBox box;
    Fill(box, alert);
    box.exec();
}
