// Paces the repaints of one top-level window: at most one pass of painting every kIntervalMs. A run changes
// the window's texts, bars and rows for every file, a thousand times a second on a fast server, and Qt paints
// the whole window for each of them (a progress bar even at once, inside setValue); what the eye can follow
// is a few tens of frames a second. The first change after a quiet interval paints at once; later ones wait
// for the interval's end and paint together, so the last state always shows. Widgets' values change at once
// either way: only the painting waits.
#pragma once

#include <QObject>
#include <QtGlobal>

#include "Clock.h"

class QWidget;

class PaintPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 50;

    // Watches window (a top-level widget), which must outlive the pacer's use.
    explicit PaintPacer(QWidget *window);

    // Passes of painting that waited for the interval's end (for tests and the bench).
    int deferredPasses() const { return mDeferred; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintNow();

    QWidget *mWindow;
    Timer mTimer;
    qint64 mLastMs = -1;
    bool mReleasing = false;
    int mDeferred = 0;
};
