/*
 * Sends each alert given to ShowAlert to one current presenter, held in an unowned pointer, and
 * falls back to a static terminal presenter while that pointer is null.
 */
#include "Alert.h"

#include <cstdio>

namespace {
TerminalAlertPresenter gTerminal;
AlertPresenter *gPresenter = nullptr;
}

AlertPresenter *CurrentAlertPresenter() { return gPresenter ? gPresenter : &gTerminal; }

void SetAlertPresenter(AlertPresenter *presenter) { gPresenter = presenter; }

void ShowAlert(AlertStyle style, const QString &message, const QString &info, const QString &button)
{
    CurrentAlertPresenter()->showAlert(AlertRecord{style, message, info, button});
}

void TerminalAlertPresenter::showAlert(const AlertRecord &alert)
{
    const char *lead = alert.style == AlertStyle::Critical ? "Error"
                       : alert.style == AlertStyle::Warning ? "Warning"
                                                             : "Note";
    if (alert.info.isEmpty())
        std::fprintf(stderr, "%s: %s\n", lead, qUtf8Printable(alert.message));
    else
        std::fprintf(stderr, "%s: %s: %s\n", lead, qUtf8Printable(alert.message), qUtf8Printable(alert.info));
}

AlertRecorder::AlertRecorder() : mPrevious(gPresenter) { gPresenter = this; }

AlertRecorder::~AlertRecorder()
{
    // Steps back only if this recorder is still in force, so a presenter installed after it stays.
    // Nested recorders must be destroyed in reverse order for mPrevious to remain valid.
    if (gPresenter == this)
        gPresenter = mPrevious;
}
