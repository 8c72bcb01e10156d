#include "NoKeyTableView.h"

#include <QKeyEvent>

// QWidget's handlers ignore the event, so Qt hands it to the parent widget.
void NoKeyTableView::keyPressEvent(QKeyEvent *event) { QWidget::keyPressEvent(event); }

void NoKeyTableView::keyReleaseEvent(QKeyEvent *event) { QWidget::keyReleaseEvent(event); }
