// Window controllers without widgets: a window's state (loaded, visible) and the state of its controls
// (texts, enabled flags, check boxes, pop-ups). The desktop program attaches a view to each
// controller; tests and the command line read the same state directly.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// A text field or label.
class TextField : public QObject
{
    Q_OBJECT
public:
    explicit TextField(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return mText; }
    // Never null: a field reads as an empty text until something is typed or set.
    QString stringValue() const { return mText.isNull() ? QString(QLatin1String("")) : mText; }
    void setText(const QString &text);
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled);

Q_SIGNALS:
    void textChanged(const QString &text);
    void enabledChanged(bool enabled);

private:
    QString mText;
    bool mEnabled = true;
};

// A push button or check box.
class Button : public QObject
{
    Q_OBJECT
public:
    explicit Button(QObject *parent = nullptr) : QObject(parent) {}

    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled);
    // On or off (check boxes).
    bool state() const { return mState; }
    void setState(bool on);

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void stateChanged(bool on);

private:
    bool mEnabled = true;
    bool mState = false;
};

// A pop-up button: a list of item titles and the index of the selected item (-1 for none).
class PopUpButton : public QObject
{
    Q_OBJECT
public:
    explicit PopUpButton(QObject *parent = nullptr) : QObject(parent) {}

    QStringList itemTitles() const { return mItems; }
    void setItemTitles(const QStringList &titles);
    int indexOfSelectedItem() const { return mIndex; }
    // An index outside the items selects nothing.
    void selectItemAtIndex(int index);

Q_SIGNALS:
    void itemsChanged();
    void selectionChanged(int index);

private:
    QStringList mItems;
    int mIndex = -1;
};

// A window that is loaded on first use and shown or closed by its controller or by the user.
class WindowController : public QObject
{
    Q_OBJECT
public:
    // windowName is the name of the window's definition ("Password", "Preferences", ...).
    explicit WindowController(const QString &windowName, QObject *parent = nullptr);
    ~WindowController() override;

    QString windowName() const { return mWindowName; }
    bool isWindowLoaded() const { return mLoaded; }
    // Loads the window once: windowDidLoad runs on the first call only.
    void loadWindow();
    bool isVisible() const { return mVisible; }
    // Loads the window, makes it visible and brings it to the front.
    void showWindow();
    // Hides the window; windowWillClose runs when it was visible. Also what the view calls when the user
    // closes the window.
    void close();

Q_SIGNALS:
    // The view brings the window on screen (also when it is already visible: to the front).
    void showRequested();
    // The view hides the window.
    void closeRequested();

protected:
    virtual void windowDidLoad() {}
    virtual void windowWillClose() {}

private:
    QString mWindowName;
    bool mLoaded = false;
    bool mVisible = false;
};
