/*
 * Shows the capital timeline of a backtest as a scrolling panel, alone or in a window-modal sheet.
 * Change signals of the store and the coordinator reach requestRefresh, and the coalescer turns
 * bursts of them into calls of refresh. Each refresh reads a fresh set of inputs, has
 * capitalTimelineModel decide what to show, and writes only the differences into widgets that
 * build made once. The flowchart, both charts and the card rows are created when first needed and
 * then kept, with the last inputs remembered so that unchanged data is not handed over again.
 */
#include "charts/CapitalTimelineView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaProperty>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "capital/BacktestCompoundingState.h"
#include "capital/BacktestSummary.h"
#include "charts/CapitalCapTwoPassFlowchartView.h"
#include "charts/PerTradeSizeChart.h"
#include "charts/PortfolioDeployedChart.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Buttons.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/PaletteFollower.h"
#include "widgets/RefreshCoalescer.h"
#include "widgets/ScreenRoom.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

// A null settings pointer in the sources selects the shared store, so tests or other callers can
// pass their own.
settings::TradingSettingsStore& settingsOf(const CapitalTimelineSources& s) {
    return s.settings != nullptr ? *s.settings : settings::TradingSettingsStore::shared();
}

StyledLabel* caption(const QString& text, TextStyle style, QWidget* parent = nullptr) {
    auto* label = new StyledLabel(text, FontRole::caption, style, parent);
    label->setWordWrap(true);
    return label;
}

StyledLabel* orangeCaption(QWidget* parent = nullptr) {
    StyledLabel* label = caption(QString(), TextStyle::primary, parent);
    label->setTextColor(Theme::orange());
    return label;
}

// Refreshes come often during a run and mostly change a few texts; skipping equal ones avoids
// needless layout and repaint work.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Compares with isHidden, the widget's own flag, and not isVisible, which is false as long as any
// ancestor is not on screen. Hidden and wanted shown gives true == true and a change; hidden and
// wanted hidden does nothing.
void setShown(QWidget* widget, bool shown) {
    if (widget->isHidden() == shown) widget->setVisible(shown);
}

// Connects every notifying property of an object to a slot.
void connectNotifications(const QObject* source, QObject* target, const char* slot) {
    // The slot is looked up by its text, so it must be a normalized signature such as
    // "requestRefresh()" and be declared as a slot. A misspelt one is not caught when compiling:
    // the lookup yields an invalid method and the connections fail at run time.
    const QMetaObject* meta = source->metaObject();
    const QMetaMethod method =
        target->metaObject()->method(target->metaObject()->indexOfSlot(slot));
    // Starting at the offset leaves out what the source inherits, such as QObject's objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
            QObject::connect(source, property.notifySignal(), target, method);
    }
    // Signals without a property of their own (card lists, merged events).
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod candidate = meta->method(i);
        // Only signals without parameters whose name ends in "Changed" qualify: itemsChanged() is
        // taken, itemsChanged(int) is not. A new store signal outside this pattern, and without a
        // property, would not refresh the panel. UniqueConnection skips signals that the first
        // loop has already connected.
        if (candidate.methodType() == QMetaMethod::Signal && candidate.name().endsWith("Changed") &&
            candidate.parameterCount() == 0)
            QObject::connect(source, candidate, target, method, Qt::UniqueConnection);
    }
}

}  // namespace

// Copies what the model needs into one plain value, so that the decisions in capitalTimelineModel
// never touch a store. Null pointers in the sources stand for the shared objects.
CapitalTimelineInputs readCapitalTimelineInputs(
    const session::CapitalTimelineStore& store,
    const runall::BacktestRunAllCoordinator& coordinator, const CapitalTimelineSources& sources) {
    settings::TradingSettingsStore& s = settingsOf(sources);
    CapitalTimelineInputs in;
    in.isRunning = coordinator.isRunning();
    in.usingCapitalCapPass = coordinator.usingCapitalCapPass;
    in.capitalEnforcementPass = coordinator.capitalEnforcementPass;
    in.completedCount = coordinator.completedCount();
    in.totalCount = coordinator.totalCount();
    in.returnPercent = coordinator.returnPercent();
    if (in.returnPercent) in.returnBasisLabel = coordinator.returnBasisLabel();
    // A card's own run is reported only while nothing is running; during a Run All the text stays
    // empty and the model writes no run note.
    if (const auto& card = coordinator.shownSingleCardRun(); card && !in.isRunning)
        in.shownCardRun = card->symbol + " " + card->granularity;
    in.runAllShown = coordinator.hasStarted();

    in.portfolioPeak = store.backtestPortfolioPeak();
    in.portfolioPeakAt = store.backtestPortfolioPeakAt();
    in.sumOfCardPeaks = store.backtestSumOfCardPeaks();
    in.storeMonths = store.backtestMonths();
    in.cardCount = store.backtestCardCount();
    in.expectedCardCount = store.backtestExpectedCardCount();
    in.batchInProgress = store.backtestBatchInProgress();
    // The list may be null before any merge; that counts as 0 events, and a null card list below
    // as no cards.
    const session::DeploymentEventList& events = store.backtestMergedEvents();
    in.mergedEventCount = events ? events->size() : 0;
    const session::CardTimelineList& cards = store.backtestCardTimelines();
    in.hasCardTimelines = cards && !cards->empty();

    in.capitalLimitEnabled = s.capitalLimitEnabled();
    in.capitalLimitUSD = s.capitalLimitUSD();
    in.settingsMonths = s.backtestMonths();

    // A run's own total wins. Before one, the count is estimated from the watchlist and the
    // enabled granularities: 8 symbols with 3 granularities give 24 cards. Both factors are
    // widened before the multiplication, so the product is formed in 64 bits.
    if (in.totalCount > 0) {
        in.flowchartCardCount = in.totalCount;
    } else {
        const session::SymbolListStore& symbols =
            sources.symbols != nullptr ? *sources.symbols : session::SymbolListStore::shared();
        in.flowchartCardCount = static_cast<std::int64_t>(symbols.symbols().size()) *
                                static_cast<std::int64_t>(s.orderedEnabledGranularities().size());
    }

    // The state is written by pass 2's walk or a card replay on a worker: read it only while
    // neither can run. The step count is an atomic, safe at any time.
    const capital::BacktestCompoundingState& compounding =
        sources.compounding != nullptr ? *sources.compounding
                                       : capital::BacktestCompoundingState::shared();
    // Because of this test the snapshot is absent for as long as a run or card replay goes on, and
    // with it the model's compounding captions and the per-trade chart. They return with the first
    // refresh after the writer has finished.
    const bool writerIdle = !coordinator.isRunning() && coordinator.runningCardCount() == 0;
    if (s.backtestCompoundingPeriod() != settings::BacktestCompoundingPeriod::off &&
        compounding.compoundStepCount() > 0 && writerIdle)
        in.compoundingSnapshot = compounding.snapshot(s.makeSettingsSnapshot());

    // Without a zone in the sources the system zone from the input's default stays in force.
    if (sources.zone) in.zone = *sources.zone;
    return in;
}

// ---- Rows -------------------------------------------------------------------------------

PeakByCardRowView::PeakByCardRowView(QWidget* parent) : QWidget(parent) {
    // Symbol above granularity on the left, peak above date on the right; the stretch between them
    // pushes the right column to the edge. The labels start empty and are filled by setRow.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    symbol_ = new StyledLabel(QString(), FontRole::subheadline);
    QFont semibold = symbol_->font();
    semibold.setWeight(QFont::DemiBold);
    symbol_->setFont(semibold);
    granularity_ = new StyledLabel(QString(), FontRole::caption, TextStyle::secondary);
    left->addWidget(symbol_);
    left->addWidget(granularity_);
    row->addLayout(left);
    row->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    peak_ = new StyledLabel(QString(), FontRole::subheadline);
    // Digits of equal width keep the figures of neighbouring rows lined up and stop them from
    // shifting as values change.
    peak_->setFont(widgets::monospacedDigitFont(peak_->font()));
    peak_->setTextColor(Theme::purple());
    peak_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    date_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary);
    date_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(peak_);
    right->addWidget(date_);
    row->addLayout(right);
}

// Rows are reused for other cards, so every field is written each time. Without a date the text is
// cleared and the label hidden, so the date of the previous card cannot remain.
void PeakByCardRowView::setRow(const PeakByCardRow& row) {
    setTextIfChanged(symbol_, row.symbol);
    setTextIfChanged(granularity_, row.granularity);
    setTextIfChanged(peak_, row.peak);
    setTextIfChanged(date_, row.date.value_or(QString()));
    setShown(date_, row.date.has_value());
}

QString PeakByCardRowView::symbolText() const {
    return symbol_->text();
}
QString PeakByCardRowView::granularityText() const {
    return granularity_->text();
}
QString PeakByCardRowView::peakText() const {
    return peak_->text();
}
QString PeakByCardRowView::dateText() const {
    return date_->isHidden() ? QString() : date_->text();
}
bool PeakByCardRowView::dateVisible() const {
    return !date_->isHidden();
}

// The fill is taken from the palette at each paint, so a switch between light and dark needs no
// extra handling here.
void PeakByCardRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::fill(palette(), 0.04));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---- View -------------------------------------------------------------------------------

CapitalTimelineView::CapitalTimelineView(session::CapitalTimelineStore& store,
                                         runall::BacktestRunAllCoordinator& coordinator,
                                         bool liveSessionActive, bool showsChrome,
                                         CapitalTimelineSources sources, QWidget* parent)
    : QWidget(parent),
      store_(store),
      coordinator_(coordinator),
      liveSessionActive_(liveSessionActive),
      showsChrome_(showsChrome),
      // The live content is never built here, so the backtest panel is the only tab.
      selectedTab_(liveSessionActive ? 0 : 1),
      sources_(std::move(sources)) {
    // The order matters: refresh writes into widgets that build creates, and requestRefresh uses
    // coalescer_ without a null test, so both must exist before the first signal is connected. The
    // closing refresh is called directly, which gives the panel its content before it is first
    // shown.
    build();
    coalescer_ = std::make_unique<widgets::RefreshCoalescer>([this] { refresh(); }, sources_.clock);
    connectNotifications(&store_, this, "requestRefresh()");
    connectNotifications(&coordinator_, this, "requestRefresh()");
    refresh();
}

// Defined here, where RefreshCoalescer is a complete type, as destroying the unique_ptr member
// requires.
CapitalTimelineView::~CapitalTimelineView() = default;

// The slot that connectNotifications finds by name; renaming it means changing the text passed in
// the constructor too.
void CapitalTimelineView::requestRefresh() {
    coalescer_->request();
}

void CapitalTimelineView::flushRefresh() {
    coalescer_->flush();
}

int CapitalTimelineView::refreshCount() const {
    return coalescer_ ? coalescer_->refreshCount() : 0;
}

// Null when the view was built without chrome, since only then is no footer made.
QLabel* CapitalTimelineView::footerLabel() const {
    return footer_;
}

// The container is tested first because hiding it leaves the rows' own flags alone: after the list
// is hidden they would still count as shown.
int CapitalTimelineView::visibleCardRows() const {
    if (cardList_->isHidden()) return 0;
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(),
                                          [](const QWidget* row) { return !row->isHidden(); }));
}

// at() checks the bounds. A negative index becomes a huge unsigned value and so throws
// std::out_of_range as well.
const PeakByCardRowView* CapitalTimelineView::cardRow(int index) const {
    return rows_.at(static_cast<std::size_t>(index));
}

// Makes the fixed frame of the panel once, in reading order. Pieces that depend on data are left
// to refresh, which puts them into the columns kept here as members.
void CapitalTimelineView::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Without chrome neither done_ nor the footer exists and no minimum size is set, so the panel
    // can sit inside another page.
    if (showsChrome_) {
        auto* header = new QHBoxLayout;
        header->setContentsMargins(20, 14, 20, 14);
        auto* title = new StyledLabel(tr("Capital Timeline"), FontRole::largeTitle);
        QFont bold = title->font();
        bold.setWeight(QFont::Bold);
        title->setFont(bold);
        header->addWidget(title);
        header->addStretch(1);
        done_ = new widgets::TintedButton(tr("Done"), Theme::green());
        done_->setDefault(true);
        done_->setAutoDefault(true);
        connect(done_, &QPushButton::clicked, this, &CapitalTimelineView::doneRequested);
        header->addWidget(done_);
        root->addLayout(header);
        root->addWidget(new widgets::Divider);
        setMinimumSize(kMinimumWidth, kMinimumHeight);
    }

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width and the captions wrap, so there is nothing to
    // scroll sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(20);
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    outer->addWidget(panel);
    // Takes up spare height below the panel, so a short panel stays at the top instead of
    // spreading out.
    outer->addStretch(1);
    scroll_->setWidget(content);
    root->addWidget(scroll_, 1);

    // 0. Which runs the figures describe.
    runNote_ = caption(QString(), TextStyle::secondary);
    runNote_->hide();
    column->addWidget(runNote_);

    // 1. Progress.
    progressBlock_ = new QWidget;
    auto* progress = new QVBoxLayout(progressBlock_);
    progress->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new QProgressBar;
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(6);
    progressCaption_ = caption(QString(), TextStyle::secondary);
    progressNote_ = orangeCaption();
    progress->addWidget(progressBar_);
    progress->addWidget(progressCaption_);
    progress->addWidget(progressNote_);
    column->addWidget(progressBlock_);

    // 2. Peak.
    auto* group = new QGroupBox;
    peakGroup_ = group;
    auto* peak = new QVBoxLayout(group);
    peakFigure_ = new StyledLabel(QString(), FontRole::body, TextStyle::secondary);
    QFont figure = widgets::monospacedDigitFont(peakFigure_->font());
    figure.setPixelSize(36);
    figure.setWeight(QFont::Bold);
    peakFigure_->setFont(figure);
    peakDetail_ = caption(QString(), TextStyle::secondary);
    peak->addWidget(peakFigure_);
    peak->addWidget(peakDetail_);
    column->addWidget(group);

    // 3. Cap or compounding context.
    auto* context = new QWidget;
    // Kept as a member because refresh later inserts the flowchart at index 0, above the caption
    // added here.
    contextColumn_ = new QVBoxLayout(context);
    contextColumn_->setContentsMargins(0, 0, 0, 0);
    contextColumn_->setSpacing(8);
    contextCaption_ = orangeCaption();
    contextColumn_->addWidget(contextCaption_);
    column->addWidget(context);

    // 4, 5. Worst case and the note on merging.
    worstCase_ = orangeCaption();
    column->addWidget(worstCase_);
    // This text is the same for every input, so it is taken once from a default model and the
    // label needs no member.
    column->addWidget(
        caption(capitalTimelineModel(CapitalTimelineInputs{}).mergeNote, TextStyle::secondary));

    // 6. The chart or its empty row.
    empty_ = new widgets::EmptyBox(QString());
    // The empty box and the chart column share one place in the panel; refresh shows exactly one
    // of them.
    column->addWidget(empty_);
    chartColumn_ = new QWidget;
    auto* chart = new QVBoxLayout(chartColumn_);
    chart->setContentsMargins(0, 0, 0, 0);
    chart->setSpacing(8);
    previewCaption_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary);
    previewCaption_->setWordWrap(true);
    // The only item for now; the deployed chart is later inserted above it at index 0.
    chart->addWidget(previewCaption_);
    column->addWidget(chartColumn_);

    // 7. Per-trade size.
    perTradeColumn_ = new QWidget;
    auto* perTrade = new QVBoxLayout(perTradeColumn_);
    perTrade->setContentsMargins(0, 0, 0, 0);
    perTrade->setSpacing(8);
    column->addWidget(perTradeColumn_);

    // 8. Peak by card.
    cardList_ = new QWidget;
    auto* cards = new QVBoxLayout(cardList_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    cards->addWidget(new StyledLabel(tr("Peak by card"), FontRole::headline));
    // A layout of its own for the rows, so applyRows can append without regard to the headline
    // above.
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setSpacing(6);
    cards->addLayout(rowsColumn_);
    column->addWidget(cardList_);

    if (showsChrome_) {
        root->addWidget(new widgets::Divider);
        auto* bar = new QWidget;
        bar->setAutoFillBackground(true);
        // The bar material of the palette of the time, taken afresh when it changes.
        auto applyBar = [this, bar] {
            // Starts from the bar's own palette and replaces just the window colour, leaving its
            // other roles as they were.
            QPalette barPalette = bar->palette();
            barPalette.setColor(QPalette::Window, Theme::barMaterial(palette()));
            bar->setPalette(barPalette);
        };
        applyBar();
        widgets::followApplicationPalette(bar, applyBar);
        auto* footerRow = new QHBoxLayout(bar);
        footerRow->setContentsMargins(20, 12, 20, 12);
        footer_ = new StyledLabel(QString(), FontRole::subheadline);
        QFont semibold = widgets::monospacedDigitFont(footer_->font());
        semibold.setWeight(QFont::DemiBold);
        footer_->setFont(semibold);
        footerRow->addWidget(footer_, 1);
        root->addWidget(bar);
    }
}

// Brings every section in line with a new model. It may run many times a second, so each step
// compares before it writes, and widgets that are expensive to make are created at first use and
// afterwards only hidden.
void CapitalTimelineView::refresh() {
    const CapitalTimelineInputs in = readCapitalTimelineInputs(store_, coordinator_, sources_);
    model_ = capitalTimelineModel(in);
    const CapitalTimelineModel& m = model_;

    if (footer_ != nullptr) setTextIfChanged(footer_, m.footer);
    setShown(runNote_, m.runNote.has_value());
    if (m.runNote) setTextIfChanged(runNote_, *m.runNote);

    setShown(progressBlock_, m.progress != CapitalProgressKind::none);
    if (m.progress != CapitalProgressKind::none) {
        // The maximum goes first because QProgressBar ignores a value outside its range: moving
        // from 5 of 12 to 20 of 40, a value of 20 set first would be dropped.
        if (progressBar_->maximum() != m.progressMaximum)
            progressBar_->setMaximum(m.progressMaximum);
        if (progressBar_->value() != m.progressValue) progressBar_->setValue(m.progressValue);
        QPalette tint = progressBar_->palette();
        // The bar's colour is its palette's Highlight role; comparing first avoids a palette
        // change, and the repaint it brings, at every refresh.
        if (tint.color(QPalette::Highlight) != m.progressTint) {
            tint.setColor(QPalette::Highlight, m.progressTint);
            progressBar_->setPalette(tint);
        }
        progressBlock_->layout()->setSpacing(m.progress == CapitalProgressKind::mapping ? 8 : 6);
        setTextIfChanged(progressCaption_, m.progressCaption);
        setTextIfChanged(progressNote_, m.progressNote);
        // Merging leaves the note empty; hiding the label also removes the gap it would take in
        // the layout.
        setShown(progressNote_, !m.progressNote.isEmpty());
    }

    // The cast is sound because build creates peakGroup_ as a QGroupBox.
    auto* group = static_cast<QGroupBox*>(peakGroup_);
    if (group->title() != m.peakTitle) group->setTitle(m.peakTitle);
    setTextIfChanged(peakFigure_, m.peakFigure);
    // Both branches are needed: when a new run clears the peak, the purple of the last figure has
    // to give way to the secondary style again.
    if (m.peakFigureColor)
        peakFigure_->setTextColor(*m.peakFigureColor);
    else
        peakFigure_->setTextStyle(TextStyle::secondary);
    setTextIfChanged(peakDetail_, m.peakDetail);

    if (m.showsFlowchart) {
        const std::optional<std::int64_t> count = m.flowchartCardCount;
        if (flowchart_ == nullptr) {
            flowchart_ = new CapitalCapTwoPassFlowchartView(count, m.highlight);
            contextColumn_->insertWidget(0, flowchart_);
        } else {
            flowchart_->setCardCount(count);
            if (flowchart_->highlightPass() != m.highlight)
                flowchart_->setHighlightPass(m.highlight);
        }
    }
    // Outside the block above, so a flowchart made earlier is hidden once the limit is switched
    // off.
    if (flowchart_ != nullptr) setShown(flowchart_, m.showsFlowchart);
    setShown(contextCaption_, m.contextCaption.has_value());
    if (m.contextCaption) setTextIfChanged(contextCaption_, *m.contextCaption);
    setShown(worstCase_, m.worstCase.has_value());
    if (m.worstCase) setTextIfChanged(worstCase_, *m.worstCase);

    setShown(empty_, m.emptyMessage.has_value());
    setShown(chartColumn_, !m.emptyMessage.has_value());
    if (m.emptyMessage) {
        if (empty_->captionLabel()->text() != *m.emptyMessage) empty_->setCaption(*m.emptyMessage);
    } else {
        const session::DeploymentEventList& events = store_.backtestMergedEvents();
        // Made with the first drawable curve, so a panel that never gets one doesn't pay for the
        // chart. The inputs it was built with are recorded for the comparison in later refreshes.
        if (deployedChart_ == nullptr) {
            deployedChart_ = new PortfolioDeployedChart(m.chartTitle, events, m.chartSnapshot,
                                                        sources_.settings);
            static_cast<QVBoxLayout*>(chartColumn_->layout())->insertWidget(0, deployedChart_);
            chartEvents_ = events;
            chartSnapshot_ = m.chartSnapshot;
            ++chartInputs_;
        } else {
            if (deployedChart_->title() != m.chartTitle) deployedChart_->setTitle(m.chartTitle);
            // The event list is compared as a handle and not event by event, so the check stays
            // cheap however long the curve is. A changed snapshot alone is also enough to feed the
            // chart again.
            if (events != chartEvents_ || m.chartSnapshot != chartSnapshot_) {
                chartEvents_ = events;
                chartSnapshot_ = m.chartSnapshot;
                deployedChart_->setInput(events, m.chartSnapshot);
                ++chartInputs_;
            }
        }
        // Done only along with the chart: the caption lies in chartColumn_ and disappears with it
        // when there is an empty message.
        setShown(previewCaption_, m.previewCaption.has_value());
        if (m.previewCaption) setTextIfChanged(previewCaption_, *m.previewCaption);
    }

    setShown(perTradeColumn_, m.showsPerTradeChart);
    if (m.showsPerTradeChart) {
        // The dereference holds because the model sets showsPerTradeChart only when the inputs
        // carry a snapshot.
        const capital::BacktestCompoundingSnapshot& snapshot = *in.compoundingSnapshot;
        if (perTradeChart_ == nullptr) {
            perTradeChart_ = new PerTradeSizeChart(snapshot);
            perTradeColumn_->layout()->addWidget(perTradeChart_);
            perTradeSnapshot_ = snapshot;
        } else if (perTradeSnapshot_ != snapshot) {
            // The copy is what the next refresh compares with; update it together with the chart,
            // or an old snapshot would count as current.
            perTradeSnapshot_ = snapshot;
            perTradeChart_->setSnapshot(snapshot);
        }
    }

    setShown(cardList_, m.showsCardList);
    const session::CardTimelineList& cards = store_.backtestCardTimelines();
    // The rows are made again only for a new list. shownCards_ and cardsShown_ are set before
    // applyRows runs, because its deferred turns read both.
    if (m.showsCardList && (!cardsShown_ || cards != shownCards_)) {
        shownCards_ = cards;
        cardsShown_ = true;
        applyRows(cards, in.zone, in.locale);
    }
}

// Fits the row widgets to the list: adds or removes at the end, then writes all present rows, so
// existing widgets are reused in place. If kRowsPerTurn were 10, a first list of 24 cards would
// take three turns of 10, 10 and 4 rows.
void CapitalTimelineView::applyRows(const session::CardTimelineList& cards, const QTimeZone& zone,
                                    const QLocale& locale) {
    const std::vector<PeakByCardRow> rows = peakByCardRows(cards, zone, locale);
    // New rows are made a batch per turn of the event loop: a whole watchlist's in one go
    // holds the main thread for tens of milliseconds at the end of a run.
    std::size_t made = 0;
    while (rows_.size() < rows.size() && made < kRowsPerTurn) {
        auto* row = new PeakByCardRowView;
        rowsColumn_->addWidget(row);
        rows_.push_back(row);
        ++rowsCreated_;
        ++made;
    }
    // Deleting a widget also takes it out of its layout, so only the pointer in rows_ has to be
    // dropped as well.
    while (rows_.size() > rows.size()) {
        delete rows_.back();
        rows_.pop_back();
    }
    // After the two loops there are never more widgets than rows, which keeps rows[i] in range
    // even when a batch stopped early.
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setRow(rows[i]);
    // The flag keeps at most one turn waiting, even if a new list arrives in the meantime.
    if (rows_.size() < rows.size() && !moreRowsScheduled_) {
        moreRowsScheduled_ = true;
        // The callback reads shownCards_ when it runs, so it continues with the newest list and
        // not the one that scheduled it. Passing this as the context cancels the call if the view
        // is destroyed first.
        QTimer::singleShot(0, this, [this, zone, locale] {
            moreRowsScheduled_ = false;
            if (cardsShown_) applyRows(shownCards_, zone, locale);
        });
    }
}

// The variant for the running application; it hands the shared store and coordinator to the
// overload below and leaves the sources at their default.
QDialog* presentCapitalTimelineSheet(QWidget* parent) {
    return presentCapitalTimelineSheet(parent, session::CapitalTimelineStore::shared(),
                                       runall::BacktestRunAllCoordinator::shared());
}

// The width loses the margin on both sides and has an upper limit, the height loses it once and
// has none. The minimum wins over a small window, so the sheet can be larger than its parent.
// Without a parent a window of the preferred width and a height of 900 is assumed.
QSize CapitalTimelineView::sheetSizeWithin(const QWidget* parent) {
    // As much of the window as leaves its edges in sight, so the first chart is in view.
    const QSize window = parent ? parent->window()->size() : QSize(kPreferredSheetWidth, 900);
    return {
        std::clamp(window.width() - 2 * kSheetWindowMargin, kMinimumWidth, kPreferredSheetWidth),
        std::max(window.height() - kSheetWindowMargin, kMinimumHeight)};
}

// Returns at once with the dialog open. The dialog deletes itself when closed, so a caller that
// keeps the pointer must guard against that; the view refers to the store and the coordinator,
// which therefore have to outlive it.
QDialog* presentCapitalTimelineSheet(QWidget* parent, session::CapitalTimelineStore& store,
                                     runall::BacktestRunAllCoordinator& coordinator,
                                     CapitalTimelineSources sources) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QObject::tr("Capital Timeline"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // No live session and with chrome, which is what provides the Done button behind
    // doneRequested.
    auto* view = new CapitalTimelineView(store, coordinator, false, true, std::move(sources));
    layout->addWidget(view);
    QObject::connect(view, &CapitalTimelineView::doneRequested, dialog, &QDialog::accept);
    // Sized before open(), so the sheet first appears at its final size.
    widgets::fitSheetToScreen(
        *dialog, CapitalTimelineView::sheetSizeWithin(parent),
        {CapitalTimelineView::kMinimumWidth, CapitalTimelineView::kMinimumHeight});
    dialog->open();
    return dialog;
}

}  // namespace quillex::charts
