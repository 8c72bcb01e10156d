/*
 * Holds the state of windows and their controls and emits a signal when it changes, so that views
 * can follow. Windows load once, on demand, and showWindow() asks for the front each time.
 */
#include "WindowController.h"

void TextField::setText(const QString &text)
{
    // QString compares null and empty as equal, so the second test lets a change between them
    // through.
    if (text == mText && text.isNull() == mText.isNull())
        return;
    mText = text;
    Q_EMIT textChanged(mText);
}

void TextField::setEnabled(bool enabled)
{
    if (enabled == mEnabled)
        return;
    mEnabled = enabled;
    Q_EMIT enabledChanged(enabled);
}

void Button::setEnabled(bool enabled)
{
    if (enabled == mEnabled)
        return;
    mEnabled = enabled;
    Q_EMIT enabledChanged(enabled);
}

void Button::setState(bool on)
{
    if (on == mState)
        return;
    mState = on;
    Q_EMIT stateChanged(on);
}

void PopUpButton::setItemTitles(const QStringList &titles)
{
    mItems = titles;
    // Listeners must read the index again on itemsChanged(): a selection beyond a shorter list is
    // dropped without selectionChanged().
    if (mIndex >= mItems.size())
        mIndex = -1;
    Q_EMIT itemsChanged();
}

void PopUpButton::selectItemAtIndex(int index)
{
    if (index < 0 || index >= mItems.size())
        index = -1;
    if (index == mIndex)
        return;
    mIndex = index;
    Q_EMIT selectionChanged(index);
}

WindowController::WindowController(const QString &windowName, QObject *parent)
    : QObject(parent), mWindowName(windowName)
{
}

WindowController::~WindowController() = default;

void WindowController::loadWindow()
{
    if (mLoaded)
        return;
    // Set before the hook, so a loadWindow() call from within windowDidLoad() returns at once.
    mLoaded = true;
    windowDidLoad();
}

void WindowController::showWindow()
{
    loadWindow();
    mVisible = true;
    Q_EMIT showRequested();
}

void WindowController::close()
{
    if (!mVisible)
        return;
    // The window still counts as visible here, so a windowWillClose() override must not call
    // close().
    windowWillClose();
    mVisible = false;
    Q_EMIT closeRequested();
}
