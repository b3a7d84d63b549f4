/*
 * Builds the exit settings and keeps them matched to the draft. Edits pass through bindings into
 * the draft, and sync() then reads the draft again to refresh controls, captions, visibility and
 * enabled state. Hold-until-profit is the main fork: it swaps the bracket text for the hold block
 * and takes the candle time exit out of use, while the stored values stay as they are. The
 * constructor has to create all widgets and coefficient rows before it first calls sync(), which
 * follows their pointers without checks.
 */
#include "editors/ExitsSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "editors/DraftBindings.h"
#include "editors/ExitsSectionTexts.h"
#include "editors/SectionWidgets.h"
#include "editors/TradingSettingsDraft.h"
#include "platform/NumberText.h"
#include "widgets/FontRoles.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"

namespace quillex::editors {

using settings::MinimumHold;
using settings::TradingSettingsSnapshot;
using signals::HoldExpiryMonths;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;

namespace {

constexpr int kValueBoxWidth = 56;

// The role is a parameter because the section mixes callout explanations with smaller caption
// notes. Plain text format keeps signs in the text from being read as markup.
StyledLabel* note(FontRole role, const QString& text = QString()) {
    auto* label = new StyledLabel(text, role, TextStyle::secondary);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A text in the body font followed by flexible space.
QWidget* labelRow(const QString& text) {
    // The trailing stretch takes up the spare width and so keeps the text at the left edge.
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new StyledLabel(text, FontRole::body));
    row->addStretch(1);
    return host;
}

}  // namespace

// Makes one row of label, figure and stepper for a base coefficient and registers its refresh
// steps in the given DraftSync. The caller places the returned host in a layout, which then takes
// ownership through Qt's parent chain. The sync steps point into the row, so it must live as long
// as they can run.
CoefficientRow baseCoefficientRow(const QString& label, DraftBinding<double> binding,
                                  double lowerBound, double upperBound, DraftSync& sync) {
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new StyledLabel(label, FontRole::body), 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* value = new StyledLabel(QString(), FontRole::body);
    value->setFont(widgets::monospacedDigitFont(value->font()));
    // A fixed width with right alignment lines up the figures of stacked rows and keeps the
    // stepper in place as digits change.
    value->setFixedWidth(kValueBoxWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value, 0, Qt::AlignVCenter);
    auto* stepper = new widgets::LabeledStepper;
    stepper->setRange(lowerBound, upperBound);
    stepper->setStep(1.0);
    stepper->setAccessibleName(label);
    row->addWidget(stepper, 0, Qt::AlignVCenter);
    // The getter is copied here, before the binding is moved into bindStepper below; with the
    // order reversed the copy would be taken from a moved-from binding. A value of 2 is shown as
    // "2.00".
    sync.add([value, get = binding.get] {
        setTextIfChanged(value, qtext(platform::fixedText(get(), 2)));
    });
    bindStepper(*stepper, std::move(binding), sync);
    return {host, value, stepper};
}

// The draft is held by reference and the bindings reach it too, so it must outlive the section.
ExitsSection::ExitsSection(TradingSettingsDraft& draft, QWidget* parent)
    : QWidget(parent), draft_(draft) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // sectionGroup returns the host widget and hands back its column through this pointer.
    // Grouping the hold texts and the expiry picker in one host lets sync() show or hide them
    // together.
    QVBoxLayout* holdColumn = nullptr;
    holdBlock_ = sectionGroup(holdColumn);
    holdColumn->addWidget(note(
        FontRole::callout,
        tr("Hold mode: positions stay open until take-profit fills. Stop-loss and candle "
           "time-exits stay off. Turning on calendar expiry enables the experimental options "
           "sim (Black\u2013Scholes reprice, spreads, intrinsic expiry) \u2014 marked Beta.")));
    holdColumn->addWidget(labelRow(tr("Hold expiry")));
    expiry_ = new widgets::SegmentedControl;
    expiry_->setAccessibleName(tr("Hold expiry"));
    for (HoldExpiryMonths months : signals::allHoldExpiryMonths) {
        // The choice's tag becomes the segment's id. That id is written to the draft on a click
        // and compared with the tenor's raw value when selecting, so tag and raw value must match
        // for the highlight to appear.
        const HoldExpiryChoice choice = holdExpiryChoiceLabel(months);
        expiry_->addSegment(static_cast<int>(choice.tag), qtext(choice.text));
    }
    holdColumn->addWidget(expiry_);
    expiryHelp_ = note(FontRole::callout);
    holdColumn->addWidget(expiryHelp_);
    optionNote_ = note(
        FontRole::caption,
        tr("Exit value = Black\u2013Scholes(exit price, strike = entry, time left, entry \u03c3). "
           "P/L = value \u2212 premium \u2212 spread. Expiry pays intrinsic only (OTM \u2248 "
           "\u2212premium). Research approximation \u2014 not a live options desk."));
    holdColumn->addWidget(optionNote_);
    column->addWidget(holdBlock_);
    bracketText_ =
        note(FontRole::callout,
             tr("Bracket: take-profit limit + stop-loss on every entry. Coefficients multiply "
                "average candle body at entry \u2014 not a fixed %."));
    column->addWidget(bracketText_);

    // sideBox fills the last three arguments, which are members that sync() and the text accessors
    // use later.
    column->addWidget(sideBox(tr("Longs"), &TradingSettingsSnapshot::longStopLossBase,
                              &TradingSettingsSnapshot::longTakeProfitBase, longStop_, longTake_,
                              longRatio_));
    // This box is kept in a member, unlike the one for longs, because sync() hides it when shorts
    // are not allowed.
    shortsBox_ =
        sideBox(tr("Shorts"), &TradingSettingsSnapshot::shortStopLossBase,
                &TradingSettingsSnapshot::shortTakeProfitBase, shortStop_, shortTake_, shortRatio_);
    column->addWidget(shortsBox_);

    timeExit_ = new QCheckBox(tr("Close if TP not hit in N candles"));
    column->addWidget(timeExit_);
    // The stepper and its explanation share one host, so they appear and disappear together under
    // the checkbox.
    QVBoxLayout* detailColumn = nullptr;
    timeExitDetail_ = sectionGroup(detailColumn);
    timeExitCandles_ = new widgets::LabeledStepper;
    // Whole multiples of 5 from 5 to 200 candles. With 30 candles of 5 minutes the exit comes
    // after 150 minutes, the 2.5 hours quoted in the note below.
    timeExitCandles_->setRange(5, 200);
    timeExitCandles_->setStep(5);
    timeExitCandles_->setFormatter(
        [](double v) { return qtext(timeExitStepperText(static_cast<std::int64_t>(v))); });
    detailColumn->addWidget(timeExitCandles_);
    detailColumn->addWidget(
        note(FontRole::callout, tr("Uses each card's timeframe (e.g. 30 \u00d7 5m \u2248 2.5 "
                                   "hours). Cancels the bracket and market-closes.")));
    column->addWidget(timeExitDetail_);
    holdModeNote_ = note(FontRole::caption, tr("Not used in hold-until-profit mode."));
    column->addWidget(holdModeNote_);

    column->addWidget(labelRow(tr("Minimum hold (wait it out)")));
    minimumHold_ = new widgets::SegmentedControl;
    minimumHold_->setAccessibleName(tr("Minimum hold"));
    // The enumeration's value serves as the segment id, which is what bindSegments casts back when
    // a segment is activated.
    for (MinimumHold hold : settings::allMinimumHolds)
        minimumHold_->addSegment(static_cast<int>(hold), qtext(minimumHoldChoiceLabel(hold)));
    column->addWidget(minimumHold_);
    minimumHoldExplanation_ = note(FontRole::callout);
    column->addWidget(minimumHoldExplanation_);
    // Kept apart from the picker above so that sync() can hide the checkbox and its note while no
    // minimum hold is chosen.
    QVBoxLayout* stillColumn = nullptr;
    stillTakeProfitBlock_ = sectionGroup(stillColumn);
    stillTakeProfit_ = new QCheckBox(tr("Still take profit during the hold"));
    stillColumn->addWidget(stillTakeProfit_);
    stillColumn->addWidget(
        note(FontRole::caption,
             tr("Live (Pellmar): exit orders are still sent with every entry, but IBKR holds them "
                "inactive until the hold ends (Good After Time). Positions opened before turning "
                "this on keep their normal exits.")));
    column->addWidget(stillTakeProfitBlock_);

    // The expiry picker shows no segment for a stored value that is not one of its tenors.
    const DraftBinding<std::int64_t> expiry =
        draftIntBinding(draft_, &TradingSettingsSnapshot::holdExpiryMonths);
    // Written out by hand instead of using bindSegments, because the field is a plain integer that
    // may hold a number without a matching tenor. This step only reads, so such a number stays in
    // the draft until the user picks a segment.
    auto showExpiry = [this, get = expiry.get] {
        const auto months = signals::holdExpiryMonthsFromRaw(get());
        expiry_->setSelectedId(months ? signals::rawValue(*months)
                                      : widgets::SegmentedControl::kNoSegment);
    };
    // The user's choice is stored first and the picker is then set from the draft again, so it
    // shows what was really kept.
    connect(expiry_, &widgets::SegmentedControl::activated, this,
            [set = expiry.set, showExpiry](int id) {
                set(id);
                showExpiry();
            });
    // The same lambda serves later refreshes. It captures this, which is sound because sync_ is a
    // member and goes away with the section.
    sync_.add(showExpiry);
    // The checkbox follows its stored flag even in hold mode, where sync() only disables it, so
    // the tick is still there when the mode is left.
    bindToggle(*timeExit_, draftBoolBinding(draft_, &TradingSettingsSnapshot::timeBasedExitEnabled),
               sync_);
    bindStepper(*timeExitCandles_,
                draftIntBinding(draft_, &TradingSettingsSnapshot::timeExitCandles), sync_);
    bindSegments(*minimumHold_, minimumHoldBinding(draft_), sync_);
    bindToggle(*stillTakeProfit_,
               draftBoolBinding(draft_, &TradingSettingsSnapshot::minimumHoldAllowsTakeProfit),
               sync_);
    // Sets the first texts, visibility and enabled state; the captions are empty before it.
    sync();
}

// Builds the box for one side of the market. The two member pointers select which draft fields its
// rows edit, so longs and shorts share this code. Results go out through the reference parameters,
// and the box itself is returned for the caller to place in the layout.
QWidget* ExitsSection::sideBox(const QString& heading, double TradingSettingsSnapshot::*stopLoss,
                               double TradingSettingsSnapshot::*takeProfit, CoefficientRow& stop,
                               CoefficientRow& take, StyledLabel*& ratio) {
    auto* box = new widgets::RoundedFillBox(0.04);
    box->setCornerRadius(8);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* title = new StyledLabel(heading, FontRole::subheadline);
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    column->addWidget(title);
    // Each row adds its steps to the section's sync_, so calling sideBox twice with the same
    // targets would leave the first rows' steps in the list.
    stop = baseCoefficientRow(tr("Stop-loss base"), draftDoubleBinding(draft_, stopLoss),
                              kCoefficientMinimum, kCoefficientMaximum, sync_);
    take = baseCoefficientRow(tr("Take-profit base"), draftDoubleBinding(draft_, takeProfit),
                              kCoefficientMinimum, kCoefficientMaximum, sync_);
    column->addWidget(stop.row);
    column->addWidget(take.row);
    // Left empty here because the caption depends on both coefficients; sync() computes it from
    // the draft.
    ratio = note(FontRole::caption);
    QFont medium = ratio->font();
    medium.setWeight(QFont::Medium);
    ratio->setFont(medium);
    column->addWidget(ratio);
    return box;
}

// Applies the draft to the whole section without writing to it. Bound controls come first through
// sync_, then everything that depends on a combination of fields or on the lock. Calling it again
// with an unchanged draft gives the same result.
void ExitsSection::sync() {
    sync_.run();
    const TradingSettingsSnapshot& d = draft_.draft();
    const bool unlocked = !draft_.locked();
    // The help text needs a tenor for any stored number, so the value is mapped here, while the
    // picker shows no selection for one it does not know.
    const HoldExpiryMonths tenor = mappedHoldExpiry(d.holdExpiryMonths);

    // The hold block and the bracket text have opposite conditions, so exactly one of them is
    // shown.
    holdBlock_->setVisible(d.holdUntilProfit);
    optionNote_->setVisible(tenor != HoldExpiryMonths::off);
    bracketText_->setVisible(!d.holdUntilProfit);
    setTextIfChanged(expiryHelp_, qtext(signals::helpText(tenor)));
    // Hiding the box leaves the short coefficients in the draft, and their caption is still
    // updated below.
    shortsBox_->setVisible(d.allowShorts);
    setTextIfChanged(longRatio_, qtext(rewardRiskCaption(longRewardRiskRatio(d))));
    setTextIfChanged(shortRatio_, qtext(rewardRiskCaption(shortRewardRiskRatio(d))));
    // Both conditions are needed: with the flag on and hold mode on, the stepper would offer a
    // setting that the note below calls unused.
    timeExitDetail_->setVisible(d.timeBasedExitEnabled && !d.holdUntilProfit);
    holdModeNote_->setVisible(d.holdUntilProfit);
    setTextIfChanged(minimumHoldExplanation_, qtext(settings::explanation(d.minimumHold)));
    stillTakeProfitBlock_->setVisible(d.minimumHold != MinimumHold::off);

    expiry_->setEnabled(unlocked);
    // The loop goes over pointers to the four member rows, whose steppers were set by sideBox. The
    // short pair is included even while its box is hidden, so it has the right state when it
    // reappears.
    for (const CoefficientRow* row : {&longStop_, &longTake_, &shortStop_, &shortTake_})
        row->stepper->setEnabled(unlocked);
    // Disabled by either the lock or hold mode, while the other controls here depend on the lock
    // alone.
    timeExit_->setEnabled(unlocked && !d.holdUntilProfit);
    timeExitCandles_->setEnabled(unlocked);
    minimumHold_->setEnabled(unlocked);
    stillTakeProfit_->setEnabled(unlocked);
}

// Joins the figures as displayed, stop-loss first, so bases of 2 and 3 give "2.00 / 3.00".
QString ExitsSection::longValueText() const {
    return longStop_.value->text() + " / " + longTake_.value->text();
}
QString ExitsSection::shortValueText() const {
    return shortStop_.value->text() + " / " + shortTake_.value->text();
}
QString ExitsSection::longRatioCaption() const {
    return longRatio_->text();
}
QString ExitsSection::shortRatioCaption() const {
    return shortRatio_->text();
}
QString ExitsSection::expiryHelpText() const {
    return expiryHelp_->text();
}
QString ExitsSection::minimumHoldExplanation() const {
    return minimumHoldExplanation_->text();
}
// isHidden gives the flag set by sync() and does not depend on whether the window is on screen, as
// isVisible would.
bool ExitsSection::holdBlockShown() const {
    return !holdBlock_->isHidden();
}
// The note sits inside the hold block and has its own flag. With an expiry chosen but hold mode
// off, that flag still says shown, so the block must be asked as well.
bool ExitsSection::optionNoteShown() const {
    return holdBlockShown() && !optionNote_->isHidden();
}
bool ExitsSection::bracketTextShown() const {
    return !bracketText_->isHidden();
}
bool ExitsSection::shortsBoxShown() const {
    return !shortsBox_->isHidden();
}
// One flag is enough here, since sync() already combines the switch and hold mode in it.
bool ExitsSection::timeExitDetailShown() const {
    return !timeExitDetail_->isHidden();
}
bool ExitsSection::holdModeNoteShown() const {
    return !holdModeNote_->isHidden();
}
bool ExitsSection::stillTakeProfitShown() const {
    return !stillTakeProfitBlock_->isHidden();
}

}  // namespace quillex::editors
