// A table that leaves the keyboard alone: every key press and release goes on to the parent unhandled.
#pragma once

#include <QTableView>

class NoKeyTableView : public QTableView
{
    Q_OBJECT
public:
    explicit NoKeyTableView(QWidget *parent = nullptr) : QTableView(parent) {}

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};
