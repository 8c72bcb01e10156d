#include "ProgressView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "ProgressWinCon.h"
#include "ViewBindings.h"
#include "ui_Progress.h"

namespace {
// QProgressBar counts in int; byte counts of large files do not fit, so the bar counts in steps of a
// ten-thousandth of the range.
constexpr int kBarSteps = 10000;

void ApplyIndicator(QProgressBar *bar, const ProgressIndicator *indicator)
{
    if (!indicator->isDisplayedWhenStopped())
        bar->setVisible(indicator->isAnimating());
    if (indicator->isIndeterminate()) {
        // A busy bar moves by itself; a still one shows an empty range.
        if (indicator->isAnimating())
            bar->setRange(0, 0);
        else {
            bar->setRange(0, kBarSteps);
            bar->setValue(0);
        }
        bar->setTextVisible(false);
        return;
    }
    const double max = indicator->maxValue();
    double fraction = max > 0 ? indicator->doubleValue() / max : 0;
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    bar->setRange(0, kBarSteps);
    bar->setValue(static_cast<int>(std::lround(fraction * kBarSteps)));
    bar->setTextVisible(true);
}
}

void BindProgressBar(QProgressBar *bar, ProgressIndicator *indicator)
{
    ApplyIndicator(bar, indicator);
    QObject::connect(indicator, &ProgressIndicator::changed, bar, [bar, indicator] { ApplyIndicator(bar, indicator); });
}

ProgressView::ProgressView(ProgressWinCon *winCon, QWidget *parent)
    : QFrame(parent), mWinCon(winCon), mUi(std::make_unique<Ui::Progress>())
{
    mUi->setupUi(this);
    BindLabel(mUi->mLabel, winCon->label());
    BindLabel(mUi->mLabel2, winCon->label2());
    BindLabel(mUi->mSourceLbl, winCon->sourceLbl());
    BindProgressBar(mUi->mIndicator, winCon->indicator());
    BindLabel(mUi->mOverallLbl, winCon->overallLabel());
    BindProgressBar(mUi->mOverallIndicator, winCon->overallIndicator());
    // Long file names must not widen the window.
    for (QLabel *label : {mUi->mLabel, mUi->mLabel2, mUi->mOverallLbl})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A run shows its own line and bar above the file's; the second line, which then says again what the
    // run's line says, gives way. Outside a run (a check, the database set) the title, the second line
    // and the bar are all there is.
    auto showOverall = [this](const QString &text) {
        const bool run = !text.isEmpty();
        mUi->mOverallLbl->setVisible(run);
        mUi->mOverallIndicator->setVisible(run);
        mUi->mLabel2->setVisible(!run);
    };
    showOverall(winCon->overallLabel()->text());
    connect(winCon->overallLabel(), &TextField::textChanged, this, showOverall);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Shown and hidden in place: a panel of the window takes no focus and raises nothing.
    setVisible(winCon->isVisible());
    connect(winCon, &WindowController::showRequested, this, &QWidget::show);
    connect(winCon, &WindowController::closeRequested, this, &QWidget::hide);
}

ProgressView::~ProgressView() = default;

void ProgressView::cancel() { mWinCon->cancel(); }

void ProgressView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        mWinCon->cancel();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ProgressView::closeEvent(QCloseEvent *event)
{
    mWinCon->close();
    event->accept();
}
