/*
 * Builds and drives the pane that shows a backtest run: header, tab bar, Run All banner, one page
 * for the selected tab, and a footer with the run's log. Store and coordinator signals end in a
 * coalesced refreshChrome(), which rewrites the labels and lets updateTabArea() pick the page; the
 * snapshot controller supplies the events, generation and summaries that the hosted tab is given.
 * One hosted view exists at a time: replaceHosted() deletes the last one and clears the record of
 * what it was fed, and feedHosted() then passes on changes. Tabs built as ActivityTabBody get a
 * whole ActivityPaneState through a queued push instead. The widgets have to be built before the
 * signals are connected, since a refresh writes to them without null checks.
 */
#include "activity/TradingActivityView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "activity/ActivityTabBody.h"
#include "activity/ActivityTabFactories.h"
#include "activity/SummaryCompoundingSnapshot.h"
#include "capital/BacktestCompoundingState.h"
#include "charts/CapitalTimelineView.h"
#include "charts/CompoundTaxChartView.h"
#include "charts/EquityCurveChartView.h"
#include "charts/HoldDurationAnalysisView.h"
#include "charts/TradeOutcomeScatterView.h"
#include "engine/CardEngineRegistry.h"
#include "platform/DesktopOpener.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/MissingHistoryText.h"
#include "runall/RunLogFiles.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/LiveSessionStore.h"
#include "session/SessionActivityStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/BusySpinner.h"
#include "widgets/Buttons.h"
#include "widgets/Divider.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontRoles.h"
#include "widgets/RefreshCoalescer.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SideScrollRow.h"
#include "widgets/StatTile.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::activity {

using session::ActivityMode;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

// A fill behind its children: a tint at an opacity or the bar material, optionally rounded.
class FillPanel final : public QWidget {
public:
    // Takes the fill as a function of the palette, not as a fixed colour, so the panel can follow
    // a palette change without being rebuilt. A radius of 0 means square corners.
    FillPanel(std::function<QColor(const QPalette&)> fill, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

protected:
    // The colour is worked out again on each paint from the palette of that moment. With no pen
    // set, the fill reaches the widget's edge without an outline.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_(palette()));
        if (radius_ > 0)
            p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        else
            p.fillRect(rect(), p.brush());
    }

private:
    // Called from paintEvent, so it should stay cheap and must not be empty: calling an empty
    // std::function throws.
    std::function<QColor(const QPalette&)> fill_;
    qreal radius_;
};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// refreshChrome() runs after many unrelated signals; comparing first keeps labels whose text
// stayed the same from being set again.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Compares with isHidden(), the widget's own flag, and not with isVisible(), which is also false
// while an ancestor is hidden. setVisible() is called just when the flag and the wish disagree:
// hidden and wanted, or not hidden and unwanted.
void setShown(QWidget* widget, bool shown) {
    if (widget->isHidden() == shown) widget->setVisible(shown);
}

// Plain text is forced because QLabel otherwise guesses the format and could render a text
// containing tags as markup.
StyledLabel* wrapped(const QString& text, FontRole role, TextStyle style, QWidget* parent) {
    auto* label = new StyledLabel(text, role, style, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont weighted(FontRole role, QFont::Weight weight) {
    return widgets::roleFont(role, weight);
}

}  // namespace

namespace {
// The tiles a run's end first shows (the summary's, the outcome chart's, the symbols' chips)
// have their colours fitted while the pane waits, not in the turn that shows them.
void fitTileColoursAhead(const QPalette& palette) {
    using widgets::StatTile;
    using widgets::StatTileStyle;
    // The lists are per tile style, and a fitted colour belongs to the palette passed in. That is
    // why changeEvent() runs this again when the palette changes.
    const QColor green = Theme::green(), red = Theme::red(), blue = Theme::blue();
    StatTile::fitColoursAhead({green, red, blue, Theme::orange(), Theme::purple()},
                              StatTileStyle::summary, palette);
    StatTile::fitColoursAhead({green, red, blue}, StatTileStyle::tile, palette);
    StatTile::fitColoursAhead({green}, StatTileStyle::chip, palette);
}
}  // namespace

TradingActivityView::TradingActivityView(
    session::SessionActivityStore& store, session::LiveSessionStore& liveSession,
    session::DeployedCapitalStore& deployedCapital, int initialTab, bool liveSessionActive,
    bool testModeActive, bool embedded, runall::BacktestRunAllCoordinator& runAllCoordinator,
    session::CapitalTimelineStore& capitalTimeline, TradingActivitySources sources, QWidget* parent)
    : QWidget(parent),
      store_(store),
      liveSession_(liveSession),
      deployed_(deployedCapital),
      initialTab_(initialTab),
      liveSessionActive_(liveSessionActive),
      testModeActive_(testModeActive),
      embedded_(embedded),
      coordinator_(runAllCoordinator),
      timeline_(capitalTimeline),
      sources_(std::move(sources)) {
    // The controller reads the session and capital stores through these sources. The pane's own
    // clock and executor are put in before the move, so a caller that injects them controls the
    // snapshot's timing as well as the pane's.
    ActivitySnapshotController::Sources snapshotSources =
        ActivitySnapshotController::storeSources(store_, deployed_);
    snapshotSources.clock = sources_.clock;
    snapshotSources.executor = sources_.executor;
    controller_ = std::make_unique<ActivitySnapshotController>(std::move(snapshotSources));
    // The controller starts out with the current Run All inputs and event count, because the
    // connections made further down report later changes and not the state found here. A null
    // event list counts as 0.
    controller_->setRunAllInputs(readRunAllPaneInputs(coordinator_, timeline_));
    controller_->publishedCountChanged(store_.backtestEvents() ? store_.backtestEvents()->size()
                                                               : 0);
    // The callback touches widgets that do not exist yet. Nothing requests a refresh before
    // build() has returned, and that order has to stay.
    coalescer_ =
        std::make_unique<widgets::RefreshCoalescer>([this] { refreshChrome(); }, sources_.clock);
    build();
    fitTileColoursAhead(palette());

    // Every store notification lands in the coalesced refresh; the snapshot's triggers are
    // forwarded at once, since they compare with the value seen before.
    auto request = [this] { coalescer_->request(); };
    // The count goes to the controller at once while the labels wait for the coalescer. If both
    // waited, several publications between two refreshes would reach the controller as one.
    connect(&store_, &session::SessionActivityStore::backtestEventsChanged, this, [this] {
        const auto& list = store_.backtestEvents();
        controller_->publishedCountChanged(list ? list->size() : 0);
        coalescer_->request();
    });
    // Connects the coordinator's parameterless signals by reflection. Starting at methodOffset()
    // leaves out what the class inherits, such as QObject's destroyed(). A parameterless signal
    // added to the coordinator later is picked up without a change here; one that has parameters
    // is skipped and needs its own connection.
    const QMetaObject* meta = coordinator_.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || method.parameterCount() != 0) continue;
        // The slot is looked up by its text signature at run time. Renaming onRunAllChanged(),
        // giving it a parameter or no longer declaring it as a slot still compiles, but
        // indexOfSlot() then returns -1 and the connections fail.
        connect(&coordinator_, method, this,
                metaObject()->method(metaObject()->indexOfSlot("onRunAllChanged()")));
    }
    // The batch flag lives in the timeline store, not in the coordinator, so the loop above does
    // not cover it. readRunAllPaneInputs() takes both objects.
    connect(&timeline_, &session::CapitalTimelineStore::backtestBatchInProgressChanged, this,
            [this] { runAllInputsChanged(); });
    // The book's lines give the shown run's open positions and unrealized figure.
    connect(&deployed_, &session::DeployedCapitalStore::linesChanged, this, [this] {
        // The lines can move the unrealized figure while the event list stays the same, so the
        // hosted view is offered the change here without waiting for a new snapshot.
        feedHosted();
        coalescer_->request();
    });
    connect(&settings(), &settings::TradingSettingsStore::backtestMonthsChanged, this, request);
    // The period is an input of the compounding snapshot, so the cached one is marked stale before
    // the refresh is requested; otherwise the refresh would find the flag clear and leave the
    // compound or tax chart as it was.
    connect(&settings(), &settings::TradingSettingsStore::backtestCompoundingPeriodChanged, this,
            [this] {
                compoundingDirty_ = true;
                coalescer_->request();
            });
    // A view already on show gets the new events at once. When none is hosted yet, feedHosted()
    // returns and the refresh that follows builds the tab through updateTabArea().
    connect(controller_.get(), &ActivitySnapshotController::snapshotApplied, this, [this] {
        feedHosted();
        coalescer_->request();
    });
    connect(controller_.get(), &ActivitySnapshotController::refreshingChanged, this, request);
    (void)liveSession_;  // held for the creator; the pane reads none of its values
}

// Defined here and not inline because deleting through a unique_ptr needs the complete type, and
// this file includes the header of RefreshCoalescer.
TradingActivityView::~TradingActivityView() = default;

// A null settings source means the shared store. The connections in the constructor and the tab
// bodies go through this accessor, so they watch the same store that refreshChrome() reads.
settings::TradingSettingsStore& TradingActivityView::settings() const {
    return sources_.settings != nullptr ? *sources_.settings
                                        : settings::TradingSettingsStore::shared();
}

platform::Clock& TradingActivityView::clock() const {
    return sources_.clock != nullptr ? *sources_.clock : platform::Clock::shared();
}

platform::DesktopOpener& TradingActivityView::opener() const {
    return sources_.opener != nullptr ? *sources_.opener : platform::systemDesktopOpener();
}

// ---- Building ----------------------------------------------------------------------------

void TradingActivityView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new widgets::Divider(this));

    auto* barRow = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barRow);
    barLayout->setContentsMargins(kPadding, 8, kPadding, 8);
    tabBar_ = new widgets::SegmentedControl(barRow);
    tabBar_->setAccessibleName(tr("View"));
    // Ten whole labels side by side in a pane of 560: little room beside each.
    tabBar_->setSegmentPadding(kTabSegmentPadding);
    // The segment ids are the tab ids themselves, so the id that activated() reports can go
    // straight to selectTab() without a lookup.
    for (const ActivityTabLabel& tab : kTabBarOrder) tabBar_->addSegment(tab.tab, tr(tab.label));
    // Gives the bar a valid selection until the pane is first shown; appear() then replaces it
    // with the initial tab.
    tabBar_->setSelectedId(selectedTab_);
    // In a narrow pane the tabs scroll sideways instead of squeezing their labels.
    barLayout->addWidget(new widgets::SideScrollRow(tabBar_, barRow));
    column->addWidget(barRow);
    connect(tabBar_, &widgets::SegmentedControl::activated, this,
            [this](int id) { selectTab(id); });

    column->addWidget(buildBanner());

    // Four pages share this area and updateTabArea() chooses among them. The capital timeline has
    // a page of its own outside the scroll area, while the other tab views go into the scrolled
    // column.
    stack_ = new QStackedWidget(this);
    stack_->addWidget(buildPreparing());
    stack_->addWidget(buildEmpty());
    timelinePage_ = new QWidget(stack_);
    auto* timelineLayout = new QVBoxLayout(timelinePage_);
    timelineLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(timelinePage_);
    stack_->addWidget(buildScroll());
    // The empty page stands in until the first updateTabArea(). contentBuilt_ is what tells that
    // method that no page has really been chosen yet.
    stack_->setCurrentWidget(emptyPage_);
    // The stack alone has a stretch factor, so spare height goes to the tab and not to the header,
    // banner or footer.
    column->addWidget(stack_, 1);

    column->addWidget(new widgets::Divider(this));
    column->addWidget(buildFooter());
}

QWidget* TradingActivityView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kPadding, 8, kPadding, 8);
    row->setSpacing(10);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(1);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    title_ = new StyledLabel(tr("Trading Activity"), FontRole::title3, TextStyle::primary, header);
    title_->setFont(weighted(FontRole::title3, QFont::Bold));
    badge_ = new widgets::ElidedLabel(QString(), FontRole::caption, TextStyle::secondary, header);
    // The badge has the stretch and elides, so a narrow header shortens the badge and leaves the
    // title whole.
    titleRow->addWidget(title_, 0, Qt::AlignBaseline);
    titleRow->addWidget(badge_, 1, Qt::AlignBaseline);
    stack->addLayout(titleRow);
    subtitle_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary, header);
    subtitle_->setTextFormat(Qt::PlainText);
    stack->addWidget(subtitle_);
    missingHistory_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::primary, header);
    missingHistory_->setTextFormat(Qt::PlainText);
    missingHistory_->setWordWrap(true);
    // Hidden explicitly, because a new child widget that was not hidden this way appears together
    // with its parent. setShown() could not do it here: isHidden() is already true for a widget
    // not shown yet, so it would see nothing to change.
    missingHistory_->hide();
    stack->addWidget(missingHistory_);
    row->addLayout(stack, 1);
    return header;
}

QWidget* TradingActivityView::buildBanner() {
    // Starts hidden with empty texts. refreshChrome() fills the title, detail and bar while Run
    // All is busy and shows the banner after that.
    banner_ = new FillPanel(
        [](const QPalette&) { return Theme::withOpacity(Theme::orange(), 0.08); }, 0, this);
    auto* stack = new QVBoxLayout(banner_);
    stack->setContentsMargins(kPadding, 8, kPadding, 8);
    stack->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    bannerProgress_ = new QProgressBar(banner_);
    bannerProgress_->setFixedWidth(kProgressWidth);
    bannerProgress_->setTextVisible(false);
    bannerProgress_->setMaximumHeight(6);
    QPalette progressPalette = bannerProgress_->palette();
    progressPalette.setColor(QPalette::Highlight, Theme::orange());
    bannerProgress_->setPalette(progressPalette);
    row->addWidget(bannerProgress_, 0, Qt::AlignVCenter);
    bannerTitle_ =
        new widgets::ElidedLabel(QString(), FontRole::caption, TextStyle::primary, banner_);
    bannerTitle_->setFont(weighted(FontRole::caption, QFont::DemiBold));
    row->addWidget(bannerTitle_, 1);
    stack->addLayout(row);
    bannerDetail_ = wrapped(QString(), FontRole::caption2, TextStyle::secondary, banner_);
    stack->addWidget(bannerDetail_);
    banner_->hide();
    return banner_;
}

QWidget* TradingActivityView::buildPreparing() {
    preparingPage_ = new QWidget(this);
    auto* stack = new QVBoxLayout(preparingPage_);
    stack->setSpacing(kPadding);
    stack->addStretch(1);
    stack->addWidget(new widgets::BusySpinner(widgets::BusySpinner::kLargeDiameter, preparingPage_),
                     0, Qt::AlignHCenter);
    stack->addWidget(new StyledLabel(tr("Preparing activity preview…"), FontRole::headline,
                                     TextStyle::primary, preparingPage_),
                     0, Qt::AlignHCenter);
    auto* message = wrapped(tr("Run All is busy — building a frozen snapshot so this sheet "
                               "doesn’t lock up."),
                            FontRole::caption, TextStyle::secondary, preparingPage_);
    message->setAlignment(Qt::AlignHCenter);
    message->setContentsMargins(40, 0, 40, 0);
    stack->addWidget(message);
    // Filled by refreshChrome() with the same event count that the banner uses, so the two figures
    // agree within one refresh.
    preparingCount_ =
        new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary, preparingPage_);
    stack->addWidget(preparingCount_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return preparingPage_;
}

QWidget* TradingActivityView::buildEmpty() {
    emptyPage_ = new QWidget(this);
    auto* stack = new QVBoxLayout(emptyPage_);
    stack->setSpacing(12);
    stack->addStretch(1);
    emptyTitle_ = new StyledLabel(QString(), FontRole::body, TextStyle::secondary, emptyPage_);
    stack->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyMessage_ = wrapped(QString(), FontRole::caption, TextStyle::secondary, emptyPage_);
    emptyMessage_->setAlignment(Qt::AlignHCenter);
    emptyMessage_->setContentsMargins(32, 0, 32, 0);
    stack->addWidget(emptyMessage_);
    stack->addStretch(1);
    return emptyPage_;
}

QWidget* TradingActivityView::buildScroll() {
    scroll_ = new QScrollArea(this);
    // The content widget follows the viewport's width, which goes with the horizontal scroll bar
    // being switched off: wide content has to wrap or shrink, as it cannot be scrolled to.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    scrollColumn_ = new QVBoxLayout(content);
    scrollColumn_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    scrollColumn_->setSpacing(kPadding);
    // Without the top alignment a short tab would be spread over the full height of the viewport.
    scrollColumn_->setAlignment(Qt::AlignTop);

    preview_ = new FillPanel(
        [](const QPalette&) { return Theme::withOpacity(Theme::orange(), 0.1); }, 8, content);
    auto* row = new QHBoxLayout(preview_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    previewSpinner_ = new widgets::BusySpinner(widgets::BusySpinner::kSmallDiameter, preview_);
    row->addWidget(previewSpinner_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    previewTitle_ = new StyledLabel(QString(), FontRole::caption, TextStyle::primary, preview_);
    previewTitle_->setFont(weighted(FontRole::caption, QFont::DemiBold));
    texts->addWidget(previewTitle_);
    texts->addWidget(wrapped(tr("Heavy tabs use a throttled snapshot (not every card flush). "
                                "Final Equity / Log appear when the run settles."),
                             FontRole::caption2, TextStyle::secondary, preview_));
    row->addLayout(texts, 1);
    refreshNow_ = new widgets::TintedButton(tr("Refresh now"), Theme::pink(), preview_);
    row->addWidget(refreshNow_, 0, Qt::AlignVCenter);
    // Goes straight to the controller and not through the coalescer; the labels follow when the
    // controller signals refreshingChanged or snapshotApplied.
    connect(refreshNow_, &QPushButton::clicked, this,
            [this] { controller_->refreshSnapshot(true); });
    preview_->hide();
    // Added first, so the notice stays above the tab view, which updateTabArea() appends to the
    // same column.
    scrollColumn_->addWidget(preview_);
    scroll_->setWidget(content);
    return scroll_;
}

QWidget* TradingActivityView::buildFooter() {
    auto* bar = new FillPanel([](const QPalette& p) { return Theme::barMaterial(p); }, 0, this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    footer_ = new StyledLabel(QString(), FontRole::subheadline, TextStyle::primary, bar);
    footer_->setFont(
        widgets::monospacedDigitFont(weighted(FontRole::subheadline, QFont::DemiBold)));
    footer_->setTextFormat(Qt::PlainText);
    footer_->setWordWrap(true);
    row->addWidget(footer_, 1, Qt::AlignVCenter);
    logs_ = new widgets::TintedButton(tr("Logs"), Theme::teal(), bar);
    logs_->setSymbol(QStringLiteral("folder"));
    logsMenu_ = new QMenu(logs_);
    logsMenu_->addAction(tr("Reveal in File Manager"), this, [this] { revealShownRunLog(); });
    logsMenu_->addAction(tr("Save Logs…"), this, [this] { saveLogs(); });
    // Opens the menu at the button's lower left corner: for a button 30 pixels high, the local
    // point (0, 30) turned into screen coordinates.
    connect(logs_, &QPushButton::clicked, this,
            [this] { logsMenu_->popup(logs_->mapToGlobal(QPoint(0, logs_->height()))); });
    // Stays hidden until refreshChrome() finds a saved log with a path, so the two menu actions
    // are reached with a file to work on.
    logs_->hide();
    row->addWidget(logs_, 0, Qt::AlignVCenter);
    return bar;
}

// ---- Appearing -----------------------------------------------------------------------------

void TradingActivityView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) fitTileColoursAhead(palette());
    QWidget::changeEvent(event);
}

void TradingActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Treating them as an appearance would throw the user back to the initial tab,
    // because appear() resets the selection.
    if (!event->spontaneous()) appear();
}

void TradingActivityView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Uses the same test as showEvent(), so the controller's appear() and disappear() stay paired:
    // minimising the window calls neither.
    if (!event->spontaneous()) controller_->disappear();
}

// Runs each time the application shows the pane, not just the first time, so a tab chosen earlier
// gives way to initialTab_. The controller is told before refreshChrome(), which asks it whether
// it is active and takes the event count as 0 if not.
void TradingActivityView::appear() {
    selectedTab_ = initialTab_;
    tabBar_->setSelectedId(selectedTab_);
    // Only the backtest source exists here; the live one needs flags no creator passes.
    if (testModeActive_ && !liveSessionActive_) {
        // The symbol choice is dropped when the mode really changes; reopening the pane in the
        // same mode keeps it. The mode must be set before the busy test below, as isRunAllBusy()
        // is false outside backtest mode.
        if (mode_ != ActivityMode::backtest) timelineShowAllSymbols_ = false;
        mode_ = ActivityMode::backtest;
        // The deployed capital is not synced while Run All is busy. An injected function takes the
        // place of the engine's own sync.
        if (!isRunAllBusy()) {
            if (sources_.syncDeployedCapital)
                sources_.syncDeployedCapital();
            else
                engine::syncDeployedCapitalFromBots();
        }
    }
    controller_->appear();
    refreshChrome();
}

// Exists as a parameterless slot so that the reflective connections in the constructor have a
// method to name.
void TradingActivityView::onRunAllChanged() {
    runAllInputsChanged();
}

// The slot is not told which signal fired, so the inputs are read afresh as a whole. The
// controller gets them before the refresh is requested, because refreshChrome() reads them back
// from the controller.
void TradingActivityView::runAllInputsChanged() {
    controller_->setRunAllInputs(readRunAllPaneInputs(coordinator_, timeline_));
    compoundingDirty_ = true;
    coalescer_->request();
}

bool TradingActivityView::isRunAllBusy() const {
    return mode_ == ActivityMode::backtest && controller_->isRunAllBusy();
}

std::optional<session::SessionActivitySummary> TradingActivityView::activitySummary() const {
    return controller_->activitySummary();
}

// The bar is set even when the tab is already selected, so bar and selection cannot drift apart
// when the call comes from elsewhere. The page changes at once, without waiting for the coalescer,
// so a click answers immediately; the rest of the chrome follows in the next refresh.
void TradingActivityView::selectTab(int tab) {
    tabBar_->setSelectedId(tab);
    if (tab == selectedTab_) return;
    selectedTab_ = tab;
    coalescer_->request();
    updateTabArea();
}

// ---- Refreshing ----------------------------------------------------------------------------

void TradingActivityView::flushRefresh() {
    coalescer_->flush();
}

int TradingActivityView::chromeRefreshCount() const {
    return coalescer_->refreshCount();
}

// Recomputes the labels and visibility from current state without asking what changed, which is
// what lets the coalescer merge unlike triggers into one call. The inputs are read once at the top
// so that the texts describe the same moment.
void TradingActivityView::refreshChrome() {
    const RunAllPaneInputs& in = controller_->runAllInputs();
    const bool busy = isRunAllBusy();
    const std::int64_t months = settings().backtestMonths();
    // The shown run's own log, as its writer reported it: never a newer or older file on disk.
    using LogState = runall::BacktestRunAllCoordinator::ShownRunLog::State;
    const runall::BacktestRunAllCoordinator::ShownRunLog& log = coordinator_.shownRunLog();
    const bool logSaved = log.state == LogState::saved;

    setTextIfChanged(badge_, qs(activity::headerBadgeText(months)));
    setTextIfChanged(subtitle_, qs(activity::headerSubtitleText(
                                    logSaved, coordinator_.singleCardRunLogError())));
    // Cards that had nothing to replay, or failed, are not results: say how many, and why,
    // once the run is over.
    const std::optional<std::string> missing =
        busy ? std::nullopt
             : runall::runDataNote(in.noHistoryCount, in.completedCount - in.cancelledCardCount,
                                   in.totalCount, in.noHistoryForWantOfKey, in.madeOffline,
                                   in.failedCards, in.marketDataProblem,
                                   in.shownRun == ShownRun::runAll);
    // The note counts completed cards without the cancelled ones: 20 completed, 3 of them
    // cancelled, goes in as 17. With no note the text is cleared and the label hidden, which gives
    // its height back to the header.
    setTextIfChanged(missingHistory_, missing ? qs(*missing) : QString());
    setShown(missingHistory_, missing.has_value());

    // The banner's count merges nothing.
    const std::size_t n =
        controller_->isActive()
            ? store_.pendingBacktestEventCount().value_or(store_.backtestEvents()->size())
            : 0;
    // Filled before it is shown: the bar's new value repaints at once, and a banner already
    // shown would paint a frame of the last run's texts with it.
    if (busy) {
        setTextIfChanged(bannerTitle_, qs(runAllPhaseTitle(in)));
        setTextIfChanged(bannerDetail_, qs(runAllPhaseDetail(in, n)));
        // The maximum is set before the value because QProgressBar ignores a value outside its
        // range. It is at least 1, since a range of 0 to 0 would turn the bar into a busy
        // indicator. With 12 completed of 10 the value is clamped to 10; with a total of 0 the
        // maximum is 1 and the bar is hidden below.
        bannerProgress_->setMaximum(std::max(in.totalCount, 1));
        bannerProgress_->setValue(std::clamp(in.completedCount, 0, std::max(in.totalCount, 1)));
        setShown(bannerProgress_, in.totalCount >= 1);
    }
    setShown(banner_, busy);

    const bool refreshing = controller_->isRefreshingSnapshot();
    // The notice covers two cases, a busy run and a snapshot being refreshed. The spinner and the
    // "Refreshing" title follow the second alone, so a busy run between two refreshes shows the
    // notice with a still title.
    setShown(preview_, busy || refreshing);
    setShown(previewSpinner_, refreshing);
    setTextIfChanged(previewTitle_,
                     refreshing ? tr("Refreshing preview…") : tr("Preview while Run All is busy"));
    setTextIfChanged(preparingCount_, qs(activity::preparingCountText(n)));
    setShown(preparingCount_, n > 0);
    // The pointer below refers into this local optional, so it is good for this call and must not
    // be stored.
    const std::optional<session::SessionActivitySummary> summary = activitySummary();
    // Beside a footer that counts the run's entries the empty state never asks for a backtest.
    const session::SessionActivitySummary* shown = summary ? &*summary : nullptr;
    const bool replayed = shownRunReplayedACard(in);
    setTextIfChanged(emptyTitle_, qs(emptyStateTitle(shown, replayed)));
    setTextIfChanged(emptyMessage_, qs(emptyStateMessage(months, shown, replayed)));

    // Three outcomes: a saved log with a path gives its file name, a log being written gives the
    // saving text, and anything else, including a saved state with an empty path, leaves the
    // footer without a mention.
    std::optional<std::string> logMention;
    if (logSaved && !log.json.empty())
        logMention = log.json.filename().string();
    else if (log.state == LogState::saving)
        logMention = kRunLogSavingText;
    setTextIfChanged(footer_, summary ? qs(footerSummaryText(*summary, logMention)) : QString());
    setShown(logs_, mode_ == ActivityMode::backtest && logSaved && !log.json.empty());
    const QString logsHelp =
        logSaved ? tr("Reveal or copy %1").arg(qs(log.json.filename().string())) : QString();
    if (logs_->toolTip() != logsHelp) logs_->setToolTip(logsHelp);

    updateTabArea();
    // updateTabArea() may just have built the compound or tax chart, which clears the flag, so
    // this feeds only a chart that was there before. On other tabs the flag stays set until
    // something asks for the snapshot.
    if (compoundingDirty_ && hostedKind_ == HostedKind::compoundTax) feedHosted();
    // Bodies also show state that raises no event change, such as the busy and refreshing flags,
    // so each chrome refresh queues a push for them.
    if (body_) schedulePanePush();
}

// Returns a cached snapshot and recomputes it just when marked dirty. If the new value equals the
// old one the existing pointer is kept, so feedHosted() can detect a change by comparing pointers.
// Null means there is no snapshot for the present mode and run.
std::shared_ptr<const capital::BacktestCompoundingSnapshot>
TradingActivityView::compoundingSnapshot() {
    if (compoundingDirty_) {
        compoundingDirty_ = false;
        const capital::BacktestCompoundingState& state =
            sources_.compounding != nullptr ? *sources_.compounding
                                            : capital::BacktestCompoundingState::shared();
        auto snapshot = summaryCompoundingSnapshot(mode_, coordinator_, settings(), state);
        if (!snapshot)
            compounding_.reset();
        else if (!compounding_ || *compounding_ != *snapshot)
            compounding_ =
                std::make_shared<const capital::BacktestCompoundingSnapshot>(std::move(*snapshot));
    }
    return compounding_;
}

// ---- Tab area ------------------------------------------------------------------------------

void TradingActivityView::updateTabArea() {
    // Chooses the page from the selected tab, the refreshing and busy flags and whether there are
    // events, then builds the view if needed. It runs after each refresh and each tab change, so
    // the early return below is what keeps a view, with its scroll position and inner state, alive
    // in between.
    const bool eventsEmpty = controller_->displayEvents()->empty();
    const TabAreaContent content = activity::tabAreaContent(
        selectedTab_, controller_->isRefreshingSnapshot(), eventsEmpty, isRunAllBusy());
    const bool tabbed = content == TabAreaContent::eventTab || content == TabAreaContent::runLevel;
    // The tab matters just for pages that differ by tab. With no events, going from one event tab
    // to another stays on the empty page and returns here; with events, both are eventTab but
    // builtTab_ differs, so the view is rebuilt.
    if (contentBuilt_ && content == content_ && (!tabbed || builtTab_ == selectedTab_)) return;
    content_ = content;
    contentBuilt_ = true;
    builtTab_ = selectedTab_;
    switch (content) {
        case TabAreaContent::preparing:
            replaceHosted(nullptr, HostedKind::none);
            stack_->setCurrentWidget(preparingPage_);
            break;
        case TabAreaContent::empty:
            replaceHosted(nullptr, HostedKind::none);
            stack_->setCurrentWidget(emptyPage_);
            break;
        case TabAreaContent::capitalTimeline: {
            charts::CapitalTimelineSources timelineSources;
            timelineSources.settings = sources_.settings;
            timelineSources.compounding = sources_.compounding;
            timelineSources.clock = sources_.clock;
            auto* view = new charts::CapitalTimelineView(timeline_, coordinator_, false, false,
                                                         timelineSources, timelinePage_);
            // Hosted as "other", which feedHosted() skips: this view was handed the timeline store
            // and the coordinator themselves.
            replaceHosted(view, HostedKind::other);
            timelinePage_->layout()->addWidget(view);
            stack_->setCurrentWidget(timelinePage_);
            break;
        }
        case TabAreaContent::eventTab:
        case TabAreaContent::runLevel: {
            // Both makers call replaceHosted() themselves, so the old view is already gone when
            // the new one is added to the column.
            QWidget* view = content == TabAreaContent::runLevel ? makeRunLevelTab(selectedTab_)
                                                                : makeEventTab(selectedTab_);
            scrollColumn_->addWidget(view);
            stack_->setCurrentWidget(scroll_);
            break;
        }
    }
}

// Deletes the hosted view and adopts the new one, which may be null. The kind must match the real
// type of the view, because the casts here and in feedHosted() are unchecked static_casts. Callers
// that record what they gave a view, or set equity_, have to do it after this call, as it clears
// those members.
void TradingActivityView::replaceHosted(QWidget* view, HostedKind kind) {
    // Leaving a tab drops its view: the next visit starts fresh.
    delete hosted_.data();
    hosted_ = view;
    hostedKind_ = view != nullptr ? kind : HostedKind::none;
    body_ = kind == HostedKind::body ? static_cast<ActivityTabBody*>(view) : nullptr;
    equity_ = nullptr;
    // Clearing these makes the next feedHosted() treat the new view as unfed. fedUnrealized_ needs
    // no reset: with fedEvents_ cleared the event comparison already fails.
    fedEvents_.reset();
    fedSnapshot_.reset();
    // Null is a valid compounding snapshot, so a separate flag tells "fed with none" from "not fed
    // yet".
    fedSnapshotSet_ = false;
    if (body_) {
        // The choice is stored in the pane and comes back to the body in the next pushed state, so
        // it also survives the body being deleted and rebuilt.
        connect(body_, &ActivityTabBody::timelineShowAllSymbolsRequested, this,
                [this](bool showAll) {
                    timelineShowAllSymbols_ = showAll;
                    schedulePanePush();
                });
        schedulePanePush();
    }
}

QWidget* TradingActivityView::makeEventTab(int tab) {
    QWidget* parent = scroll_->widget();
    // The context carries a callback for the compounding snapshot, so a body gets the pane's
    // cached one, and the address of logSort_, so the log's order is kept in the pane when the log
    // body is deleted.
    const ActivityTabContext context{
        coordinator_, deployed_, settings(), clock(), [this] { return compoundingSnapshot(); },
        &logSort_};
    switch (tab) {
        case summaryTab:
            replaceHosted(makeSummaryTabBody(context, parent), HostedKind::body);
            break;
        // The hosted view is the group box, while input goes to the chart inside it. equity_ is
        // therefore set separately, and after replaceHosted(), which nulls it. The feedHosted() at
        // the end then gives the chart its first input.
        case equityTab: {
            auto* box = new QGroupBox(tr("Equity curve"), parent);
            auto* layout = new QVBoxLayout(box);
            charts::EquityCurveChartView::Environment env;
            env.settings = sources_.settings;
            env.timeline = &timeline_;
            env.clock = sources_.clock;
            auto* equity = new charts::EquityCurveChartView(false, true, env, box);
            layout->addWidget(equity);
            replaceHosted(box, HostedKind::equity);
            equity_ = equity;
            break;
        }
        // This view gets its events in the constructor. Recording them as fed makes the
        // feedHosted() at the end of this method return without a second setInput() of the same
        // list.
        case outcomesTab:
            replaceHosted(new charts::TradeOutcomeScatterView(controller_->displayEvents(), mode_,
                                                              parent, clock(), &settings()),
                          HostedKind::outcomes);
            fedEvents_ = controller_->displayEvents();
            break;
        // Recorded as fed for the same reason as the outcomes view above.
        case durationTab:
            replaceHosted(new charts::HoldDurationAnalysisView(controller_->displayEvents(), mode_,
                                                               parent, clock(), &settings()),
                          HostedKind::duration);
            fedEvents_ = controller_->displayEvents();
            break;
        case timelineTab:
            replaceHosted(makeTimelineTabBody(context, parent), HostedKind::body);
            break;
        case symbolsTab:
            replaceHosted(makeSymbolsTabBody(context, parent), HostedKind::body);
            break;
        // Any event tab id not named above opens the trade log.
        default:
            replaceHosted(makeTradeLogTabBody(context, parent), HostedKind::body);
            break;
    }
    // For a body this asks for a push that replaceHosted() has already queued, and
    // schedulePanePush() merges the two.
    feedHosted();
    return hosted_;
}

// The runs tab is told apart first; of the remaining ids, compoundTab picks the compound chart and
// any other the tax chart.
QWidget* TradingActivityView::makeRunLevelTab(int tab) {
    QWidget* parent = scroll_->widget();
    if (tab == runsTab) {
        replaceHosted(new BacktestRunHistoryView(sources_.runHistory, parent), HostedKind::other);
        return hosted_;
    }
    charts::CompoundTaxStatusSources statusSources;
    statusSources.coordinator = &coordinator_;
    statusSources.settings = &settings();
    statusSources.clock = sources_.clock;
    std::shared_ptr<const capital::BacktestCompoundingSnapshot> snapshot = compoundingSnapshot();
    replaceHosted(new charts::CompoundTaxChartView(
                      snapshot ? charts::OptionalCompoundingSnapshot(*snapshot) : std::nullopt,
                      tab == compoundTab ? charts::CompoundTaxChartMode::compound
                                         : charts::CompoundTaxChartMode::tax,
                      statusSources, parent),
                  HostedKind::compoundTax);
    // Set after replaceHosted(), which clears both members. The chart already holds this snapshot,
    // so the next feedHosted() passes nothing on unless the pointer has changed.
    fedSnapshot_ = snapshot;
    fedSnapshotSet_ = true;
    return hosted_;
}

// Hands the hosted view what changed since it was last fed, and nothing else.
void TradingActivityView::feedHosted() {
    // Safe to call with nothing hosted, which happens when a signal arrives while the preparing or
    // empty page is up.
    if (!hosted_) return;
    const session::ActivityEventList& events = controller_->displayEvents();
    switch (hostedKind_) {
        case HostedKind::body:
            schedulePanePush();
            return;
        case HostedKind::compoundTax: {
            std::shared_ptr<const capital::BacktestCompoundingSnapshot> snapshot =
                compoundingSnapshot();
            // A pointer comparison is enough because compoundingSnapshot() keeps the same pointer
            // while the value is unchanged.
            if (fedSnapshotSet_ && snapshot == fedSnapshot_) return;
            fedSnapshot_ = snapshot;
            fedSnapshotSet_ = true;
            static_cast<charts::CompoundTaxChartView*>(hosted_.data())
                ->setSnapshot(snapshot ? charts::OptionalCompoundingSnapshot(*snapshot)
                                       : std::nullopt);
            return;
        }
        case HostedKind::equity: {
            // The equity chart takes two inputs that change independently, so either one is reason
            // to feed it. The difference is exact: a move from 10.00 to 10.01 with the same events
            // passes through.
            const double unrealized = controller_->runExposure().unrealizedPnL;
            if (equity_ == nullptr || (events == fedEvents_ && unrealized == fedUnrealized_))
                return;
            fedEvents_ = events;
            fedUnrealized_ = unrealized;
            equity_->setInput(events, unrealized, mode_);
            return;
        }
        // The outcome and duration views take no unrealized figure, so a change in the deployed
        // lines alone stops at this comparison.
        case HostedKind::outcomes:
            if (events == fedEvents_) return;
            fedEvents_ = events;
            static_cast<charts::TradeOutcomeScatterView*>(hosted_.data())->setInput(events, mode_);
            return;
        case HostedKind::duration:
            if (events == fedEvents_) return;
            fedEvents_ = events;
            static_cast<charts::HoldDurationAnalysisView*>(hosted_.data())->setInput(events, mode_);
            return;
        case HostedKind::none:
        case HostedKind::other:
            return;
    }
}

// Merges the requests of one event loop turn into one push: a new snapshot followed by a refresh
// before the queue runs gives the body a single state. The flag is cleared before pushing, so a
// request made from inside setPaneState() queues another push and is not lost. With this as the
// context object, Qt drops the call if the pane is destroyed first.
void TradingActivityView::schedulePanePush() {
    if (pushQueued_) return;
    pushQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pushQueued_ = false;
            pushPaneState();
        },
        Qt::QueuedConnection);
}

void TradingActivityView::pushPaneState() {
    // The tab may have changed between queueing and running; body_ is then null or points to the
    // new body, and the state is put together for whichever is there now.
    if (!body_) return;
    ActivityPaneState state;
    // Events and generation are read together in one turn. The trade log keys its prepared rows by
    // generation, so a generation paired with another snapshot's events would label the wrong rows
    // as current.
    state.events = controller_->displayEvents();
    state.generation = controller_->generation();
    // Without a summary the field keeps its default value.
    if (auto summary = activitySummary()) state.activitySummary = std::move(*summary);
    state.openPositions = controller_->runExposure().openPositions;
    state.timeframeSummaries = controller_->cachedTimeframeSummaries();
    state.sideSummaries = controller_->cachedSideSummaries();
    state.isRunAllBusy = isRunAllBusy();
    state.isRefreshingSnapshot = controller_->isRefreshingSnapshot();
    state.timelineShowAllSymbols = timelineShowAllSymbols_;
    state.compoundingSnapshot = compoundingSnapshot();
    ++pushCount_;
    // A copy of the state is kept in the pane, recorded before the body sees it.
    lastState_ = state;
    body_->setPaneState(state);
}

// ---- Footer --------------------------------------------------------------------------------

void TradingActivityView::revealShownRunLog() {
    // The log is looked up when the action is chosen, so it belongs to the run shown at that
    // moment and not to the one shown when the menu was built.
    runall::revealRunLog(coordinator_.shownRunLog().json, opener());
}

void TradingActivityView::saveLogs() {
    const auto& log = coordinator_.shownRunLog();
    // Passes both the file path and the text of the shown run's log, along with the injected
    // folder chooser.
    copyRunLogToFolder(log.json, log.text, this, opener(), {}, sources_.folderChooser);
}

// ---- Texts for tests -----------------------------------------------------------------------

QString TradingActivityView::headerBadgeText() const {
    return badge_->text();
}
// Reads as empty while the label is hidden, so callers see what the user sees.
QString TradingActivityView::missingHistoryText() const {
    return missingHistory_->isHidden() ? QString() : missingHistory_->text();
}

QString TradingActivityView::headerSubtitleText() const {
    return subtitle_->text();
}
QString TradingActivityView::runAllTitleText() const {
    return bannerTitle_->text();
}
QString TradingActivityView::runAllDetailText() const {
    return bannerDetail_->text();
}
QString TradingActivityView::previewTitleText() const {
    return previewTitle_->text();
}
QString TradingActivityView::preparingCountText() const {
    // The label keeps its text when the count falls to 0 and it is hidden, so the hidden state has
    // to be checked and not the text.
    return preparingCount_->isHidden() ? QString() : preparingCount_->text();
}
QString TradingActivityView::emptyTitleText() const {
    return emptyTitle_->text();
}
QString TradingActivityView::emptyMessageText() const {
    return emptyMessage_->text();
}
QString TradingActivityView::footerText() const {
    return footer_->text();
}

}  // namespace quillex::activity
