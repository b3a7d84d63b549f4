/*
 * Shows the saved backtest runs as a filtered, sorted list of cards and lets the user load a run's
 * settings or open its log. The store and the coordinator drive it: their signals all lead to
 * rebuild(), which reads the store afresh, updates the header and lock row and replaces the cards.
 * The filter setters end there too. Loading settings goes from a card's button through
 * requestUse(), which asks, to applyRunSettings(), which checks the lock once more before writing.
 * Services left null fall back to the shared instances, and those passed in must outlive the view.
 */
#include "activity/BacktestRunHistoryView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <filesystem>

#include "platform/DesktopOpener.h"
#include "platform/NumberText.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/BacktestRunHistoryStore.h"
#include "runall/RunLogFiles.h"
#include "runall/RunLogTextReport.h"
#include "runall/RunSettingsReuse.h"
#include "session/LiveSessionStore.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Buttons.h"
#include "widgets/CapsuleBadge.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::activity {
namespace {

using runall::BacktestRunHistoryEntry;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The rounded card behind one run: the primary colour at 4 %.
class RunCard final : public QWidget {
public:
    explicit RunCard(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, Theme::fill(palette(), 0.04));
    }
};

// The text takes the full colour and the capsule behind it the same colour at 15 %, so one colour
// defines the badge.
widgets::CapsuleBadge* badge(const QString& text, const QColor& color, QWidget* parent) {
    widgets::CapsuleBadgeStyle style;
    style.role = FontRole::caption2;
    style.weight = QFont::DemiBold;
    style.textColor = color;
    style.fill = Theme::withOpacity(color, 0.15);
    return new widgets::CapsuleBadge(text, style, parent);
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The symbol is drawn as a square as high as a caption2 line, so it sits level with the small
    // text beside it. The label's device pixel ratio is passed along to keep it sharp on scaled
    // displays.
    const int side = QFontMetrics(widgets::roleFont(FontRole::caption2)).height();
    label->setPixmap(widgets::tintedPixmap(widgets::symbolIcon(symbol), QSize(side, side), color,
                                           label->devicePixelRatioF()));
    return label;
}

// A figure in the colour given, else in the text style.
QWidget* metricColumn(const QString& title, const QString& value, const QColor& color,
                      const std::string& runId, QWidget* parent,
                      TextStyle style = TextStyle::primary) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new StyledLabel(title, FontRole::caption2, TextStyle::secondary, box));
    auto* figure = new StyledLabel(value, FontRole::subheadline, style, box);
    // The digits share one width, so figures keep their width when a value changes. The weight is
    // set on this font before it replaces the one the label got from its role.
    QFont font = widgets::monospacedDigitFont(widgets::roleFont(FontRole::subheadline));
    font.setWeight(QFont::DemiBold);
    figure->setFont(font);
    // An invalid QColor, as from QColor(), means no override, and the colour of the text style
    // stays.
    if (color.isValid()) figure->setTextColor(color);
    // The name joins title and run id, so one figure of one card can be found: the title Trades
    // and the id r1 give value:Trades:r1. The title is the translated text.
    figure->setObjectName("value:" + title + ":" + qs(runId));
    column->addWidget(figure);
    return box;
}

QString wholeNumber(std::int64_t n) {
    auto text = settings::formatWholeNumber(n);
    // The formatter may return an empty text; the plain integer then stands in, so the column is
    // never blank.
    return qs(text.empty() ? platform::integerText(n) : text);
}

}  // namespace

BacktestRunHistoryView::BacktestRunHistoryView(QWidget* parent)
    : BacktestRunHistoryView(Services{}, parent) {}

BacktestRunHistoryView::BacktestRunHistoryView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    // The defaults must be in place before the connections and the first rebuild() below, which
    // dereference them without checking. Each service is filled separately, so a caller may
    // replace just one.
    if (!services_.store) services_.store = &runall::BacktestRunHistoryStore::shared();
    if (!services_.coordinator)
        services_.coordinator = &runall::BacktestRunAllCoordinator::shared();
    if (!services_.settings) services_.settings = &settings::TradingSettingsStore::shared();
    if (!services_.opener) services_.opener = &platform::systemDesktopOpener();
    if (!services_.liveSessionActive)
        services_.liveSessionActive = [] { return session::LiveSessionStore::shared().isActive(); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        new StyledLabel(tr("Saved runs"), FontRole::headline, TextStyle::primary, this));
    count_ = new StyledLabel(QString(), FontRole::caption, TextStyle::secondary, this);
    count_->setObjectName("runCount");
    header->addWidget(count_);
    busy_ = new QProgressBar(this);
    // An empty range turns the bar into a moving busy indicator without a percentage; rebuild()
    // shows it while the store is loading.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 8);
    header->addWidget(busy_);
    header->addStretch(1);
    cancelledBox_ = new QCheckBox(tr("Cancelled"), this);
    singleCardBox_ = new QCheckBox(tr("Single card"), this);
    header->addWidget(cancelledBox_);
    header->addWidget(singleCardBox_);
    sortPicker_ = new QComboBox(this);
    sortPicker_->setAccessibleName(tr("Sort"));
    sortPicker_->setFixedWidth(170);
    // Items go in by the order of kRunHistorySortOrders, so a picker index is also an index into
    // that array. The handler below and setSortOrder() both rely on this.
    for (auto order : kRunHistorySortOrders) sortPicker_->addItem(qs(rawValue(order)));
    header->addWidget(sortPicker_);
    auto* reread = new QToolButton(this);
    reread->setObjectName("rereadRunLogs");
    reread->setIcon(widgets::symbolIcon("arrow.clockwise"));
    reread->setToolTip(tr("Re-read RunLogs"));
    reread->setAutoRaise(true);
    header->addWidget(reread);
    outer->addLayout(header);

    auto* note = new StyledLabel(
        tr("Drawdown is daily mark-to-market (MTM) for runs saved since Oct 8; older runs only "
           "have the closed-trades figure, which understates it."),
        FontRole::caption2, TextStyle::secondary, this);
    note->setWordWrap(true);
    outer->addWidget(note);

    lockRow_ = new QWidget(this);
    auto* lockLayout = new QHBoxLayout(lockRow_);
    lockLayout->setContentsMargins(0, 0, 0, 0);
    lockLayout->setSpacing(4);
    lockLayout->addWidget(symbolLabel("lock.fill", Theme::orange(), lockRow_));
    lockText_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::primary, lockRow_);
    static_cast<StyledLabel*>(lockText_)->setTextColor(Theme::orange());
    lockText_->setObjectName("lockText");
    lockLayout->addWidget(lockText_, 1);
    outer->addWidget(lockRow_);

    empty_ = new StyledLabel(tr("No saved runs match these filters."), FontRole::body,
                             TextStyle::secondary, this);
    empty_->setObjectName("emptyRuns");
    empty_->setContentsMargins(0, 20, 0, 20);
    outer->addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    cards_ = new QVBoxLayout(list);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(8);
    // This stretch stays the last item of the layout for good. It keeps a short list at the top,
    // and rebuild() counts on it when it clears and inserts cards.
    cards_->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    // Connected after the controls are filled: adding the first sort order makes it current, and
    // that signal must not reach setSortOrder() during construction.
    connect(cancelledBox_, &QCheckBox::toggled, this, [this](bool on) { setShowCancelled(on); });
    connect(singleCardBox_, &QCheckBox::toggled, this, [this](bool on) { setShowSingleCard(on); });
    connect(sortPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the picker has no current item, so the range is checked before the
        // cast to an unsigned index.
        if (index >= 0 && index < static_cast<int>(kRunHistorySortOrders.size()))
            setSortOrder(kRunHistorySortOrders[static_cast<std::size_t>(index)]);
    });
    connect(reread, &QToolButton::clicked, this, [this] { services_.store->reload(); });
    connect(services_.store, &runall::BacktestRunHistoryStore::entriesChanged, this,
            &BacktestRunHistoryView::rebuild);
    connect(services_.store, &runall::BacktestRunHistoryStore::isLoadingChanged, this,
            &BacktestRunHistoryView::rebuild);
    // Run state changes the lock, and the lock is built into the cards' buttons, so these signals
    // need a full rebuild and not just refreshLock().
    connect(services_.coordinator, &runall::BacktestRunAllCoordinator::isRunningChanged, this,
            &BacktestRunHistoryView::rebuild);
    connect(services_.coordinator, &runall::BacktestRunAllCoordinator::runningCardCountChanged,
            this, &BacktestRunHistoryView::rebuild);
    rebuild();
}

BacktestRunHistoryView::~BacktestRunHistoryView() = default;

// Any one of three conditions locks settings: a Run All in progress, at least one card running by
// itself, or an active live session. The state is asked for at each call and not cached.
bool BacktestRunHistoryView::isLocked() const {
    return services_.coordinator->isRunning() || services_.coordinator->runningCardCount() >= 1 ||
           services_.liveSessionActive();
}

std::string BacktestRunHistoryView::lockMessage() const {
    // A backtest takes precedence when bots run as well. The last text is also returned when
    // nothing is locked, so callers check isLocked() before showing it. There is no full stop,
    // because refreshLock() adds one and the tooltip goes without.
    if (services_.coordinator->isRunning() || services_.coordinator->runningCardCount() >= 1)
        return "A backtest is running \u2014 settings can't change until it finishes";
    return "Bots are running \u2014 stop them before changing settings";
}

std::vector<BacktestRunHistoryEntry> BacktestRunHistoryView::visibleEntries() const {
    return visibleRunHistoryEntries(services_.store->entries(), filter_);
}

void BacktestRunHistoryView::setSortOrder(SortOrder order) {
    if (filter_.order == order) return;
    // The filter is stored before the picker moves. Moving it emits currentIndexChanged, which
    // calls back into this method; the new order is then already in place, the guard above
    // returns, and the list is rebuilt once.
    filter_.order = order;
    const auto index =
        std::find(kRunHistorySortOrders.begin(), kRunHistorySortOrders.end(), order) -
        kRunHistorySortOrders.begin();
    sortPicker_->setCurrentIndex(static_cast<int>(index));
    rebuild();
}

void BacktestRunHistoryView::setShowCancelled(bool show) {
    if (filter_.showCancelled == show) return;
    // As with the sort order, the filter changes before the box does, so the toggled signal that
    // setChecked() may emit ends at the guard. When the user clicked the box, it already has this
    // state and setChecked() emits nothing.
    filter_.showCancelled = show;
    cancelledBox_->setChecked(show);
    rebuild();
}

void BacktestRunHistoryView::setShowSingleCard(bool show) {
    if (filter_.showSingleCard == show) return;
    filter_.showSingleCard = show;
    singleCardBox_->setChecked(show);
    rebuild();
}

// Showing the view asks the store to read again, so runs saved while it was hidden turn up. The
// outcome arrives through the store's signals, and the cards already built stay on screen until
// then.
void BacktestRunHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    services_.store->reload();
}

// Updates the lock row alone. The Use settings buttons take their enabled state and tooltip in
// makeCard(), so they follow a lock change when the cards are rebuilt.
void BacktestRunHistoryView::refreshLock() {
    const bool locked = isLocked();
    lockRow_->setVisible(locked);
    lockText_->setText(qs(lockMessage()) + ".");
}

void BacktestRunHistoryView::rebuild() {
    const auto visible = visibleEntries();
    // Counts the runs that pass the filter against all in the store: 3 visible of 12 saved reads 3
    // of 12.
    count_->setText(QString::number(static_cast<qlonglong>(visible.size())) + " of " +
                    QString::number(static_cast<qlonglong>(services_.store->entries().size())));
    busy_->setVisible(services_.store->isLoading());
    refreshLock();
    // While the store is loading, an empty list isn't final, so the message waits and the busy bar
    // shows instead.
    empty_->setVisible(visible.empty() && !services_.store->isLoading());
    // Stops at one item to spare the trailing stretch. With 4 cards the layout holds 5 items, and
    // four passes take the first one each time.
    while (cards_->count() > 1) {
        auto* item = cards_->takeAt(0);
        // Unparented at once so the new cards are the only ones; deleted later because a
        // card's own button may be what asked for the rebuild.
        if (auto* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting it doesn't delete the widget
        // it held, which is why the two are released separately.
        delete item;
    }
    int at = 0;
    // Inserting at 0, 1, 2 and so on keeps the order of visible and pushes the stretch down, so it
    // remains last. Insertion also gives the card its parent, which makeCard() leaves unset.
    for (const auto& run : visible) cards_->insertWidget(at++, makeCard(run));
}

QWidget* BacktestRunHistoryView::makeCard(const BacktestRunHistoryEntry& run) {
    auto* card = new RunCard;
    card->setObjectName("runCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* date = new StyledLabel(
        qs(runall::runLogReportDate(run.savedAt, runall::RunLogReportTime::shortened)),
        FontRole::subheadline, TextStyle::primary, card);
    QFont dateFont = widgets::roleFont(FontRole::subheadline);
    dateFont.setWeight(QFont::DemiBold);
    date->setFont(dateFont);
    first->addWidget(date);
    if (run.cancelled) first->addWidget(badge(tr("Cancelled"), Theme::orange(), card));
    if (run.kind == "single_card") first->addWidget(badge(tr("Single card"), Theme::blue(), card));
    if (auto hold = runHoldBadgeText(run); !hold.empty())
        first->addWidget(badge(qs(hold), Theme::purple(), card));
    first->addWidget(
        new StyledLabel(qs(runScopeText(run)), FontRole::caption, TextStyle::secondary, card));
    first->addStretch(1);
    // The mark follows the run last applied from this view, matched by id, so it stays with that
    // run when sorting or a reload moves its card.
    if (appliedID_ && *appliedID_ == run.id) {
        first->addWidget(symbolLabel("checkmark.circle.fill", Theme::green(), card));
        auto* inForce =
            new StyledLabel(tr("Settings in use"), FontRole::caption, TextStyle::primary, card);
        inForce->setObjectName("appliedMark");
        inForce->setTextColor(Theme::green());
        first->addWidget(inForce);
    }
    auto* use = new widgets::LinkButton(tr("Use settings"), FontRole::caption, card);
    use->setObjectName("useSettings");
    const bool locked = isLocked();
    // Two things can disable the button, and the tooltip names the permanent one first: a log
    // without usable settings says so even during a backtest, since waiting wouldn't help.
    use->setEnabled(!locked && run.hasUsableSettings);
    use->setToolTip(!run.hasUsableSettings ? tr("This log is from before all settings were saved")
                    : locked               ? qs(lockMessage())
                                           : tr("Replace current settings with this run's"));
    // The run is captured by value. The entry passed in belongs to the list rebuild() made, which
    // is gone by the time the button is clicked.
    connect(use, &QPushButton::clicked, this, [this, run] { requestUse(run); });
    first->addWidget(use);
    auto* open = new widgets::LinkButton(tr("Open log"), FontRole::caption, card);
    open->setObjectName("openLog");
    connect(open, &QPushButton::clicked, this, [this, run] { openLog(run); });
    first->addWidget(open);
    column->addLayout(first);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(18);
    // Zero as shown (a run without trades) is neither gain nor loss: the secondary style.
    auto signedMetric = [&](const QString& title, const QString& value, RunFigureSign sign,
                            const QColor& color) {
        if (sign == RunFigureSign::zero)
            return metricColumn(title, value, QColor(), run.id, card, TextStyle::secondary);
        return metricColumn(title, value, color, run.id, card);
    };
    // Without a return figure the sign counts as positive, so the text from runReturnText()
    // appears in green and not in the secondary style kept for zero.
    const RunFigureSign returnSign =
        run.returnPercent ? percentSign(*run.returnPercent) : RunFigureSign::positive;
    figures->addWidget(
        signedMetric(tr("Return"), qs(runReturnText(run)), returnSign,
                     returnSign == RunFigureSign::negative ? Theme::red() : Theme::green()));
    const RunFigureSign netSign = moneySign(run.netPnL);
    figures->addWidget(
        signedMetric(tr("Net P/L"), qs(settings::formatSignedDollars(run.netPnL)), netSign,
                     netSign == RunFigureSign::negative ? Theme::red() : Theme::green()));
    // The title tells which kind of drawdown the run has, as the two aren't comparable. Any
    // drawdown that isn't zero is red whatever its sign, and a missing one is treated as negative
    // and so is red too.
    figures->addWidget(signedMetric(
        run.drawdownIsMarkToMarket ? tr("Drawdown (MTM)") : tr("Drawdown (closed)"),
        qs(runDrawdownText(run)),
        run.drawdownPercent ? percentSign(*run.drawdownPercent) : RunFigureSign::negative,
        Theme::red()));
    // Optional figures are left out, not shown as zero: this one when the run has no value,
    // Skipped below 1, and the ratio when no score can be given. Cards may therefore differ in
    // their number of columns.
    if (run.worstOpenLoss)
        figures->addWidget(metricColumn(tr("Worst open loss"),
                                        qs(settings::formatSignedDollars(*run.worstOpenLoss)),
                                        Theme::orange(), run.id, card));
    figures->addWidget(
        metricColumn(tr("Trades"), wholeNumber(run.closedTrades), QColor(), run.id, card));
    figures->addWidget(metricColumn(tr("Win rate"), qs(platform::fixedText(run.winRate, 1) + "%"),
                                    QColor(), run.id, card));
    if (run.forgone >= 1)
        figures->addWidget(metricColumn(tr("Skipped"), wholeNumber(run.forgone),
                                        Theme::secondary(palette()), run.id, card));
    if (auto score = returnPerDrawdownScore(run))
        figures->addWidget(metricColumn(tr("Ret \u00f7 DD"), qs(platform::fixedText(*score, 1)),
                                        Theme::blue(), run.id, card));
    figures->addStretch(1);
    column->addLayout(figures);

    if (!run.modeSummary.empty()) {
        auto* summary =
            new StyledLabel(qs(run.modeSummary), FontRole::caption2, TextStyle::secondary, card);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        summary->setWordWrap(true);
        column->addWidget(summary);
    }
    return card;
}

void BacktestRunHistoryView::requestUse(const BacktestRunHistoryEntry& run) {
    // One question at a time: while it is open, further requests are ignored, so the box and
    // pendingUse_ keep describing the same run.
    if (confirmation_) return;
    pendingUse_ = run;
    const auto message =
        "Loads every setting from the " +
        runall::runLogReportDate(run.savedAt, runall::RunLogReportTime::shortened) + " run (" +
        [&] {
            std::string frames;
            // Joins the timeframes with slashes and puts none before the first: 5m and 15m become
            // 5m/15m, and an empty list gives an empty text.
            for (std::size_t i = 0; i < run.timeframes.size(); ++i)
                frames += (i ? "/" : "") + run.timeframes[i];
            return frames;
        }() +
        ", " + settings::holdMonthsLabel(run.months) +
        ") and saves it. The watchlist isn't changed.";
    confirmation_ = new QMessageBox(QMessageBox::Question, tr("Use this run's settings?"),
                                    qs(message), QMessageBox::NoButton, this);
    // Plain text keeps Qt from guessing the format, so characters in the run's values that look
    // like markup are shown as they are.
    confirmation_->setTextFormat(Qt::PlainText);
    auto* replace =
        confirmation_->addButton(tr("Replace current settings"), QMessageBox::AcceptRole);
    confirmation_->addButton(tr("Cancel"), QMessageBox::RejectRole);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // The handler has its own copy of the run, because a rebuild while the question is open
    // replaces the card that asked.
    connect(confirmation_, &QMessageBox::finished, this, [this, replace, run] {
        // The clicked button is read while confirmation_ still points at the box. The pointer is
        // cleared before the settings are applied, so a new request can be accepted from then on.
        // Cancel, or closing the box with Escape, leaves the settings alone.
        const bool confirmed = confirmation_->clickedButton() == replace;
        confirmation_ = nullptr;
        pendingUse_.reset();
        if (confirmed) applyRunSettings(run);
    });
    confirmation_->open();
}

void BacktestRunHistoryView::applyRunSettings(const BacktestRunHistoryEntry& run) {
    // The lock is read again here and handed over, since a backtest or a live session may have
    // started while the question was open.
    const auto outcome = runall::applyRunSettings(run, isLocked(), *services_.settings);
    using Result = runall::RunSettingsApplyOutcome::Result;
    if (outcome.result == Result::applied) {
        // The id is set before rebuild(), so the new cards already carry the mark on this run and
        // no longer on the one applied before.
        appliedID_ = run.id;
        rebuild();
        return;
    }
    // Of the outcomes that aren't a success, unreadable alone raises an alert; the others end here
    // without a message and without moving the mark.
    if (outcome.result != Result::unreadable) return;
    useError_ = outcome.errorText;
    errorAlert_ = new QMessageBox(QMessageBox::Warning, tr("Couldn't load settings"),
                                  qs(outcome.errorText), QMessageBox::NoButton, this);
    errorAlert_->setTextFormat(Qt::PlainText);
    errorAlert_->addButton(tr("OK"), QMessageBox::RejectRole);
    errorAlert_->setAttribute(Qt::WA_DeleteOnClose);
    // useError_ lasts as long as the alert. Both are cleared together when it finishes, and the
    // box then deletes itself through WA_DeleteOnClose.
    connect(errorAlert_, &QMessageBox::finished, this, [this] {
        errorAlert_ = nullptr;
        useError_.reset();
    });
    errorAlert_->open();
}

void BacktestRunHistoryView::openLog(const BacktestRunHistoryEntry& run) {
    // With an error code the check doesn't throw: a missing or unreachable text report counts as
    // not a regular file, and the JSON log is opened instead. The JSON path itself isn't checked
    // here.
    std::error_code ec;
    const auto& path =
        std::filesystem::is_regular_file(run.textURL, ec) ? run.textURL : run.jsonURL;
    runall::openRunLogFile(path, *services_.opener);
}

}  // namespace quillex::activity
