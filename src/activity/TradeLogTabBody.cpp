/*
 * Shows the sorted closed trades as a column of reusable row views under a heading, a sort menu
 * and two count notes. A pane state or a new sort mode starts a preparation under a key built from
 * generation and mode; the controller hands the finished model back, and that fills the row views.
 * The notes combine the summary's close count with the number of rows shown, so they are refreshed
 * on either change. A change of the option-hold settings rewrites just the outcome texts of the
 * rows on show, without sorting again.
 */
#include "activity/TradeLogTabBody.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string_view>

#include "platform/MainThread.h"
#include "settings/CapitalFigures.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::activity {

namespace {

using widgets::ElidedLabel;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

constexpr int kColumnLineSpacing = 2;
constexpr int kColumnGap = 8;
constexpr int kLoadingHeight = 140;

// A string_view need not end in a null character, so the byte length is passed along.
QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The menu is filled in kLogSortModes order, so a position in that array is also the menu's item
// index. A mode that is not in the array selects the first item.
std::size_t menuIndex(LogSortMode mode) {
    for (std::size_t i = 0; i < kLogSortModes.size(); ++i) {
        if (kLogSortModes[i] == mode) return i;
    }
    return 0;
}

// The layout has no parent here; the caller hands it over through addLayout or setLayout, which
// takes ownership.
QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// ---- Row ---------------------------------------------------------------------------------

TradeLogRowView::TradeLogRowView(QWidget* parent) : RoundedFillBox(kFillOpacity, parent) {
    setCornerRadius(8);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->setSpacing(kColumnGap);

    QVBoxLayout* left = column(kColumnLineSpacing);
    card_ = new ElidedLabel(QString(), FontRole::subheadline, TextStyle::primary, this);
    card_->setFont(widgets::roleFont(FontRole::subheadline, QFont::DemiBold));
    detail_ = new ElidedLabel(QString(), FontRole::caption, TextStyle::secondary, this);
    left->addWidget(card_);
    left->addWidget(detail_);
    left->addStretch(1);
    // The left column takes all spare width and the profit column keeps its natural one, so a long
    // card or detail text is what gives way.
    layout->addLayout(left, 1);

    QVBoxLayout* right = column(kColumnLineSpacing);
    profit_ = new StyledLabel(QString(), FontRole::subheadline, TextStyle::primary, this);
    // Equal-width digits keep the amounts lined up from row to row.
    profit_->setFont(
        widgets::monospacedDigitFont(widgets::roleFont(FontRole::subheadline, QFont::DemiBold)));
    outcome_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::primary, this);
    right->addWidget(profit_, 0, Qt::AlignRight);
    right->addWidget(outcome_, 0, Qt::AlignRight);
    right->addStretch(1);
    layout->addLayout(right);
}

// Views are reused for other trades, so text, colour and visibility left by the previous row have
// to be overwritten here.
void TradeLogRowView::setRow(const TradeLogRow& row, bool optionHoldActive) {
    card_->setText(row.cardLabel);
    detail_->setText(row.detail);
    // Without a profit the label is hidden with its old text still in it; the next row that has
    // one sets both text and colour again.
    profit_->setVisible(row.profit.has_value());
    if (row.profit) {
        profit_->setText(row.profitText);
        if (*row.profit > 0) {
            profit_->setTextColor(Theme::green());
        } else if (*row.profit < 0) {
            profit_->setTextColor(Theme::red());
        } else {
            profit_->setTextStyle(TextStyle::secondary);
        }
    }
    setOutcome(row.isWin, optionHoldActive);
}

// Separate from setRow so that a settings change can reword a row alone. The colour follows isWin
// only: "Expired" and "Loss" are both red.
void TradeLogRowView::setOutcome(bool isWin, bool optionHoldActive) {
    // The namespace is needed because the member outcomeLabel() hides the free function of the
    // same name.
    outcome_->setText(activity::outcomeLabel(isWin, optionHoldActive));
    outcome_->setTextColor(isWin ? Theme::green() : Theme::red());
}

QLabel* TradeLogRowView::cardLabel() const {
    return card_;
}
QLabel* TradeLogRowView::detailLabel() const {
    return detail_;
}
QLabel* TradeLogRowView::profitLabel() const {
    return profit_;
}
QLabel* TradeLogRowView::outcomeLabel() const {
    return outcome_;
}

// ---- Tab body ----------------------------------------------------------------------------

TradeLogTabBody::TradeLogTabBody(settings::TradingSettingsStore* settings, LogSortMode initialSort,
                                 QWidget* parent, platform::Clock& clock)
    : ActivityTabBody(parent),
      logSort_(initialSort),
      events_(std::make_shared<const std::vector<session::TradeActivityEvent>>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionSpacing);

    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(0, 0, 0, 0);
    heading_ = new StyledLabel(QString(), FontRole::headline, TextStyle::primary, this);
    headingRow->addWidget(heading_, 0, Qt::AlignVCenter);
    headingRow->addStretch(1);
    sortMenu_ = new QComboBox(this);
    sortMenu_->setAccessibleName(QStringLiteral("Sort"));
    sortMenu_->setMaximumWidth(kSortMenuMaxWidth);
    for (LogSortMode mode : kLogSortModes) sortMenu_->addItem(utf8(menuTitle(mode)));
    headingRow->addWidget(sortMenu_, 0, Qt::AlignVCenter);
    layout->addLayout(headingRow);

    detail_ = new StyledLabel(QString(), FontRole::caption, TextStyle::secondary, this);
    detail_->setWordWrap(true);
    layout->addWidget(detail_);

    showingTopNote_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary, this);
    layout->addWidget(showingTopNote_);

    loadingBox_ = new widgets::LoadingBox(QStringLiteral("Sorting closed trades\u2026"),
                                          kLoadingHeight, widgets::IndicatorSize::small, this);
    layout->addWidget(loadingBox_);

    empty_ = new StyledLabel(QStringLiteral("No closed trades yet."), FontRole::subheadline,
                             TextStyle::secondary, this);
    layout->addWidget(empty_);

    rowsHost_ = new QWidget(this);
    rowsLayout_ = column(kRowSpacing);
    rowsHost_->setLayout(rowsLayout_);
    layout->addWidget(rowsHost_);

    omittedNote_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary, this);
    layout->addWidget(omittedNote_);
    layout->addStretch(1);

    // Created before the first updateState() below, which asks it whether it is loading. The first
    // callback re-evaluates what is visible, the second takes over each published model.
    controller_ = new charts::PreparedPanelController<TradeLogModel>(
        this, charts::PreparedLoadingRule::whenEmpty, [this](bool) { updateState(); },
        [this](TradeLogModel model) { applyModel(std::move(model)); }, clock);

    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so applyMode()
    // can move the selection without coming back here.
    connect(sortMenu_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(kLogSortModes.size())) return;
        const LogSortMode mode = kLogSortModes[static_cast<std::size_t>(index)];
        if (mode == logSort_) return;
        // The mode is stored before the signal goes out, so a listener that answers with
        // setLogSort(mode) hits the equal-mode return and starts no second run.
        setLogSort(mode);
        Q_EMIT logSortPicked(mode);
    });
    if (settings) {
        // The outcome wording follows the option-hold mode; the sorted rows do not depend on it.
        connect(settings, &settings::TradingSettingsStore::holdUntilProfitChanged, this,
                [this] { refreshOutcomes(); });
        connect(settings, &settings::TradingSettingsStore::holdExpiryMonthsChanged, this,
                [this] { refreshOutcomes(); });
    }
    applyMode();
    updateNotes();
    updateState();
}

void TradeLogTabBody::setPaneState(const ActivityPaneState& state) {
    // A state without a list keeps the previous one, so events_ stays dereferenceable for the
    // preparation.
    if (state.events) events_ = state.events;
    generation_ = state.generation;
    closedTrades_ = state.activitySummary.closedTrades;
    hasState_ = true;
    updateNotes();
    startRun();
}

// Emits no signal, unlike a pick in the menu. Before the first pane state it changes the heading,
// detail and menu only, as startRun() then returns at once.
void TradeLogTabBody::setLogSort(LogSortMode mode) {
    if (mode == logSort_) return;
    logSort_ = mode;
    applyMode();
    startRun();
}

void TradeLogTabBody::applyMode() {
    heading_->setText(utf8(heading(logSort_)));
    detail_->setText(utf8(detail(logSort_)));
    sortMenu_->setCurrentIndex(static_cast<int>(menuIndex(logSort_)));
}

void TradeLogTabBody::startRun() {
    if (!hasState_) return;
    // For generation 7 the key is "7|" followed by the mode's raw value. The list itself is not
    // part of it, so a changed list must arrive with a new generation to give a new key.
    const QString key = QString::number(generation_) + QLatin1Char('|') + utf8(rawValue(logSort_));
    // Everything is captured by value and the widget is not, so the work can run on another thread
    // while the members change; the shared pointer keeps its list alive.
    auto work = [events = events_, mode = logSort_, generation = generation_,
                 onMain = onMainThread_](const charts::PreparationCancel&) {
        if (platform::isMainThread()) ++*onMain;
        return prepareTradeLogModel(*events, mode, generation);
    };
    controller_->setKey(key, std::move(work));
}

// Row views are added when a model needs more and are never removed. After 80 rows, a model with
// 12 refills views 0 to 11 and hides 12 to 79.
void TradeLogTabBody::applyModel(TradeLogModel model) {
    model_ = std::move(model);
    const bool optionHold = settings::isOptionHoldSimulationActive();
    const std::vector<TradeLogRow>& rows = model_->rows;
    while (rows_.size() < rows.size()) {
        auto* view = new TradeLogRowView(rowsHost_);
        rowsLayout_->addWidget(view);
        rows_.push_back(view);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i < rows.size()) {
            rows_[i]->setRow(rows[i], optionHold);
            rows_[i]->setVisible(true);
        } else {
            rows_[i]->setVisible(false);
        }
    }
    // Set before updateNotes(), which prints this number, and kept equal to the model's row count
    // for refreshOutcomes().
    shownRows_ = static_cast<int>(rows.size());
    updateNotes();
    updateState();
}

void TradeLogTabBody::refreshOutcomes() {
    // With no model there is nothing to reword; applyModel() reads the current option-hold mode
    // when the first one arrives.
    if (!model_) return;
    const bool optionHold = settings::isOptionHoldSimulationActive();
    for (int i = 0; i < shownRows_; ++i) {
        const TradeLogRow& row = model_->rows[static_cast<std::size_t>(i)];
        rows_[static_cast<std::size_t>(i)]->setOutcome(row.isWin, optionHold);
    }
}

void TradeLogTabBody::updateNotes() {
    // The notes follow the summary's count; they wait for the first rows.
    const std::optional<QString> top =
        model_ ? showingTopNote(static_cast<std::size_t>(shownRows_), closedTrades_) : std::nullopt;
    // With 81 closes in the summary this reads "+ 1 more closes omitted for speed"; with 80 both
    // notes are absent and their labels hidden.
    const std::optional<QString> omitted = model_ ? omittedNote(closedTrades_) : std::nullopt;
    showingTopNote_->setText(top.value_or(QString()));
    showingTopNote_->setVisible(top.has_value());
    omittedNote_->setText(omitted.value_or(QString()));
    omittedNote_->setVisible(omitted.has_value());
}

// At most one of the loading box, the empty text and the rows is visible. Once a model exists, its
// rows stay up during a later run instead of giving way to the loading box.
void TradeLogTabBody::updateState() {
    const bool loading = controller_->isLoading() && !model_;
    loadingBox_->setVisible(loading);
    empty_->setVisible(model_.has_value() && model_->rows.empty());
    rowsHost_->setVisible(model_.has_value() && !model_->rows.empty());
}

// These accessors return the labels as plain QLabel pointers; the widgets stay owned by this tab
// through Qt parenting.
QLabel* TradeLogTabBody::headingLabel() const {
    return heading_;
}
QLabel* TradeLogTabBody::detailLabel() const {
    return detail_;
}
QLabel* TradeLogTabBody::showingTopNoteLabel() const {
    return showingTopNote_;
}
QLabel* TradeLogTabBody::omittedNoteLabel() const {
    return omittedNote_;
}
QLabel* TradeLogTabBody::emptyLabel() const {
    return empty_;
}

}  // namespace quillex::activity
