// Helpers of the widget tests: the windows' widgets are found by their outlet names.
#pragma once

#include <QWidget>
#include <stdexcept>
#include <string>

// The widget of that object name below root; throws (failing the test) when there is none.
template <typename T> T *Outlet(QObject *root, const char *name)
{
    T *widget = root->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("no outlet ") + name);
    return widget;
}
