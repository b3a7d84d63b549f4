/*
 * Builds a column of backtest controls that edit a shared settings draft, and keeps their
 * captions, visibility and enabled state in step with it. The constructor lays out the widgets,
 * binds each control to a draft field through one shared sync object, and ends with a first
 * sync(). From then on sync() is the single place where the draft, its lock and its symbol count
 * are turned into what the section shows. The draft is held by reference, so it must outlive the
 * section.
 */
#include "editors/BacktestOnlySection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "editors/DraftBindings.h"
#include "editors/SectionWidgets.h"
#include "editors/SettingsSectionTexts.h"
#include "editors/TradingSettingsDraft.h"
#include "platform/NumberText.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"

namespace quillex::editors {

using settings::BacktestCompoundingAllocation;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using settings::TradingSettingsSnapshot;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;

namespace {

// The aggression slider moves in steps of 5 percent: position n is n × 5.
constexpr double kAggressionStep = 5;

// Called without text for the captions that depend on the draft; sync() fills those in. Word wrap
// lets long explanations follow the width of the section.
StyledLabel* caption(const QString& text = QString()) {
    auto* label = new StyledLabel(text, FontRole::callout, TextStyle::secondary);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Widgets are created without a parent and get one when their layout is installed on this widget,
// which then deletes them. The order of the addWidget calls is the order on screen.
BacktestOnlySection::BacktestOnlySection(TradingSettingsDraft& draft, QWidget* parent)
    : QWidget(parent), draft_(draft) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    history_ = new widgets::LabeledStepper;
    // The value is in months and moves by whole years: 12 to 120 in steps of 12 gives the 1 to 10
    // years that the caption below promises. Change the range and the caption's two arguments
    // together.
    history_->setRange(12, 120);
    history_->setStep(12);
    history_->setFormatter([](double v) {
        return tr("History depth: ") +
               QString::fromStdString(historyDepthText(static_cast<std::int64_t>(v)));
    });
    column->addWidget(history_);
    column->addWidget(caption(
        tr("How far back history is fetched (%1\u2013%2 years). Alpaca SIP goes back ~10 years. "
           "Fine timeframes (1m\u20133m) rarely exceed 1\u20132 years of usable bars; coarser "
           "bars (15m\u20131h) can reach the full window. Changing this refetches on the next "
           "backtest.")
            .arg(1)
            .arg(10)));
    compounding_ = new QCheckBox(tr("Compound allocation during replay"));
    column->addWidget(compounding_);
    column->addWidget(caption(
        tr("Each month or quarter, a share of realized profits (compounding aggression) scales "
           "per-trade notional and the capital cap \u2014 losses always hit 100%, floored at the "
           "minimums. Works with or without a capital cap on Run All. Live bots stay fixed.")));
    runAllCaption_ = caption(
        tr("Run All still maps every card first, then compounds in one fast chronological pass "
           "(not a second candle replay). Cards run one-after-another, but portfolio P/L must be "
           "applied in market time across all symbols \u2014 that can\u2019t be done correctly "
           "inside a single sequential card pass."));
    column->addWidget(runAllCaption_);
    // There is no segment for the off value of the period. While compounding is off the picker has
    // nothing to select, and sync() disables it.
    period_ = new widgets::SegmentedControl;
    period_->setTitle(tr("Compound period"));
    period_->addSegment(static_cast<int>(BacktestCompoundingPeriod::monthly), tr("Monthly"));
    period_->addSegment(static_cast<int>(BacktestCompoundingPeriod::quarterly), tr("Quarterly"));
    column->addWidget(period_);
    allocation_ = new widgets::SegmentedControl;
    allocation_->setTitle(tr("Compound allocation"));
    allocation_->addSegment(static_cast<int>(BacktestCompoundingAllocation::sharedEqual),
                            tr("Shared (equal)"));
    allocation_->addSegment(static_cast<int>(BacktestCompoundingAllocation::perCard),
                            tr("Per card"));
    column->addWidget(allocation_);

    // sectionGroup takes this pointer by reference and sets it to the new group's layout, so it is
    // usable only after the call.
    QVBoxLayout* allocationColumn = nullptr;
    allocationGroup_ = sectionGroup(allocationColumn);
    allocationText_ = caption();
    allocationColumn->addWidget(allocationText_);
    auto* aggressionRow = new QHBoxLayout;
    aggressionRow->addWidget(new StyledLabel(tr("Compounding aggression"), FontRole::body));
    aggressionRow->addStretch(1);
    aggressionFigure_ = new StyledLabel(QString(), FontRole::body, TextStyle::secondary);
    // Digits of equal width keep the figure from shifting sideways while the slider is dragged.
    aggressionFigure_->setFont(widgets::monospacedDigitFont(aggressionFigure_->font()));
    aggressionRow->addWidget(aggressionFigure_);
    allocationColumn->addLayout(aggressionRow);
    aggression_ = new QSlider(Qt::Horizontal);
    // Positions, not percentages: 10 × 5 is 50 and 20 × 5 is 100. The range has to be set before
    // the first sync, because a QSlider clamps its value to its range and the default range is a
    // different one. The range, the step constant and the binding below must change together.
    aggression_->setRange(10, 20);  // 50 … 100 %
    aggression_->setSingleStep(1);
    aggression_->setPageStep(1);
    allocationColumn->addWidget(aggression_);
    allocationColumn->addWidget(
        caption(tr("Share of each period\u2019s profits reinvested into the cap and $/trade. The "
                   "rest is treated as cash withdrawn (doesn\u2019t grow trade size). Losses "
                   "always hit the book at 100%. Tax still uses full-year pretax P/L.")));
    column->addWidget(allocationGroup_);

    QVBoxLayout* taxColumn = nullptr;
    taxGroup_ = sectionGroup(taxColumn);
    auto* taxRow = new QHBoxLayout;
    taxRow->addWidget(new StyledLabel(tr("Yearly tax (non-registered)"), FontRole::body));
    tax_ = new QComboBox;
    // Each item carries its enum value as data, so a choice can be identified without relying on
    // the translated label or its place in the list.
    tax_->addItem(tr("Off (pretax)"), static_cast<int>(BacktestCompoundTaxMode::off));
    tax_->addItem(tr("Capital gains ~23%"),
                  static_cast<int>(BacktestCompoundTaxMode::capitalGains));
    tax_->addItem(tr("Business income ~46%"),
                  static_cast<int>(BacktestCompoundTaxMode::businessIncome));
    taxRow->addWidget(tax_);
    taxRow->addStretch(1);
    taxColumn->addLayout(taxRow);
    taxColumn->addWidget(caption(
        tr("Compound monthly/quarterly pretax. At each calendar year-end, tax the year's net if "
           "positive and withdraw that from the book. Intra-year losses offset wins first \u2014 "
           "closer to annual filing than taxing every winning month. Capital-gains \u2248 ~23%; "
           "business income \u2248 ~46%. No loss carryforward.")));
    example_ = new StyledLabel(QString(), FontRole::caption, TextStyle::secondary);
    // font() returns a constant reference to the label's font, so a copy is changed and set back.
    QFont medium = example_->font();
    medium.setWeight(QFont::Medium);
    example_->setFont(medium);
    example_->setWordWrap(true);
    taxColumn->addWidget(example_);
    column->addWidget(taxGroup_);

    // The bindings come after ranges, segments and items are in place, so that a value from the
    // draft finds a control able to show it.
    bindStepper(*history_, draftIntBinding(draft_, &TradingSettingsSnapshot::backtestMonths),
                sync_);
    bindToggle(*compounding_, compoundingEnabledBinding(draft_), sync_);
    bindSegments(*period_, compoundingPeriodBinding(draft_), sync_);
    bindSegments(*allocation_, compoundingAllocationBinding(draft_), sync_);
    bindSlider(*aggression_, compoundingAggressionBinding(draft_), kAggressionStep, sync_);
    bindMenu(*tax_, compoundTaxModeBinding(draft_), sync_);
    // Fills the empty captions and sets the first visibility. It touches nearly all the widgets
    // above, so it has to stay last.
    sync();
}

// Runs the bound controls first, then derives the rest from the draft. Calling it again with an
// unchanged draft leaves the same state, so it can follow any change to the draft, its lock or the
// symbol count.
void BacktestOnlySection::sync() {
    sync_.run();
    const TradingSettingsSnapshot& d = draft_.draft();
    const bool unlocked = !draft_.locked();
    // Off is one of the values of the period field, so no separate flag is read here.
    const bool compounding = d.backtestCompoundingPeriod != BacktestCompoundingPeriod::off;

    // Hiding changes no setting; the hidden controls show their draft values again when
    // compounding returns.
    runAllCaption_->setVisible(compounding);
    allocationGroup_->setVisible(compounding);
    taxGroup_->setVisible(compounding);
    setTextIfChanged(allocationText_, QString::fromStdString(compoundingAllocationText(d)));
    setTextIfChanged(
        aggressionFigure_,
        QString::fromStdString(platform::integerText(d.backtestCompoundingAggressionPercent)) +
            "%");
    setTextIfChanged(example_,
                     QString::fromStdString(compoundingExampleText(d, draft_.symbolCount())));

    history_->setEnabled(unlocked);
    compounding_->setEnabled(unlocked);
    // The two pickers sit outside the hidden groups and stay on screen when compounding is off, so
    // they are disabled as well. The slider and the tax menu sit inside those groups, so the lock
    // alone decides for them.
    period_->setEnabled(unlocked && compounding);
    allocation_->setEnabled(unlocked && compounding);
    aggression_->setEnabled(unlocked);
    tax_->setEnabled(unlocked);
}

QString BacktestOnlySection::allocationText() const {
    return allocationText_->text();
}
QString BacktestOnlySection::aggressionFigure() const {
    return aggressionFigure_->text();
}
QString BacktestOnlySection::exampleText() const {
    return example_->text();
}
bool BacktestOnlySection::runAllCaptionShown() const {
    // isHidden() tells whether this widget itself was hidden. isVisible() would also be false
    // while the window has not been shown yet, which would make the answer depend on more than the
    // draft. The two methods below do the same.
    return !runAllCaption_->isHidden();
}
bool BacktestOnlySection::allocationGroupShown() const {
    return !allocationGroup_->isHidden();
}
bool BacktestOnlySection::taxGroupShown() const {
    return !taxGroup_->isHidden();
}

}  // namespace quillex::editors
