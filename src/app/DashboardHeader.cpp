/*
 * Shows the purple band at the top of the dashboard: title, replay toggle and settings summary on
 * the left, the toolbar row above the run summary line on the right. The constructor builds the
 * widgets and ends with a refresh of all parts; later calls to refresh pass a mask, and the parts
 * it names read the stores again and update their widgets. The sheet buttons only emit request
 * signals, while Run All, Cancel and the log button act directly. The toolbar row holds three
 * prebuilt sets of buttons and shows the widest that fits, so swapping or renaming its trailing
 * button ends in a relayout.
 */
#include "app/DashboardHeader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "alerts/PhoneAlertsStore.h"
#include "app/DashboardTexts.h"
#include "app/RunAllSummaryLine.h"
#include "app/StartupState.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/MarketDataServiceHealth.h"
#include "platform/DesktopOpener.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/RunLogFiles.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/BacktestFastReplayToggle.h"
#include "widgets/Buttons.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::Theme;
using widgets::TintedButton;

namespace {

const QString kSummaryPlaceholder = QStringLiteral(
    "Hit Run All \u2014 each card fetches from Alpaca (or cache), then replays. Watch the "
    "active card\u2019s chart fill in.");
const QString kRunAllHelpWithKey = QStringLiteral("Run every card");
const QString kRunAllHelpWithoutKey = QStringLiteral(
    "Runs on cached / bundled history. Add an Alpaca key to download or update bars.");
const QString kRunAllHelpHeld = QStringLiteral("Preparing bundled starter history\u2026");
const QString kRunAllHelpNothingToRun =
    QStringLiteral("Nothing to run \u2014 add a symbol and enable a timeframe");
const QString kPhoneHelpLinked = QStringLiteral(
    "Telegram is linked. Finished, failed, and cancelled backtests go to your phone.");
const QString kPhoneHelpUnlinked =
    QStringLiteral("Get a Telegram message when a backtest finishes");
const QString kRevealHelpLatest = QStringLiteral("Open the latest run log in the file manager");
const QString kRevealHelpFolder = QStringLiteral("Open the RunLogs folder in the file manager");

// The summary under the title: at most two lines of at most 200 px. A line breaks only between
// its "·" items, never inside one ("cache only" stays together); when the text needs more, the
// second line ends with the items that fit and "…" (the whole text is then the tooltip).
class SubtitleLabel final : public QWidget {
public:
    explicit SubtitleLabel(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("headerSubtitle"));
        setFont(widgets::roleFont(FontRole::caption));
        // layOut works out the exact size, so the surrounding layout must neither stretch nor
        // squeeze the label.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    const QString& text() const { return text_; }
    const QStringList& lines() const { return lines_; }
    void setText(const QString& text) {
        // Refreshes often bring the same text; returning here spares them the layout pass and the
        // repaint.
        if (text == text_) return;
        text_ = text;
        layOut();
    }
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // On the header's purple band over whichever plain surface shows under it, with the
        // caption margin.
        std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette());
        const QColor band = Theme::withOpacity(Theme::purple(), DashboardHeader::kFillOpacity);
        for (QColor& surface : surfaces) surface = Theme::over(band, surface);
        painter.setPen(Theme::forFont(Theme::secondary(palette()), surfaces, font()));
        const QFontMetrics metrics(font());
        // drawText at a point takes the baseline, so the first line starts one ascent down. The
        // step between lines is the lineSpacing that layOut also uses for the height.
        int y = metrics.ascent();
        for (const auto& line : lines_) {
            painter.drawText(0, y, line);
            y += metrics.lineSpacing();
        }
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // The line break, the cut and the size were measured with the old font, so they have to be
        // worked out again.
        if (event->type() == QEvent::FontChange) layOut();
    }

private:
    static constexpr QChar kNoBreakSpace{0x00A0};

    // Splits text_ into the shown lines and derives the size and the tooltip from them.
    // QTextLayout only decides where the first line ends; the second is put together again from
    // the item list, so that it can drop whole items.
    void layOut() {
        const QFontMetrics metrics(font());
        const int limit = DashboardHeader::kSubtitleMaxWidth;
        const QString separator = dashboardSubtitleSeparator();
        const QStringList items = text_.split(separator);
        // Laid out with no-break spaces inside the items and before each "·": the only break
        // opportunities are the spaces after the dots.
        QStringList glued;
        for (QString item : items) glued << item.replace(QLatin1Char(' '), kNoBreakSpace);
        const QString layoutText =
            glued.join(QString(kNoBreakSpace) + separator.trimmed() + QLatin1Char(' '));
        // Turns the glued text back into ordinary spaces, so that the lines hold what setText was
        // given, and drops the space left at a break.
        auto shownText = [](QString text) {
            return text.replace(kNoBreakSpace, QLatin1Char(' ')).trimmed();
        };
        lines_.clear();
        QTextLayout layout(layoutText, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int width = 0;
        bool cut = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what fills the line with text; its start and length mean
            // nothing before this call.
            line.setLineWidth(limit);
            if (lines_.size() == 1) {
                // The last line shown takes the rest: the whole items that fit, then "…".
                const qsizetype first =
                    layoutText.left(line.textStart()).count(separator.trimmed());
                // The dots ahead of this line count the items already shown. With items A, B, C
                // and D and a break after B's dot, two dots come first, so rest is C and D.
                const QStringList rest = items.mid(first);
                QString shown = rest.join(separator);
                // Each pass that finds the text too wide keeps one item fewer. For C, D and E the
                // tries are all three, then C and D with the ellipsis, then C with the ellipsis. A
                // single remaining item skips the loop and goes straight to the elision below.
                for (qsizetype n = rest.size() - 1;
                     metrics.horizontalAdvance(shown) > limit && n >= 1; --n)
                    shown = QStringList(rest.mid(0, n)).join(separator) + separator +
                            QStringLiteral("\u2026");
                // A single item too long for the line is the one thing ever cut inside.
                shown = metrics.elidedText(shown, Qt::ElideRight, limit);
                // Comparing with the uncut rest catches both ways of losing text, dropped items
                // and elision, and either one turns the tooltip on.
                cut = shown != rest.join(separator);
                lines_.push_back(shown);
                width = std::max(width, metrics.horizontalAdvance(shown));
                break;
            }
            QString part = shownText(layoutText.mid(line.textStart(), line.textLength()));
            // The dot a line breaks after goes with the break.
            if (part.endsWith(separator.trimmed())) part = part.chopped(1).trimmed();
            lines_.push_back(part);
            // Measured after the trailing dot is gone, so the label is only as wide as the text it
            // paints, and never wider than the limit.
            width = std::max(width, std::min(limit, metrics.horizontalAdvance(part)));
        }
        layout.endLayout();
        // The empty string also clears a tooltip left over from an earlier, longer text.
        setToolTip(cut ? text_ : QString());
        size_ = QSize(width, static_cast<int>(lines_.size()) * metrics.lineSpacing());
        // Both size hints return size_, so the parent layout has to ask again. The repaint is
        // requested separately because a new text can come out at the same size.
        updateGeometry();
        update();
    }

    QString text_;
    QStringList lines_;
    QSize size_{0, 0};
};

// The 1 px rule between the title block and the toolbar column.
class VerticalRule final : public QWidget {
public:
    explicit VerticalRule(int height, QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(1, height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Uses the opacity constant of widgets::Divider, so a change there carries over to this
        // rule.
        painter.fillRect(rect(), Theme::fill(palette(), widgets::Divider::kOpacity));
    }
};

}  // namespace

// ---- Toolbar row -------------------------------------------------------------------------

DashboardToolbarRow::DashboardToolbarRow(std::array<QWidget*, 3> forms, TintedButton* runAll,
                                         TintedButton* cancel, QWidget* parent)
    : QWidget(parent), forms_(forms), runAll_(runAll), cancel_(cancel) {
    setObjectName(QStringLiteral("toolbarRow"));
    // The row has no layout. It becomes the parent, and so the owner, of the three forms and both
    // buttons, and place() positions them by hand.
    for (auto* form : forms_) form->setParent(this);
    runAll_->setParent(this);
    cancel_->setParent(this);
    // An explicit hide makes trailing() answer Run All until the header shows Cancel.
    cancel_->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// isVisibleTo asks whether Cancel would show if this row did, so the answer is also right while
// the window is still hidden. isVisible would be false then, even during a run.
QWidget* DashboardToolbarRow::trailing() const {
    return cancel_->isVisibleTo(this) ? static_cast<QWidget*>(cancel_) : runAll_;
}

// The width a form needs beside the button at the right end. Were kSpacing 12 and kMinimumGap 8, a
// form of 600 with a button of 90 would need 600 + 12 + 8 + 12 + 90 = 722.
int DashboardToolbarRow::requiredWidth(ToolbarForm form) const {
    return forms_[static_cast<int>(form)]->sizeHint().width() + kSpacing + kMinimumGap + kSpacing +
           trailing()->sizeHint().width();
}

QSize DashboardToolbarRow::sizeHint() const {
    int height = trailing()->sizeHint().height();
    // The tallest of all three forms counts, not just the shown one, so the row keeps its height
    // when a change of width switches forms.
    for (auto* form : forms_) height = std::max(height, form->sizeHint().height());
    return {requiredWidth(ToolbarForm::full), height};
}

// The narrowest form sets the floor. This lets the layout shrink the row below its preferred full
// width, which is what gives place() a reason to step down.
QSize DashboardToolbarRow::minimumSizeHint() const {
    return {requiredWidth(ToolbarForm::symbolsOnly), sizeHint().height()};
}

void DashboardToolbarRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// For changes that come without a resize, such as a new button title or the swap of Run All and
// Cancel. updateGeometry has the parent layout read the hints again, while place() rearranges the
// row at its present width at once.
void DashboardToolbarRow::relayout() {
    updateGeometry();
    place();
}

// Tries the full form, then the compact one, and takes symbolsOnly without a test, so some form
// shows even in a row too narrow for any. If the forms need 900, 700 and 300, a row of 750 gets
// the compact one.
void DashboardToolbarRow::place() {
    ToolbarForm chosen = ToolbarForm::symbolsOnly;
    for (auto form : {ToolbarForm::full, ToolbarForm::compact}) {
        if (requiredWidth(form) <= width()) {
            chosen = form;
            break;
        }
    }
    shown_ = chosen;
    for (int i = 0; i < 3; ++i) {
        auto* form = forms_[i];
        if (i != static_cast<int>(chosen)) {
            form->hide();
            continue;
        }
        const QSize size = form->sizeHint();
        form->setGeometry(0, (height() - size.height()) / 2, size.width(), size.height());
        form->show();
    }
    // Only the button in use is placed, flush with the right edge. The other keeps its old
    // geometry, so a swap of the two must be followed by relayout().
    auto* button = trailing();
    const QSize size = button->sizeHint();
    button->setGeometry(width() - size.width(), (height() - size.height()) / 2, size.width(),
                        size.height());
}

// ---- Header ------------------------------------------------------------------------------

DashboardHeader::DashboardHeader(const DashboardStores& stores, const DashboardServices& services,
                                 QWidget* parent)
    : QWidget(parent), stores_(stores), services_(services) {
    setObjectName(QStringLiteral("dashboardHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding,
                               kVerticalPadding);
    layout->setSpacing(kSpacing);
    layout->addWidget(makeTitleBlock(), 0, Qt::AlignVCenter);
    layout->addWidget(new VerticalRule(kRuleHeight), 0, Qt::AlignVCenter);

    runAll_ = new TintedButton(QStringLiteral("Run All"), Theme::purple());
    runAll_->setObjectName(QStringLiteral("runAllButton"));
    runAll_->setSymbol(QStringLiteral("play.fill"));
    connect(runAll_, &QPushButton::clicked, this, &DashboardHeader::startRunAll);
    // A disabled widget discards mouse events in its own handler, but event filters run before
    // that, so eventFilter still sees a click on a disabled Run All.
    runAll_->installEventFilter(this);
    cancel_ = new TintedButton(QStringLiteral("Cancel"), Theme::red());
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setDestructive(true);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        stores_.coordinator.requestCancel();
        refreshRunState();  // the click shows as taken at once
    });
    // Ctrl stands in for Command; both Return keys start the run.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys in Qt, so each needs its own shortcut.
        // The window context makes both work wherever the focus is in this window.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &DashboardHeader::runAllFromShortcut);
    }

    // The forms are made before row_ exists. The toggle's click handler in makeForm reads row_
    // only when it runs, so this order works, but makeForm itself must not use row_.
    std::array<QWidget*, 3> forms{makeForm(ToolbarForm::full), makeForm(ToolbarForm::compact),
                                  makeForm(ToolbarForm::symbolsOnly)};
    row_ = new DashboardToolbarRow(forms, runAll_, cancel_);

    // Starts in the same look that refreshServiceHealth gives it when there is no problem.
    alpaca_ = new TintedButton(QStringLiteral("Alpaca Connected"), Theme::green());
    alpaca_->setObjectName(QStringLiteral("alpacaButton"));
    alpaca_->setSymbol(QStringLiteral("checkmark.seal.fill"));
    alpaca_->setToolTip(QStringLiteral("Alpaca connected \u2014 edit keys"));
    connect(alpaca_, &QPushButton::clicked, this, &DashboardHeader::credentialsRequested);
    auto* trailing = new QWidget;
    trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(10);
    trailingRow->addWidget(alpaca_);
    summary_ = new RunAllSummaryLine(
        kSummaryPlaceholder, Theme::purple(), [this] { Q_EMIT timelineRequested(); }, trailing,
        stores_.coordinator, stores_.capitalTimeline, services_.summaryLine);
    summary_->setObjectName(QStringLiteral("runAllSummaryLine"));

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("toolbarColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(kColumnSpacing);
    columnLayout->addWidget(row_);
    columnLayout->addWidget(summary_);
    layout->addWidget(column, 1, Qt::AlignVCenter);

    // Has to stay last: it writes to the toggle, the subtitle, the buttons, the row and the
    // summary line, which must all exist by now.
    refresh(kAllParts);
}

QWidget* DashboardHeader::makeTitleBlock() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("titleBlock"));
    block->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* title = new widgets::StyledLabel(QStringLiteral("Quillex"), FontRole::title);
    title->setObjectName(QStringLiteral("headerTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    fastToggle_ = new widgets::BacktestFastReplayToggle(&stores_.replaySpeed);
    titleRow->addWidget(fastToggle_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    auto* subtitle = new SubtitleLabel;
    // SubtitleLabel is local to this source file, so the member holds it through a base type and
    // the accessors cast it back. Those casts rely on no other kind of widget being stored here.
    subtitle_ = subtitle;
    column->addWidget(subtitle, 0, Qt::AlignLeft);
    return block;
}

// Makes one button, appends it to the form's layout and enters it in buttons_ by form and role,
// where button() and refreshPhone find it. The form must already have its layout, and connecting
// the click is left to the caller.
TintedButton* DashboardHeader::addButton(QWidget* form, ToolbarForm which, ToolbarButton role,
                                         const QString& title, const QString& symbol,
                                         const QColor& tint, const QString& help) {
    auto* button = new TintedButton(title, tint);
    button->setSymbol(symbol);
    button->setIconOnly(which == ToolbarForm::symbolsOnly);
    button->setToolTip(help);
    form->layout()->addWidget(button);
    buttons_[static_cast<int>(which)][static_cast<int>(role)] = button;
    return button;
}

// Builds one complete set of toolbar buttons. A widget can have only one parent, so each form gets
// its own seven buttons, and a change of state has to be written to all three forms.
QWidget* DashboardHeader::makeForm(ToolbarForm which) {
    static const char* const names[] = {"fullForm", "compactForm", "symbolsOnlyForm"};
    auto* form = new QWidget;
    form->setObjectName(QString::fromLatin1(names[static_cast<int>(which)]));
    auto* layout = new QHBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kButtonSpacing);
    // Keeps the form at exactly its layout's size hint, so the widths that requiredWidth adds up
    // are the widths shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Also true for symbolsOnly, whose buttons therefore get the short titles although they show
    // only their symbols.
    const bool compact = which != ToolbarForm::full;

    auto* watchlist =
        addButton(form, which, ToolbarButton::watchlist, QStringLiteral("Watchlist"),
                  QStringLiteral("list.bullet"), Theme::orange(), QStringLiteral("Edit watchlist"));
    connect(watchlist, &QPushButton::clicked, this, &DashboardHeader::watchlistRequested);
    auto* phone = addButton(form, which, ToolbarButton::phone, QStringLiteral("Phone"),
                            QStringLiteral("iphone"), Theme::blue(), kPhoneHelpUnlinked);
    connect(phone, &QPushButton::clicked, this, &DashboardHeader::phoneRequested);
    auto* settingsButton = addButton(
        form, which, ToolbarButton::settings, QStringLiteral("Settings"),
        QStringLiteral("slider.horizontal.3"), Theme::indigo(), QStringLiteral("Trading settings"));
    connect(settingsButton, &QPushButton::clicked, this, &DashboardHeader::settingsRequested);
    auto* legal = addButton(form, which, ToolbarButton::disclosure,
                            compact ? QStringLiteral("Legal") : QStringLiteral("Risk disclosure"),
                            QStringLiteral("doc.text"), Theme::indigo(),
                            QStringLiteral("Re-read the risk disclosure"));
    connect(legal, &QPushButton::clicked, this, &DashboardHeader::disclosureRequested);

    auto* toggle = makeActivityPaneToggle(which);
    form->layout()->addWidget(toggle);
    // The toggle comes from its own factory and bypasses addButton, so its table entry is made
    // here.
    buttons_[static_cast<int>(which)][static_cast<int>(ToolbarButton::activityPane)] = toggle;
    // The toggle's title follows the pane: choose the form again once it has changed.
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        // Queued so that it runs after the other handlers of this click, in whatever order they
        // were connected. A direct call could still measure the old title.
        QMetaObject::invokeMethod(row_, &DashboardToolbarRow::relayout, Qt::QueuedConnection);
    });

    auto* capital = addButton(form, which, ToolbarButton::capital, QStringLiteral("Capital"),
                              QStringLiteral("chart.xyaxis.line"), Theme::cyan(),
                              QStringLiteral("Capital timeline"));
    connect(capital, &QPushButton::clicked, this, &DashboardHeader::timelineRequested);
    auto* reveal = addButton(form, which, ToolbarButton::revealLog,
                             compact ? QStringLiteral("Log") : QStringLiteral("Reveal Log"),
                             QStringLiteral("folder"), Theme::teal(), kRevealHelpFolder);
    // Run All and the log buttons are the only widgets given this filter, which is why eventFilter
    // may take anything other than Run All for a log button.
    reveal->installEventFilter(this);
    connect(reveal, &QPushButton::clicked, this, [this] {
        // The opener is looked up at the click, not when the form is built, so one passed in
        // through the services must still exist then. Without one the system's opener is used.
        runall::revealLatestRunLog(services_.desktop != nullptr ? *services_.desktop
                                                                : platform::systemDesktopOpener());
    });
    return form;
}

QAbstractButton* DashboardHeader::button(ToolbarForm form, ToolbarButton which) const {
    return buttons_[static_cast<int>(form)][static_cast<int>(which)];
}

// Acts on two kinds of event but consumes neither: each path ends in the base filter, which
// returns false, so the button still receives the event.
bool DashboardHeader::eventFilter(QObject* watched, QEvent* event) {
    // A click on Run All while it cannot start is not lost without a word: its help says why.
    if (watched == runAll_) {
        // On the release: a tip shown on the press would go with the release.
        if (event->type() == QEvent::MouseButtonRelease && !runAll_->isEnabled())
            QToolTip::showText(runAll_->mapToGlobal(QPoint(0, runAll_->height())),
                               runAll_->toolTip(), runAll_);
        // Leaving here keeps Run All's own tooltip event away from the code below, which would
        // replace its help with the run-log text.
        return QWidget::eventFilter(watched, event);
    }
    // The run-log folder is asked only when the help text is about to show.
    if (event->type() == QEvent::ToolTip) {
        // The filter runs before the button handles this same event, so the tip about to appear
        // already has the new text.
        if (auto* button = qobject_cast<QAbstractButton*>(watched))
            button->setToolTip(runall::hasLatestRunLog() ? kRevealHelpLatest : kRevealHelpFolder);
    }
    return QWidget::eventFilter(watched, event);
}

void DashboardHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(Theme::purple(), kFillOpacity));
}

bool DashboardHeader::editorsLocked() const {
    return stores_.coordinator.isRunning() || stores_.coordinator.runningCardCount() > 0;
}

QString DashboardHeader::subtitle() const {
    return static_cast<SubtitleLabel*>(subtitle_)->text();
}

QStringList DashboardHeader::subtitleLines() const {
    return static_cast<SubtitleLabel*>(subtitle_)->lines();
}

// One bit may reach several steps. kCredentialsPart alone renews the subtitle, the run state with
// its help text, and the summary line's visibility, while kPhonePart touches just the phone
// buttons. When a refresh method starts to read another store, the bit for that store has to be
// added to its test here.
void DashboardHeader::refresh(unsigned parts) {
    if (parts & (kSubtitlePart | kCredentialsPart)) refreshSubtitle();
    if (parts & (kRunStatePart | kCredentialsPart | kStartupPart | kContentPart)) refreshRunState();
    if (parts & kCredentialsPart) refreshCredentials();
    if (parts & kServicePart) refreshServiceHealth();
    if (parts & kPhonePart) refreshPhone();
}

// Gathers plain values from the stores and leaves the wording to dashboardSubtitle. Calling it too
// often costs little, since setText ignores an unchanged result.
void DashboardHeader::refreshSubtitle() {
    DashboardSubtitleInputs inputs;
    inputs.symbolCount = static_cast<std::int64_t>(stores_.watchlist.symbols().size());
    inputs.timeframeCount =
        static_cast<std::int64_t>(stores_.settings.orderedEnabledGranularities().size());
    inputs.backtestMonths = stores_.settings.backtestMonths();
    inputs.fastReplay = stores_.replaySpeed.fastReplay();
    inputs.cacheEntryCount = stores_.candleCache.entryCount();
    inputs.cacheFormattedSize = stores_.candleCache.formattedSize();
    inputs.marketDataKey = stores_.credentials.hasCredentials();
    static_cast<SubtitleLabel*>(subtitle_)->setText(dashboardSubtitle(inputs));
}

// Brings the replay toggle, Run All and Cancel in line with the coordinator and the stores.
// runAllHelp_, showsCancel_ and showsCancelling_ remember what the widgets show, so a repeated
// call with nothing new sets no texts and causes no relayout.
void DashboardHeader::refreshRunState() {
    const auto& coordinator = stores_.coordinator;
    const bool running = coordinator.isRunning();
    fastToggle_->setLocked(editorsLocked());

    // Run All would be refused (a silent no-op) without cards, or while the starter history is
    // still being copied into the cache. Over a card backtest it stops the card's download and
    // starts once the card has ended.
    const bool nothingToRun = stores_.watchlist.symbols().empty() ||
                              stores_.settings.orderedEnabledGranularities().empty();
    const bool held = stores_.startup.backtestsHeld();
    runAll_->setEnabled(!nothingToRun && !held);
    // Disabled, the help says why (and a click shows it, see eventFilter).
    const int help = held ? 2 : nothingToRun ? 4 : int(stores_.credentials.hasCredentials());
    // The codes are 2 for held, 4 for nothing to run, 1 with a key and 0 without. Held is tested
    // first: with an empty watchlist during the preparation the help says preparing, and it
    // changes to nothing to run once the hold ends.
    if (help != runAllHelp_) {
        runAllHelp_ = help;
        runAll_->setToolTip(help == 4   ? kRunAllHelpNothingToRun
                            : help == 2 ? kRunAllHelpHeld
                            : help == 1 ? kRunAllHelpWithKey
                                        : kRunAllHelpWithoutKey);
    }
    // A cancel taken stays visible until the run ends: the button says so and takes no
    // second click.
    const bool cancelling = running && coordinator.cancelRequested;
    // Has to be worked out before the two blocks below, which bring the remembered values up to
    // date; after them the comparison would always be false.
    const bool relayout = running != showsCancel_ || cancelling != showsCancelling_;
    // cancelling requires a running run, so it turns false when the run ends. Cancel then gets its
    // title back and is enabled again, ready for the next run.
    if (cancelling != showsCancelling_) {
        showsCancelling_ = cancelling;
        cancel_->setText(cancelling ? QStringLiteral("Cancelling…") : QStringLiteral("Cancel"));
        cancel_->setEnabled(!cancelling);
    }
    if (running != showsCancel_) {
        showsCancel_ = running;
        runAll_->setVisible(!running);
        cancel_->setVisible(running);
    }
    // Comes last because the row measures the trailing button by its new title and visibility.
    // Cancelling… is wider than Cancel and can push the row into a smaller form.
    if (relayout) row_->relayout();
}

void DashboardHeader::refreshCredentials() {
    // Without a stored key the line is hidden and the toolbar row stands alone in its column.
    summary_->setVisible(stores_.credentials.hasCredentials());
}

void DashboardHeader::refreshServiceHealth() {
    using Health = marketdata::MarketDataServiceHealth;
    // One snapshot serves both the summary line and the button, so the two agree even if the
    // health changes in the meantime.
    const Health::Snapshot health = Health::shared().snapshot();
    summary_->setServiceHealth(health);
    const auto problem = Health::problemTitle(health);
    // This path and the one below each set title, tint, symbol and tooltip, so nothing of the
    // previous state stays behind.
    if (!problem) {
        alpaca_->setText(QStringLiteral("Alpaca Connected"));
        alpaca_->setTint(Theme::green());
        alpaca_->setSymbol(QStringLiteral("checkmark.seal.fill"));
        alpaca_->setToolTip(QStringLiteral("Alpaca connected \u2014 edit keys"));
        return;
    }
    QString help;
    // problemTitle has already decided that there is a problem and what to call it; the state only
    // picks the tint, the symbol and the explanation. A refused key is the one case shown in red.
    switch (health.state) {
        case Health::State::unreachable:
            alpaca_->setTint(Theme::orange());
            alpaca_->setSymbol(QStringLiteral("xmark.circle.fill"));
            help = QStringLiteral("The market-data service could not be reached: %1")
                       .arg(QString::fromStdString(health.reason));
            break;
        case Health::State::keyRefused:
            alpaca_->setTint(Theme::red());
            alpaca_->setSymbol(QStringLiteral("lock.fill"));
            help = QStringLiteral("Alpaca refused the stored key (HTTP %1)").arg(health.status);
            break;
        case Health::State::notAnswering:
            alpaca_->setTint(Theme::orange());
            alpaca_->setSymbol(QStringLiteral("exclamationmark.shield"));
            help = QStringLiteral("Alpaca took the requests and did not answer them: %1")
                       .arg(QString::fromStdString(health.reason));
            break;
        // answering shares this branch for the case that problemTitle reports a problem although
        // the state says answering.
        case Health::State::failing:
        case Health::State::answering:
            alpaca_->setTint(Theme::orange());
            alpaca_->setSymbol(QStringLiteral("exclamationmark.shield"));
            help = QStringLiteral("Alpaca kept answering with errors (HTTP %1)").arg(health.status);
            break;
    }
    alpaca_->setText(QString::fromStdString(*problem));
    alpaca_->setToolTip(help + QStringLiteral(" \u2014 edit keys"));
}

void DashboardHeader::refreshPhone() {
    const bool linked = stores_.phoneAlerts.isLinked();
    // 0 is not linked, 1 linked but switched off, 2 linked and on. 0 and 1 share the plain phone
    // symbol and differ in the tooltip; 1 and 2 share the tooltip and differ in the symbol.
    const int look = linked ? (stores_.phoneAlerts.isEnabled() ? 2 : 1) : 0;
    if (look == phoneLook_) return;
    phoneLook_ = look;
    const QString symbol =
        look == 2 ? QStringLiteral("iphone.radiowaves.left.and.right") : QStringLiteral("iphone");
    // The two hidden forms are updated as well, so whichever one place() shows next is already
    // current. The cast holds because makeForm fills this role through addButton, which makes a
    // TintedButton.
    for (const auto& form : buttons_) {
        auto* phone = static_cast<TintedButton*>(form[static_cast<int>(ToolbarButton::phone)]);
        phone->setSymbol(symbol);
        phone->setToolTip(linked ? kPhoneHelpLinked : kPhoneHelpUnlinked);
    }
}

void DashboardHeader::runAllFromShortcut() {
    // The shortcut does not go through the button, so the button's conditions are repeated here:
    // no start while Cancel is showing or Run All is disabled.
    if (showsCancel_ || !runAll_->isEnabled()) return;
    startRunAll();
}

void DashboardHeader::startRunAll() {
    const auto& symbols = stores_.watchlist.symbols();
    const std::int64_t months = stores_.settings.backtestMonths();
    // A start function passed in through the services replaces the coordinator's start, so exactly
    // one of the two gets the symbols and months as they stand now.
    if (services_.startRunAll)
        services_.startRunAll(symbols, months);
    else
        stores_.coordinator.start(symbols, months);
}

}  // namespace quillex::app
