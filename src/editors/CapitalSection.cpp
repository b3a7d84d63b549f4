/*
 * Builds a column of capital controls over a shared settings draft: trade size, open positions,
 * entry spacing, an options bankroll, a capital limit and a broker cash switch. The constructor
 * creates and binds the controls; sync() then recomputes captions, button amounts, visibility and
 * enabled state from the draft, its lock and the symbol count. The two buttons write a computed
 * amount into the same draft field that the stepper beside them edits. The draft and the caller's
 * expansion flag are held by reference and must outlive the section.
 */
#include "editors/CapitalSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "charts/CapitalCapTwoPassFlowchartView.h"
#include "editors/CapitalSectionFigures.h"
#include "editors/DraftBindings.h"
#include "editors/SectionWidgets.h"
#include "editors/SettingsSectionTexts.h"
#include "editors/TradingSettingsDraft.h"
#include "platform/NumberText.h"
#include "widgets/BetaBadge.h"
#include "widgets/DisclosureSection.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using settings::EntrySpacing;
using settings::TradingSettingsSnapshot;
using widgets::FontRole;
using widgets::LabeledStepper;
using widgets::StyledLabel;

namespace {

QString digits(std::int64_t value) {
    return QString::fromStdString(platform::integerText(value));
}

// The captions created without text here are filled by sync(), since their wording depends on the
// draft.
StyledLabel* caption(const QString& text = QString()) {
    auto* label = new StyledLabel(text, FontRole::callout, widgets::TextStyle::secondary);
    label->setWordWrap(true);
    return label;
}

// Gathers the setup the steppers share. The formatter turns the stepper's double into its whole
// label, so unit and prefix belong in the lambda at the call site. The result has no parent until
// a layout takes it.
LabeledStepper* stepper(double min, double max, double step, LabeledStepper::Formatter formatter) {
    auto* s = new LabeledStepper;
    s->setRange(min, max);
    s->setStep(step);
    s->setFormatter(std::move(formatter));
    return s;
}

// The switch has no default, so a compiler with enum warnings on can point out a spacing added
// without a text. A value outside the enum falls through to an empty string.
QString spacingDescription(EntrySpacing spacing) {
    switch (spacing) {
        case EntrySpacing::week:
            return QObject::tr(
                "A card won\u2019t open two new trades in the same calendar week "
                "(Mon\u2013Sun).");
        case EntrySpacing::twoWeeks:
            return QObject::tr(
                "A card waits at least 14 days after its last entry before "
                "opening another trade.");
        case EntrySpacing::month:
            return QObject::tr(
                "A card waits at least 1 month after its last entry before "
                "opening another trade.");
        case EntrySpacing::quarter:
            return QObject::tr(
                "A card waits at least 3 months after its last entry before "
                "opening another trade.");
    }
    return {};
}

// Spacing and scale-in concern a further trade on a card that already holds one. At a maximum of 1
// the group is hidden; from 2 on it shows.
bool showsSpacing(const TradingSettingsSnapshot& d) {
    return d.maxOpenPositionsPerCard >= 2;
}
// Both conditions are needed: holding until profit with an expiry of 0 months keeps the bankroll
// group hidden.
bool showsBankroll(const TradingSettingsSnapshot& d) {
    return d.holdUntilProfit && d.holdExpiryMonths > 0;
}

}  // namespace

// Widgets get their parent when the layout holding them is installed on this widget, and are
// deleted with it. A nested row passes its widgets on when it is added to its column. showCapFlow
// belongs to the caller and is kept by reference in the disclosure's accessors, so it must not be
// a temporary or a shorter-lived local.
CapitalSection::CapitalSection(TradingSettingsDraft& draft, bool& showCapFlow, QWidget* parent)
    : QWidget(parent), draft_(draft) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The label shows whole dollars; the cast drops any fraction. With a minimum of 100 and a step
    // of 50, the values on offer run 100, 150, 200 and so on up to 25000.
    notional_ = stepper(100, 25000, 50, [](double v) {
        return tr("Notional per trade: $") + digits(static_cast<std::int64_t>(v));
    });
    notionalCaption_ = caption();
    maxOpen_ = stepper(1, 15, 1, [](double v) {
        return tr("Max open per symbol \u00d7 timeframe: ") + digits(static_cast<std::int64_t>(v));
    });
    maxDeployed_ = caption();
    // The casts give the list a single element type; a braced list of different pointer types
    // cannot be deduced in a range-for.
    for (QWidget* w : {static_cast<QWidget*>(notional_), static_cast<QWidget*>(notionalCaption_),
                       static_cast<QWidget*>(maxOpen_), static_cast<QWidget*>(maxDeployed_)})
        column->addWidget(w);

    // Set by sectionGroup through a reference parameter; it is null until that call returns.
    QVBoxLayout* spacingColumn = nullptr;
    spacingGroup_ = sectionGroup(spacingColumn);
    spacing_ = new widgets::SegmentedControl;
    spacing_->setTitle(tr("Time between entries"));
    spacing_->addSegment(static_cast<int>(EntrySpacing::week), tr("1 week"));
    spacing_->addSegment(static_cast<int>(EntrySpacing::twoWeeks), tr("2 weeks"));
    spacing_->addSegment(static_cast<int>(EntrySpacing::month), tr("1 month"));
    spacing_->addSegment(static_cast<int>(EntrySpacing::quarter), tr("1 quarter"));
    spacingCaption_ = caption();
    // 0 reads as off instead of "+0%". A value of 15 reads "Scale-in: +15% per extra trade".
    scaleIn_ = stepper(0, 100, 5, [](double v) {
        const auto percent = static_cast<std::int64_t>(v);
        return percent > 0 ? tr("Scale-in: +") + digits(percent) + tr("% per extra trade")
                           : tr("Scale-in: off");
    });
    scaleInCaption_ = caption();
    for (QWidget* w : {static_cast<QWidget*>(spacing_), static_cast<QWidget*>(spacingCaption_),
                       static_cast<QWidget*>(scaleIn_), static_cast<QWidget*>(scaleInCaption_)})
        spacingColumn->addWidget(w);
    column->addWidget(spacingGroup_);

    QVBoxLayout* bankrollColumn = nullptr;
    bankrollGroup_ = sectionGroup(bankrollColumn);
    auto* bankrollRow = new QHBoxLayout;
    bankrollRow->setSpacing(6);
    bankrollToggle_ = new QCheckBox(tr("Starting bankroll (options)"));
    bankrollRow->addWidget(bankrollToggle_);
    bankrollRow->addWidget(new widgets::BetaBadge, 0, Qt::AlignVCenter);
    bankrollRow->addStretch(1);
    bankrollColumn->addLayout(bankrollRow);
    bankrollHelp_ = caption();
    // The bounds are integer constants and the stepper works in doubles, hence the casts. The same
    // applies to the capital limit further down.
    bankroll_ = stepper(
        static_cast<double>(kBankrollMinUSD), static_cast<double>(kBankrollMaxUSD), 100,
        [](double v) { return tr("Starting bankroll: $") + digits(static_cast<std::int64_t>(v)); });
    // Created without a label because the label holds an amount that follows the draft; sync()
    // writes it. The formula button works the same way.
    match_ = new QPushButton;
    bankrollColumn->addWidget(bankrollHelp_);
    bankrollColumn->addWidget(bankroll_);
    bankrollColumn->addWidget(match_, 0, Qt::AlignLeft);
    column->addWidget(bankrollGroup_);

    // This switch decides more than its own field: sync() uses it to enable the limit stepper and
    // the formula button and to show the disclosure about the two-pass cap.
    limitToggle_ = new QCheckBox(tr("Enforce live capital limit"));
    column->addWidget(limitToggle_);
    column->addWidget(
        caption(tr("When ON, bots skip new entries if deployed + next trade would "
                   "exceed the limit. Closes still run.")));
    limit_ = stepper(
        static_cast<double>(kCapitalLimitMinUSD), static_cast<double>(kCapitalLimitMaxUSD), 500,
        [](double v) { return tr("Limit: $") + digits(static_cast<std::int64_t>(v)); });
    column->addWidget(limit_);
    formulaCaption_ = caption();
    column->addWidget(formulaCaption_);
    formula_ = new QPushButton;
    column->addWidget(formula_, 0, Qt::AlignLeft);

    brokerToggle_ = new QCheckBox(tr("Limit to IBKR cash available"));
    column->addWidget(brokerToggle_);
    column->addWidget(caption(
        tr("Pellmar live only. Uses Available funds from the last Account Snapshot. Effective "
           "portfolio cap = the lower of (cash left + current bot deployed) and the settings "
           "limit when that toggle is on \u2014 so the next trade must fit in free cash and stay "
           "under the settings ceiling. Backtests ignore this.")));
    // No broker account snapshot exists in this product, so the line shows whenever the
    // switch is on.
    brokerStatus_ = new StyledLabel(tr("No Account Snapshot yet \u2014 pull IBKR account once so "
                                       "cash is known. Until then only the settings limit (if "
                                       "on) applies."),
                                    FontRole::caption);
    // The label's font can be read but not changed in place, so a copy gets the weight and is set
    // back.
    QFont medium = brokerStatus_->font();
    medium.setWeight(QFont::Medium);
    brokerStatus_->setFont(medium);
    brokerStatus_->setTextColor(widgets::Theme::orange());
    brokerStatus_->setWordWrap(true);
    column->addWidget(brokerStatus_);

    capFlow_ = new widgets::DisclosureSection(tr("How the two-pass cap works"));
    auto* flowContent = new QWidget;
    auto* flowColumn = new QVBoxLayout(flowContent);
    flowColumn->setContentsMargins(0, 8, 0, 0);
    flowColumn->setSpacing(10);
    // No card count is known at this point; the sync() at the end of the constructor sends the
    // first one.
    flowchart_ =
        new charts::CapitalCapTwoPassFlowchartView(std::nullopt, std::nullopt, flowContent);
    flowColumn->addWidget(flowchart_);
    auto* flowText = new StyledLabel(tr("Run All with cap ON: pass 1 runs all cards, pass 2 "
                                        "filters trades under the cap (no second replay)."),
                                     FontRole::caption, widgets::TextStyle::secondary);
    flowText->setWordWrap(true);
    flowColumn->addWidget(flowText);
    capFlow_->setContent(flowContent);
    // The open or closed state lives in the caller's flag and not in this section, so it survives
    // when the section is destroyed and built again. Both lambdas refer to the caller's variable
    // itself, not to the constructor's parameter as a copy.
    capFlow_->setExpansionAccessors([&showCapFlow] { return showCapFlow; },
                                    [&showCapFlow](bool on) { showCapFlow = on; });
    column->addWidget(capFlow_);

    // Each binding joins a control to one draft field and registers with sync_, which sync() runs
    // first. A new control needs its binding here and, if the lock should apply to it, a line at
    // the end of sync().
    bindStepper(*notional_, draftIntBinding(draft_, &TradingSettingsSnapshot::tradeNotionalUSD),
                sync_);
    bindStepper(*maxOpen_,
                draftIntBinding(draft_, &TradingSettingsSnapshot::maxOpenPositionsPerCard), sync_);
    bindSegments(*spacing_, entrySpacingBinding(draft_), sync_);
    bindStepper(*scaleIn_, draftIntBinding(draft_, &TradingSettingsSnapshot::scaleInStepPercent),
                sync_);
    bindToggle(*bankrollToggle_, perCardBankrollEnabledBinding(draft_), sync_);
    bindStepper(*bankroll_, draftIntBinding(draft_, &TradingSettingsSnapshot::perCardBankrollUSD),
                sync_);
    bindToggle(*limitToggle_, capitalLimitEnabledBinding(draft_), sync_);
    bindStepper(*limit_, draftIntBinding(draft_, &TradingSettingsSnapshot::capitalLimitUSD), sync_);
    bindToggle(*brokerToggle_, brokerCashFloorBinding(draft_), sync_);
    // The amount is computed again at the click from the current draft, not read back from the
    // button's label. It goes through the same kind of binding as the stepper, so both ways of
    // editing the field take one path.
    connect(match_, &QPushButton::clicked, this, [this] {
        draftIntBinding(draft_, &TradingSettingsSnapshot::perCardBankrollUSD)
            .set(matchedStartingBankrollUSD(draft_.draft()));
    });
    // Same pattern as the match button, but the result also depends on the number of symbols,
    // which is read at the click.
    connect(formula_, &QPushButton::clicked, this, [this] {
        draftIntBinding(draft_, &TradingSettingsSnapshot::capitalLimitUSD)
            .set(formulaCapitalLimitUSD(draft_.symbolCount(), draft_.draft()));
    });
    // Must come last: sync() uses nearly all the widgets created above and fills the labels and
    // buttons that are still empty.
    sync();
}

// Brings the bound controls up to date, then rewrites what is derived from the draft. Symbol count
// and lock are read afresh on each call, so a change in either shows up once this runs. It stores
// nothing in the draft directly.
void CapitalSection::sync() {
    sync_.run();
    const TradingSettingsSnapshot& d = draft_.draft();
    const std::int64_t symbols = draft_.symbolCount();
    const bool unlocked = !draft_.locked();

    // The sentence is joined from translated pieces around the number; with a notional of 1000 it
    // begins "Share qty = floor($1000 / price)".
    setTextIfChanged(notionalCaption_, tr("Share qty = floor($") + digits(d.tradeNotionalUSD) +
                                           tr(" / price). Live, backtest, and deployed-capital "
                                              "math."));
    setTextIfChanged(maxDeployed_, tr("Max deployed on one card \u2248 $") +
                                       digits(maxDeployedOnOneCardUSD(d)) + ".");
    // Hiding a group leaves its settings as they are. The captions inside are still updated while
    // hidden, so they are right when the group comes back.
    spacingGroup_->setVisible(showsSpacing(d));
    setTextIfChanged(spacingCaption_, spacingDescription(d.entrySpacing));
    setTextIfChanged(scaleInCaption_, QString::fromStdString(scaleInExplanationText(d)));

    bankrollGroup_->setVisible(showsBankroll(d));
    setTextIfChanged(bankrollHelp_, QString::fromStdString(startingBankrollHelpText(d)));
    // This label and the click handler call the same function on the draft, so the amount shown is
    // the amount a click stores. Change both if the rule changes. The formula button below pairs
    // up in the same way.
    const QString matchText =
        tr("Match max-open \u00d7 $/trade ($") + digits(matchedStartingBankrollUSD(d)) + ")";
    if (match_->text() != matchText) match_->setText(matchText);

    setTextIfChanged(formulaCaption_, QString::fromStdString(capitalLimitFormulaText(d, symbols)));
    const QString formulaText =
        tr("Apply formula ($") + digits(formulaCapitalLimitUSD(symbols, d)) + ")";
    if (formula_->text() != formulaText) formula_->setText(formulaText);
    brokerStatus_->setVisible(d.restrictToBrokerCashEnabled);
    // The explanation concerns the capital limit, so it goes away with the limit's switch. The
    // caller's expansion flag is not touched by this.
    capFlow_->setVisible(d.capitalLimitEnabled);
    capFlow_->sync();

    const std::int64_t cards = plannedCardCount(d, symbols);
    // The last count sent is remembered, so edits that leave the number of planned cards unchanged
    // do not disturb the flowchart.
    if (flowchartCardCount_ != cards) {
        flowchartCardCount_ = cards;
        flowchart_->setCardCount(cards);
    }

    // These follow the lock alone. The three switches must stay usable while their feature is off,
    // or it could not be turned on again.
    for (QWidget* w : std::initializer_list<QWidget*>{notional_, maxOpen_, spacing_, scaleIn_,
                                                      bankrollToggle_, limitToggle_, brokerToggle_})
        w->setEnabled(unlocked);
    // The disclosure only explains and changes no setting: it opens and closes while locked.
    bankroll_->setEnabled(unlocked && d.perCardBankrollEnabled);
    // The button writes the same field as the bankroll stepper, so it needs the same two
    // conditions: unlocked and the bankroll switched on.
    match_->setEnabled(unlocked && d.perCardBankrollEnabled);
    limit_->setEnabled(unlocked && d.capitalLimitEnabled);
    // Likewise tied to the limit stepper; with the limit off, a click would change a figure that
    // the section shows as disabled.
    formula_->setEnabled(unlocked && d.capitalLimitEnabled);
}

QString CapitalSection::notionalCaption() const {
    return notionalCaption_->text();
}
QString CapitalSection::maxDeployedCaption() const {
    return maxDeployed_->text();
}
QString CapitalSection::spacingCaption() const {
    return spacingCaption_->text();
}
QString CapitalSection::scaleInCaption() const {
    return scaleInCaption_->text();
}
QString CapitalSection::bankrollHelp() const {
    return bankrollHelp_->text();
}
QString CapitalSection::formulaCaption() const {
    return formulaCaption_->text();
}
// Asks whether the group itself was hidden, which is what sync() decides. isVisible() would also
// depend on the window being on screen. The three methods below follow the same rule.
bool CapitalSection::spacingGroupShown() const {
    return !spacingGroup_->isHidden();
}
bool CapitalSection::bankrollGroupShown() const {
    return !bankrollGroup_->isHidden();
}
bool CapitalSection::brokerStatusShown() const {
    return !brokerStatus_->isHidden();
}
bool CapitalSection::capFlowShown() const {
    return !capFlow_->isHidden();
}

}  // namespace quillex::editors
