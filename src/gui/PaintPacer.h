// Paces one top-level window's passes of layout and painting: at most one every kIntervalMs. A run changes
// the window's texts, bars and rows for every file, a thousand times a second on a fast server, and Qt lays
// out and paints the window for each change (a progress bar even at once, inside setValue; a label's new text
// sizes its layout afresh); what the eye can follow is a few tens of frames a second. The first request after
// a quiet interval goes through at once; later ones wait for the interval's end and go together, so the last
// state always shows. Widgets' values change at once either way: only laying out and painting wait.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <functional>

#include "Clock.h"

class QWidget;

class PaintPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 50;

    // Paces window (a top-level widget) and the widgets in it while paces() holds (always without it): a run's
    // stream of changes, not the user's scrolling or typing at other times. The pacer is the window's child.
    explicit PaintPacer(QWidget *window, std::function<bool()> paces = {});
    ~PaintPacer() override;

    // Passes that waited for the interval's end.
    int deferredPasses() const { return mDeferred; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Whether a request now goes through; otherwise the pass is due at the interval's end.
    bool passesNow();
    void release();

    QWidget *mWindow;
    std::function<bool()> mPaces;
    Timer mTimer;
    qint64 mLastMs = -1;
    bool mReleasing = false;
    // A pass that went through at once stays open for the requests already posted with it (a label's
    // new text posts a layout request and an update request together) until its paint.
    bool mOpen = false;
    bool mPaintHeld = false;
    QList<QPointer<QWidget>> mHeldLayouts;
    int mDeferred = 0;
};
