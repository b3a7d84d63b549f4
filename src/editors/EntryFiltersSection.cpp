/*
 * Builds the card's widgets once, ties them to draft fields through the shared list of sync steps,
 * and then keeps them current through sync(). A user's change travels from the control through its
 * binding into the draft. The figures, row visibility and enabled state are derived from the draft
 * in the next sync() and not in the control's own handler. Every widget that sync() touches has to
 * exist before its first call, at the end of the constructor.
 */
#include "editors/EntryFiltersSection.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

#include "editors/EntryFiltersTexts.h"
#include "editors/SectionWidgets.h"
#include "editors/TradingSettingsDraft.h"
#include "widgets/DisclosureSection.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SwitchToggle.h"

namespace quillex::editors {

using settings::TradingSettingsSnapshot;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;

namespace {

// Offsets move in whole steps within ±30; the multiplier slider's position n is n / 10.
constexpr int kOffsetLimit = 30;
// Must agree with the slider's integer range below: positions 5 and 30 become 0.5 and 3.0.
constexpr double kMultiplierStep = 0.1;
// Minutes after midnight: 240 is 4:00 and 1200 is 20:00. In steps of 15 from 240, 9:30 is reached
// at 240 + 22 × 15 = 570.
constexpr int kHoursMinimum = 240;
constexpr int kHoursMaximum = 1200;
constexpr int kHoursStep = 15;

// Plain text format keeps characters such as & or < in a note from being read as rich text. Word
// wrap lets the long sentences follow the card's width.
StyledLabel* note(const QString& s = QString()) {
    auto* label = new StyledLabel(s, FontRole::caption, TextStyle::secondary);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The fixed width makes the sliders of all rows start at the same x position, whatever the length
// of the label.
StyledLabel* rowLabel(const QString& s) {
    auto* label = new StyledLabel(s, FontRole::caption);
    label->setFixedWidth(EntryFiltersSection::kRowLabelWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Digits of equal width and a fixed, right-aligned box keep the number and the slider beside it
// from shifting while the value changes.
StyledLabel* figure(int width) {
    auto* label = new StyledLabel(QString(), FontRole::caption);
    QFont font = widgets::monospacedDigitFont(label->font());
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Single step and page step are both 1, so an arrow key and a click in the groove each move by one
// position; QSlider's default page step of 10 would jump a multiplier by 1.0.
QSlider* smallSlider(int minimum, int maximum) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    return slider;
}

// The layout is installed on the host by its constructor, so the host must not have a layout yet.
QHBoxLayout* row(QWidget* host) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

}  // namespace

// The draft is kept by reference, here and through the bindings, so it must outlive this section.
EntryFiltersSection::EntryFiltersSection(TradingSettingsDraft& draft, QWidget* parent)
    : QWidget(parent), draft_(draft) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    thresholds_ = new widgets::DisclosureSection(tr("RSI && Stochastic thresholds"));
    thresholds_->setContent(thresholdOffsetsPanel());
    thresholds_->setExpanded(false);
    column->addWidget(thresholds_);

    volume_ = new widgets::SwitchToggle(tr("Require above-average volume"));
    column->addWidget(volume_, 0, Qt::AlignLeft);
    column->addWidget(note(tr("Average volume of the last %1 bars must exceed the prior %2-bar "
                              "average \u00d7 multiplier. Same gate for long and short.")
                               .arg(3)
                               .arg(20)));
    // The row has its own host widget so that sync() can hide label, slider and figure in one call
    // while the volume switch is off.
    multiplierRow_ = new QWidget;
    QHBoxLayout* multiplierLayout = row(multiplierRow_);
    multiplierLayout->addWidget(rowLabel(tr("Volume \u00d7 avg")));
    multiplier_ = smallSlider(5, 30);  // 0.5 … 3.0
    multiplier_->setAccessibleName(tr("Volume \u00d7 avg"));
    multiplierLayout->addWidget(multiplier_, 1);
    multiplierValue_ = figure(kMultiplierValueWidth);
    multiplierLayout->addWidget(multiplierValue_);
    column->addWidget(multiplierRow_);

    auto* divider = new QWidget;
    auto* dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, 4, 0, 4);
    dividerLayout->addWidget(new widgets::Divider);
    column->addWidget(divider);

    hours_ = new widgets::SwitchToggle(tr("Limit entry hours (US/Eastern)"));
    column->addWidget(hours_, 0, Qt::AlignLeft);
    column->addWidget(
        note(tr("New entries only inside the window. Open positions still manage "
                "exits anytime (live + backtest).")));
    hoursRows_ = new QWidget;
    auto* hoursColumn = new QVBoxLayout(hoursRows_);
    hoursColumn->setContentsMargins(0, 0, 0, 0);
    hoursColumn->setSpacing(8);
    from_ = new widgets::LabeledStepper;
    to_ = new widgets::LabeledStepper;
    // Both ends share one range and step; nothing here compares them, so each stepper moves
    // independently of the other.
    for (widgets::LabeledStepper* stepper : {from_, to_}) {
        stepper->setRange(kHoursMinimum, kHoursMaximum);
        stepper->setStep(kHoursStep);
        hoursColumn->addWidget(stepper);
    }
    // The formatters turn the stepper's double into minutes and then into words, so 570 reads
    // "From 9:30". The value itself stays a minute count.
    from_->setFormatter(
        [](double v) { return qtext(tradingHoursFromText(static_cast<std::int64_t>(v))); });
    to_->setFormatter(
        [](double v) { return qtext(tradingHoursToText(static_cast<std::int64_t>(v))); });
    windowNote_ = note();
    hoursColumn->addWidget(windowNote_);
    column->addWidget(hoursRows_);

    // Bindings come after the widgets because they take references to them. Each call also adds a
    // step to sync_, and none of these steps touches the figures or the visibility of rows, which
    // sync() handles itself.
    bindToggle(*volume_, draftBoolBinding(draft_, &TradingSettingsSnapshot::volumeFilterEnabled),
               sync_);
    bindSlider(*multiplier_, draftDoubleBinding(draft_, &TradingSettingsSnapshot::volumeMultiplier),
               kMultiplierStep, sync_);
    bindToggle(*hours_, draftBoolBinding(draft_, &TradingSettingsSnapshot::tradingHoursEnabled),
               sync_);
    bindStepper(*from_, draftIntBinding(draft_, &TradingSettingsSnapshot::tradingHoursStartMinutes),
                sync_);
    bindStepper(*to_, draftIntBinding(draft_, &TradingSettingsSnapshot::tradingHoursEndMinutes),
                sync_);
    // Fills in the initial values, visibility and enabled state; until this call the figures and
    // the window note are empty.
    sync();
}

// Builds the four threshold rows, fills rows_ and adds two sync steps per row, one for the slider
// and one for its figure. It may run only once per section, since a second run would add the steps
// again and replace the pointers in rows_.
QWidget* EntryFiltersSection::thresholdOffsetsPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* intro =
        note(tr("Offset \u00b130 from defaults. Long: RSI & Stoch below oversold. Short: "
                "both above overbought."));
    intro->setContentsMargins(0, 4, 0, 0);
    column->addWidget(intro);
    const auto& specs = thresholdRows();
    // The index links the spec to rows_, so the order of thresholdRows() is also the row number
    // that the accessors take. Both arrays hold four entries.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ThresholdRowSpec& spec = specs[i];
        auto* host = new QWidget;
        QHBoxLayout* layout = row(host);
        layout->addWidget(rowLabel(tr(spec.label)));
        ThresholdRow& r = rows_[i];
        r.slider = smallSlider(-kOffsetLimit, kOffsetLimit);
        r.slider->setAccessibleName(tr(spec.label));
        layout->addWidget(r.slider, 1);
        r.value = figure(kThresholdValueWidth);
        layout->addWidget(r.value);
        column->addWidget(host);

        // Slider and figure share this binding and so read the same field. The figure uses the
        // stored offset, while the slider can show it only as a whole number within ±30.
        const DraftBinding<double> binding = draftDoubleBinding(draft_, spec.offset);
        bindSlider(*r.slider, binding, 1.0, sync_);
        // The lambda captures copies of the label pointer, base and getter, because the loop's
        // locals are gone by the time it runs. For base 75 and offset -5 the figure reads "70".
        sync_.add([value = r.value, base = spec.base, get = binding.get] {
            const double offset = get();
            setTextIfChanged(value, qtext(effectiveThresholdText(base, offset)));
            const QString help = qtext(thresholdHelpText(base, offset));
            // setToolTip sends a change event even for an equal text, so the comparison spares one
            // on each sync.
            if (value->toolTip() != help) value->setToolTip(help);
        });
    }
    return panel;
}

// Brings the whole card in line with the draft. The bound controls are refreshed first, then the
// parts that depend on several fields or on the lock. It writes nothing to the draft, so it can
// run at any time after construction.
void EntryFiltersSection::sync() {
    sync_.run();
    const TradingSettingsSnapshot& d = draft_.draft();
    const bool unlocked = !draft_.locked();
    setTextIfChanged(multiplierValue_, qtext(volumeMultiplierText(d.volumeMultiplier)));
    // Only the visibility changes: the multiplier stays in the draft and is shown again when the
    // switch goes back on.
    multiplierRow_->setVisible(d.volumeFilterEnabled);
    hoursRows_->setVisible(d.tradingHoursEnabled);
    setTextIfChanged(windowNote_, qtext(tradingHoursWindowNote(d.tradingHoursStartMinutes,
                                                               d.tradingHoursEndMinutes)));
    // The group's title stays live while locked: it only opens and closes.
    for (const ThresholdRow& r : rows_) r.slider->setEnabled(unlocked);
    volume_->setEnabled(unlocked);
    multiplier_->setEnabled(unlocked);
    hours_->setEnabled(unlocked);
    from_->setEnabled(unlocked);
    to_->setEnabled(unlocked);
}

// at() throws std::out_of_range for a bad row; a negative one becomes a huge index in the cast and
// throws too.
QString EntryFiltersSection::thresholdValue(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).value->text();
}
QString EntryFiltersSection::thresholdHelp(int row) const {
    return rows_.at(static_cast<std::size_t>(row)).value->toolTip();
}
QString EntryFiltersSection::multiplierValue() const {
    return multiplierValue_->text();
}
// isHidden reports the row's own flag as set by sync(), so the answer is right even before the
// window is shown, when isVisible would be false.
bool EntryFiltersSection::multiplierRowShown() const {
    return !multiplierRow_->isHidden();
}
QString EntryFiltersSection::windowNote() const {
    return windowNote_->text();
}
bool EntryFiltersSection::hoursRowsShown() const {
    return !hoursRows_->isHidden();
}

}  // namespace quillex::editors
