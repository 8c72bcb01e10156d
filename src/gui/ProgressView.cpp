#include "ProgressView.h"

#include <QCloseEvent>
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
    : QDialog(parent), mWinCon(winCon), mUi(std::make_unique<Ui::Progress>())
{
    mUi->setupUi(this);
    BindLabel(mUi->mLabel, winCon->label());
    BindLabel(mUi->mLabel2, winCon->label2());
    BindLabel(mUi->mSourceLbl, winCon->sourceLbl());
    BindProgressBar(mUi->mIndicator, winCon->indicator());
    BindLabel(mUi->mOverallLbl, winCon->overallLabel());
    BindProgressBar(mUi->mOverallIndicator, winCon->overallIndicator());
    // Long file names must not widen the window.
    for (QLabel *label : {mUi->mLabel, mUi->mLabel2, mUi->mSourceLbl, mUi->mOverallLbl})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The run's line and bar show only while a run fills them; the window's height follows.
    auto showOverall = [this](const QString &text) {
        const bool shown = !text.isEmpty();
        if (mUi->mOverallLbl->isVisibleTo(this) == shown && mUi->mOverallIndicator->isVisibleTo(this) == shown)
            return;
        mUi->mOverallLbl->setVisible(shown);
        mUi->mOverallIndicator->setVisible(shown);
        layout()->invalidate();
        setFixedHeight(sizeHint().height());
    };
    mUi->mOverallLbl->setVisible(false);
    mUi->mOverallIndicator->setVisible(false);
    showOverall(winCon->overallLabel()->text());
    connect(winCon->overallLabel(), &TextField::textChanged, this, showOverall);
    setFixedHeight(sizeHint().height());
    AttachWindow(this, winCon);
}

ProgressView::~ProgressView() = default;

void ProgressView::cancel() { mWinCon->cancel(); }

void ProgressView::reject() { mWinCon->cancel(); }

void ProgressView::closeEvent(QCloseEvent *event)
{
    mWinCon->close();
    event->accept();
}
