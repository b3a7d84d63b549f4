/*
 * Builds the main dashboard and keeps it in step with its stores. Store signals mark the affected
 * parts in a bit mask and queue one refresh on the event loop, which passes the mask to the header
 * and updates the content page, the seeding row or the banner where their bits are set. Header
 * requests, the notice bar and the starter link open dialogs; one of each kind is tracked through
 * a guarded pointer, which is cleared when the dialog hides. The banner floats above the layout
 * and fades through an opacity animation.
 */
#include "app/BacktestDashboardView.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "alerts/InAppBannerStore.h"
#include "alerts/PhoneAlertsStore.h"
#include "app/DashboardCardArea.h"
#include "app/DashboardHeader.h"
#include "app/DashboardTexts.h"
#include "app/LegalNoticeBar.h"
#include "app/QuillexDisclaimerView.h"
#include "app/SettingsSaveNotice.h"
#include "app/StartupState.h"
#include "charts/CapitalTimelineView.h"
#include "editors/TradingSettingsView.h"
#include "editors/WatchlistEditorLaunch.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/MarketDataServiceHealth.h"
#include "marketdata/SampleWindowsFollowKeys.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/AlpacaCredentialsView.h"
#include "widgets/Buttons.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/PhoneAlertsView.h"
#include "widgets/ScreenRoom.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

// Shared by the seeding row and the starter notice, so that their contents line up.
constexpr int kRowHorizontalPadding = 14;
constexpr int kRowVerticalPadding = 8;
constexpr qreal kRowFillOpacity = 0.04;

// A row on the faint primary fill (the starter notice, the seeding row).
class FilledRow final : public QWidget {
public:
    explicit FilledRow(QWidget* parent = nullptr) : QWidget(parent) {
        // The fixed vertical policy keeps the row from taking spare height, which belongs to the
        // content below it.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is worked out from the palette at each paint, so a palette change needs no
        // stored brush to be renewed.
        painter.fillRect(rect(), Theme::fill(palette(), kRowFillOpacity));
    }
};

QLabel* symbolLabel(const QString& symbol, int side, widgets::SymbolLabel::Ink ink) {
    auto* label = new widgets::SymbolLabel(symbol, side, std::move(ink));
    label->setFixedSize(side, side);
    return label;
}

// The in-app banner: title and message on a rounded card at the top edge; a click hides it.
class BannerCard final : public QWidget {
public:
    // Keeps a reference, so the store must outlive the card. The card never shows or hides itself;
    // the dashboard does that from the store's state.
    BannerCard(alerts::InAppBannerStore& store, QWidget* parent) : QWidget(parent), store_(store) {
        setObjectName(QStringLiteral("inAppBanner"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
        // widget: on a card 560 px wide the path runs from 0.5 to 559.5.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(path, Theme::barMaterial(palette()));
        painter.setPen(Theme::withOpacity(Theme::primary(palette()), 0.12));
        painter.drawPath(path);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Only the store is told. Its visibility signal then leads to refreshBanner(), which
        // starts the fade-out.
        if (event->button() == Qt::LeftButton) store_.dismiss();
    }

private:
    alerts::InAppBannerStore& store_;
};

}  // namespace

BacktestDashboardView::BacktestDashboardView(DashboardStores stores, DashboardServices services,
                                             QWidget* parent)
    : QWidget(parent), stores_(stores), services_(std::move(services)) {
    setObjectName(QStringLiteral("backtestDashboard"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // What ships does not change while the program runs: read the folder once.
    starterTickers_ = starterTickers(services_.shippedFolder ? services_.shippedFolder()
                                                             : marketdata::shippedCandlesFolder());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new DashboardHeader(stores_, services_);
    layout->addWidget(header_);
    layout->addWidget(new widgets::Divider);
    layout->addWidget(makeSeedingRow());
    settingsSaveNotice_ = new SettingsSaveNotice(stores_.settingsSave);
    layout->addWidget(settingsSaveNotice_);

    content_ = new QStackedWidget;
    content_->setObjectName(QStringLiteral("dashboardContent"));
    emptyState_ = makeEmptyState();
    cardPage_ = new QWidget;
    cardPage_->setObjectName(QStringLiteral("cardPage"));
    auto* cardColumn = new QVBoxLayout(cardPage_);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    starterNotice_ = makeStarterNotice();
    cardColumn->addWidget(starterNotice_);
    starterDivider_ = new widgets::Divider;
    starterDivider_->setObjectName(QStringLiteral("starterDivider"));
    cardColumn->addWidget(starterDivider_);
    // A factory in the services, when set, supplies the card area in place of the standard one.
    cardArea_ = services_.cardArea ? services_.cardArea(stores_) : makeDashboardCardArea(stores_);
    cardColumn->addWidget(cardArea_, 1);
    content_->addWidget(emptyState_);
    content_->addWidget(cardPage_);
    layout->addWidget(content_, 1);

    noticeBar_ = new LegalNoticeBar(researchNoticeText(), [this] { openSheet(Sheet::disclaimer); });
    layout->addWidget(noticeBar_);

    connect(header_, &DashboardHeader::watchlistRequested, this,
            [this] { openSheet(Sheet::watchlist); });
    connect(header_, &DashboardHeader::phoneRequested, this, [this] { openSheet(Sheet::phone); });
    connect(header_, &DashboardHeader::settingsRequested, this,
            [this] { openSheet(Sheet::settings); });
    connect(header_, &DashboardHeader::disclosureRequested, this,
            [this] { openSheet(Sheet::disclaimer); });
    connect(header_, &DashboardHeader::timelineRequested, this,
            [this] { openSheet(Sheet::timeline); });
    connect(header_, &DashboardHeader::credentialsRequested, this,
            [this] { openSheet(Sheet::credentials); });

    // The banner must exist before the first refresh, which writes to its labels. It is a child of
    // the dashboard but in no layout, so it can lie over the other widgets.
    banner_ = makeBanner();
    followStores();
    // refresh() returns at once unless a refresh is queued, so the flag is set by hand here. With
    // the full mask this direct call fills each part before the window is first painted.
    dirty_ = kAllParts;
    refreshQueued_ = true;
    refresh();
}

BacktestDashboardView::~BacktestDashboardView() = default;

QWidget* BacktestDashboardView::makeSeedingRow() {
    // The row with its own divider, shown and hidden together.
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("seedingRow"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new FilledRow;
    column->addWidget(row);
    column->addWidget(new widgets::Divider);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowHorizontalPadding, kRowVerticalPadding, kRowHorizontalPadding,
                               kRowVerticalPadding);
    layout->setSpacing(10);
    seedingProgress_ = new QProgressBar;
    seedingProgress_->setObjectName(QStringLiteral("seedingProgress"));
    seedingProgress_->setTextVisible(false);
    seedingProgress_->setFixedSize(220, 8);
    // Starts empty; refreshSeeding() sets the text and the bar's range once seeding is under way.
    seedingLabel_ = new StyledLabel(QString(), FontRole::caption, TextStyle::secondary);
    seedingLabel_->setObjectName(QStringLiteral("seedingLabel"));
    layout->addWidget(seedingProgress_, 0, Qt::AlignVCenter);
    layout->addWidget(seedingLabel_, 1, Qt::AlignVCenter);
    seedingRow_ = block;
    return block;
}

QWidget* BacktestDashboardView::makeStarterNotice() {
    auto* row = new FilledRow;
    row->setObjectName(QStringLiteral("starterNotice"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowHorizontalPadding, kRowVerticalPadding, kRowHorizontalPadding,
                               kRowVerticalPadding);
    layout->setSpacing(10);
    // The symbol's side is the caption font's line height, so it is as tall as the first line of
    // text; top alignment keeps it beside that line when the text wraps.
    const int side = QFontMetrics(widgets::roleFont(FontRole::caption)).height();
    layout->addWidget(
        symbolLabel(QStringLiteral("internaldrive"), side, widgets::SymbolLabel::secondaryInk()), 0,
        Qt::AlignTop);
    // Needs starterTickers_, which the constructor fills before it builds the rows. The text is
    // set once; refreshContent() only shows or hides the row.
    starterText_ = new StyledLabel(starterNoticeText(starterTickers_), FontRole::caption,
                                   TextStyle::secondary);
    starterText_->setObjectName(QStringLiteral("starterNoticeText"));
    starterText_->setWordWrap(true);
    layout->addWidget(starterText_, 1, Qt::AlignTop);
    connectAlpaca_ = new widgets::LinkButton(QStringLiteral("Connect Alpaca"), FontRole::caption);
    connectAlpaca_->setObjectName(QStringLiteral("connectAlpacaButton"));
    connect(connectAlpaca_, &QPushButton::clicked, this, [this] { openSheet(Sheet::credentials); });
    layout->addWidget(connectAlpaca_, 0, Qt::AlignTop);
    return row;
}

QWidget* BacktestDashboardView::makeEmptyState() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("emptyState"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 16);
    // This stretch and the equal one at the end hold the block in the vertical middle of the page.
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(14);
    auto* icon = symbolLabel(QStringLiteral("list.bullet"), 42,
                             [](const QPalette&) { return Theme::purple(); });
    icon->setObjectName(QStringLiteral("emptyIcon"));
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new StyledLabel(QStringLiteral("Nothing to run yet"), FontRole::title2);
    title->setObjectName(QStringLiteral("emptyTitle"));
    // Works on a copy of the label's font, so the size given by its role stays and only the weight
    // changes.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = new StyledLabel(
        QStringLiteral(
            "Add tickers in Edit Watchlist and enable at least one timeframe in Settings."),
        FontRole::callout, TextStyle::secondary);
    text->setObjectName(QStringLiteral("emptyText"));
    // With wrapping, the height depends on the width. A text 700 px long is held to 460 px and
    // wraps, while one 300 px long gets 302 px and stays on one line.
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    // At most 460 px wide; a fixed width lets the layout ask its height for that width.
    text->setFixedWidth(
        std::min(460, QFontMetrics(text->font()).horizontalAdvance(text->text()) + 2));
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(text);
    centred->addStretch(1);
    stack->addLayout(centred);
    outer->addLayout(stack);
    outer->addStretch(1);
    return page;
}

QWidget* BacktestDashboardView::makeBanner() {
    // The dashboard is the parent, so positions are in its coordinates; placeBanner() does the
    // work a layout would do.
    auto* card = new BannerCard(stores_.runBanner, this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(2);
    bannerTitle_ = new StyledLabel(QString(), FontRole::headline);
    bannerTitle_->setObjectName(QStringLiteral("bannerTitle"));
    bannerBody_ = new StyledLabel(QString(), FontRole::callout, TextStyle::secondary);
    bannerBody_->setObjectName(QStringLiteral("bannerBody"));
    bannerBody_->setWordWrap(true);
    layout->addWidget(bannerTitle_);
    layout->addWidget(bannerBody_);
    // Opacity starts at 0, so the first fade-in begins from nothing. The card takes ownership of
    // the effect through setGraphicsEffect().
    bannerOpacity_ = new QGraphicsOpacityEffect(card);
    bannerOpacity_->setOpacity(0);
    card->setGraphicsEffect(bannerOpacity_);
    bannerFade_ = new QPropertyAnimation(bannerOpacity_, "opacity", card);
    bannerFade_->setDuration(kBannerFadeMilliseconds);
    bannerFade_->setEasingCurve(QEasingCurve::InOutQuad);
    // Runs at the end of a fade in either direction, so the check is needed: without it the card
    // would vanish as soon as it had faded in. Hiding after a fade-out also matters, because a
    // fully transparent card would still catch clicks meant for the header beneath it.
    connect(bannerFade_, &QPropertyAnimation::finished, card, [this] {
        if (!bannerShown_) banner_->hide();
    });
    card->hide();
    return card;
}

void BacktestDashboardView::followStores() {
    // Ties a signal to the parts it makes stale. The signal's arguments are dropped because
    // refresh() reads the stores afresh, and with this view as the context object the connection
    // ends when the view is destroyed.
    auto on = [this](auto* sender, auto signal, unsigned parts) {
        connect(sender, signal, this, [this, parts] { requestRefresh(parts); });
    };
    using runall::BacktestRunAllCoordinator;
    on(&stores_.coordinator, &BacktestRunAllCoordinator::isRunningChanged, kRunStatePart);
    on(&stores_.coordinator, &BacktestRunAllCoordinator::runningCardCountChanged, kRunStatePart);
    // The content part is included because an empty watchlist swaps the cards for the empty page.
    // The enabled timeframes below count for the same reason.
    on(&stores_.watchlist, &session::SymbolListStore::symbolsChanged, kSubtitlePart | kContentPart);
    on(&stores_.settings, &settings::TradingSettingsStore::enabledGranularitiesChanged,
       kSubtitlePart | kContentPart);
    on(&stores_.settings, &settings::TradingSettingsStore::backtestMonthsChanged, kSubtitlePart);
    on(&stores_.replaySpeed, &runall::BacktestReplaySpeedStore::fastReplayChanged, kSubtitlePart);
    on(&stores_.candleCache, &marketdata::HistoricalCandleCache::entryCountChanged, kSubtitlePart);
    on(&stores_.candleCache, &marketdata::HistoricalCandleCache::formattedSizeChanged,
       kSubtitlePart);
    on(&stores_.credentials, &marketdata::AlpacaCredentialsStore::hasCredentialsChanged,
       kCredentialsPart);
    marketdata::followKeysForSampleWindows(stores_.candleCache, stores_.credentials, this);
    on(&marketdata::MarketDataServiceHealth::shared(),
       &marketdata::MarketDataServiceHealth::changed, kServicePart);
    // New keys are asked afresh: what the old ones met no longer says anything.
    for (auto changed : {&marketdata::AlpacaCredentialsStore::keyIDChanged,
                         &marketdata::AlpacaCredentialsStore::secretKeyChanged})
        connect(&stores_.credentials, changed, this,
                [] { marketdata::MarketDataServiceHealth::shared().reset(); });
    on(&stores_.phoneAlerts, &alerts::PhoneAlertsStore::isLinkedChanged, kPhonePart);
    on(&stores_.phoneAlerts, &alerts::PhoneAlertsStore::isEnabledChanged, kPhonePart);
    on(&stores_.startup, &StartupState::changed, kStartupPart);
    on(&stores_.runBanner, &alerts::InAppBannerStore::isVisibleChanged, kBannerPart);
    on(&stores_.runBanner, &alerts::InAppBannerStore::titleChanged, kBannerPart);
    on(&stores_.runBanner, &alerts::InAppBannerStore::bodyChanged, kBannerPart);
}

void BacktestDashboardView::requestRefresh(unsigned parts) {
    // Parts add up while a refresh waits: a new banner that signals title, body and visibility in
    // turn leads to one refresh with the banner bit set, not three.
    dirty_ |= parts;
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // Queued, so the refresh runs after the code that raised the signal has returned and sees all
    // the changes it made. Qt drops the call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void BacktestDashboardView::flushRefresh() {
    // Does a waiting refresh now, and nothing when none waits. The queued call still arrives
    // later, but returns early unless something was requested in between.
    refresh();
}

void BacktestDashboardView::refresh() {
    if (!refreshQueued_) return;
    // The flag and the mask are cleared before the work begins, so a change signalled during the
    // refresh queues another one instead of being wiped out at the end.
    refreshQueued_ = false;
    const unsigned parts = dirty_;
    dirty_ = 0;
    ++refreshCount_;
    // The header is called on each refresh and gets the whole mask. The run-state, subtitle,
    // service and phone bits are not tested below, so the header alone acts on them.
    header_->refresh(parts);
    if (parts & (kContentPart | kCredentialsPart)) refreshContent();
    if (parts & kStartupPart) refreshSeeding();
    if (parts & kBannerPart) refreshBanner();
}

bool BacktestDashboardView::showsCards() const {
    return content_->currentWidget() == cardPage_;
}

bool BacktestDashboardView::showsStarterNotice() const {
    // isHidden() looks at the widget's own setting, so the answer is right even before the window
    // is shown, when isVisible() would still be false.
    return showsCards() && !starterNotice_->isHidden();
}

bool BacktestDashboardView::showsSeedingRow() const {
    return !seedingRow_->isHidden();
}

void BacktestDashboardView::refreshContent() {
    // Cards need at least one symbol and at least one enabled timeframe. Five symbols with no
    // timeframe still give the empty page.
    const bool cards = !stores_.watchlist.symbols().empty() &&
                       !stores_.settings.orderedEnabledGranularities().empty();
    content_->setCurrentWidget(cards ? cardPage_ : emptyState_);
    // Set whichever page is current. The notice is part of the card page, so on the empty page it
    // stays out of sight and is already correct when the cards return.
    const bool notice = !stores_.credentials.hasCredentials();
    starterNotice_->setVisible(notice);
    starterDivider_->setVisible(notice);
}

void BacktestDashboardView::refreshSeeding() {
    const auto& startup = stores_.startup;
    seedingRow_->setVisible(startup.seeding());
    // The row is hidden by now, so its old figures can stay until seeding is on again.
    if (!startup.seeding()) return;
    // Without a file count yet the bar runs as a busy indicator.
    seedingProgress_->setRange(0, std::max(0, startup.shippedFiles()));
    seedingProgress_->setValue(std::clamp(startup.seededFiles(), 0, startup.shippedFiles()));
    seedingLabel_->setText(seedingProgressText(startup.seededFiles(), startup.shippedFiles()));
}

void BacktestDashboardView::refreshBanner() {
    auto& store = stores_.runBanner;
    bannerTitle_->setText(store.title());
    bannerBody_->setText(store.body());
    bannerBody_->setVisible(!store.body().isEmpty());
    // Visibility has not changed, so only the text may have. The card is measured again, as a
    // longer body can need more lines, and a fade under way is left alone.
    if (store.isVisible() == bannerShown_) {
        placeBanner();
        return;
    }
    bannerShown_ = store.isVisible();
    // stop() does not emit finished(), so breaking off a fade-out here cannot hide the card that
    // is about to be shown.
    bannerFade_->stop();
    // Starting from the current opacity lets a fade turn round midway: a banner dismissed at 0.4
    // goes from 0.4 to 0 instead of jumping to 1 first.
    bannerFade_->setStartValue(bannerOpacity_->opacity());
    bannerFade_->setEndValue(bannerShown_ ? 1.0 : 0.0);
    // Placed before it is shown, so it does not appear at its old position. There is no hide() for
    // the other case: the card must stay up while it fades, and the animation's finished handler
    // hides it.
    if (bannerShown_) {
        placeBanner();
        banner_->show();
        banner_->raise();
    }
    bannerFade_->start();
}

void BacktestDashboardView::placeBanner() {
    // At most 560 px wide, with at least 16 px free on either side: a view 1200 px wide gives 560
    // at x 320, and one 580 px wide would give 548 at x 16.
    const int width = std::min(560, this->width() - 32);
    // The body wraps, so the height has to be asked for this width. A layout without
    // height-for-width answers with a negative number, and then the size hint is used.
    const int height = banner_->heightForWidth(width) > 0 ? banner_->heightForWidth(width)
                                                          : banner_->sizeHint().height();
    banner_->setGeometry((this->width() - width) / 2, 12, width, height);
}

void BacktestDashboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout moves the banner, so it has to be centred again here. A hidden one can wait, since
    // refreshBanner() places it before showing it.
    if (!banner_->isHidden()) placeBanner();
}

// ---- Sheets ------------------------------------------------------------------------------

QDialog* BacktestDashboardView::sheet(Sheet which) const {
    // Null means that the sheet is not open. The pointers also clear themselves when a dialog is
    // destroyed.
    switch (which) {
        case Sheet::watchlist:
            return showWatchlist_;
        case Sheet::phone:
            return showPhone_;
        case Sheet::settings:
            return showSettings_;
        case Sheet::credentials:
            return showCredentials_;
        case Sheet::timeline:
            return showTimeline_;
        case Sheet::disclaimer:
            return showDisclaimer_;
    }
    return nullptr;
}

void BacktestDashboardView::openSheet(Sheet which) {
    // The switch pairs the pointer that tracks a sheet with the member function that builds it, so
    // the steps after it are the same for all sheets. A new kind of sheet needs a case here and in
    // sheet(), and its pointer in the list in eventFilter().
    QPointer<QDialog>* flag = nullptr;
    SheetFactory factory = nullptr;
    switch (which) {
        case Sheet::watchlist:
            flag = &showWatchlist_;
            factory = &BacktestDashboardView::makeWatchlistSheet;
            break;
        case Sheet::phone:
            flag = &showPhone_;
            factory = &BacktestDashboardView::makePhoneSheet;
            break;
        case Sheet::settings:
            flag = &showSettings_;
            factory = &BacktestDashboardView::makeSettingsSheet;
            break;
        case Sheet::credentials:
            flag = &showCredentials_;
            factory = &BacktestDashboardView::makeCredentialsSheet;
            break;
        case Sheet::timeline:
            flag = &showTimeline_;
            factory = &BacktestDashboardView::makeTimelineSheet;
            break;
        case Sheet::disclaimer:
            flag = &showDisclaimer_;
            factory = &BacktestDashboardView::makeDisclaimerSheet;
            break;
    }
    // A second request brings the open sheet forward. This has to be checked before the factory
    // runs, or a second dialog would be built over the first.
    if (QDialog* open = *flag) {
        open->raise();
        open->activateWindow();
        return;
    }
    // The factories that go through present() return a dialog that is already open. open() does
    // not wait for the user, so the pointer is stored while the dialog is up.
    QDialog* dialog = (this->*factory)();
    *flag = dialog;
    // The sheet is gone for the dashboard as soon as it is closed, before its deferred delete
    // (a sheet may close without finishing, e.g. by its window's close button).
    dialog->installEventFilter(this);
}

bool BacktestDashboardView::eventFilter(QObject* watched, QEvent* event) {
    // A hide the program asked for is a close; the system hides sheets of a minimised window.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        for (auto* flag : {&showWatchlist_, &showPhone_, &showSettings_, &showCredentials_,
                           &showTimeline_, &showDisclaimer_})
            if (*flag == watched) *flag = nullptr;
    }
    // The event is only watched: the base class's answer is passed on, so the dialog still handles
    // its own hide.
    return QWidget::eventFilter(watched, event);
}

namespace {
// Window-modal over the dashboard, deleted when it closes.
QDialog* present(QDialog* dialog) {
    // Both properties are set before open(), as a change of modality has no effect on a visible
    // window. open() runs no event loop of its own and returns at once, so callers must not expect
    // a result here.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return dialog;
}
}  // namespace

QDialog* BacktestDashboardView::makeWatchlistSheet() {
    // The lock has no parent yet because the editor that will own it needs it to be built. It is
    // handed over below, so it lives as long as the editor and is deleted with it.
    auto* lock = new editors::RunAllWatchlistLock(&stores_.coordinator);
    editors::WatchlistEditorView::Options options;
    options.services = services_.watchlistServices;
    auto* editor = editors::openWatchlistEditor(this, stores_.watchlist, lock, options);
    lock->setParent(editor);
    return editor;
}

QDialog* BacktestDashboardView::makePhoneSheet() {
    return present(new widgets::PhoneAlertsView(stores_.phoneAlerts, this));
}

QDialog* BacktestDashboardView::makeSettingsSheet() {
    return editors::presentTradingSettingsSheet(this, stores_.settings, stores_.watchlist,
                                                stores_.coordinator);
}

QDialog* BacktestDashboardView::makeCredentialsSheet() {
    return present(new widgets::AlpacaCredentialsView(stores_.credentials, this));
}

QDialog* BacktestDashboardView::makeTimelineSheet() {
    return charts::presentCapitalTimelineSheet(this, stores_.capitalTimeline, stores_.coordinator,
                                               services_.timelineSources);
}

QDialog* BacktestDashboardView::makeDisclaimerSheet() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("disclosureSheet"));
    dialog->setWindowTitle(QStringLiteral("Risk disclosure"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback accepts the dialog, which hides it, so eventFilter() clears the pointer and the
    // delete-on-close attribute frees it. Capturing the raw pointer works because the view is a
    // child of the dialog and does not outlive it.
    layout->addWidget(
        new QuillexDisclaimerView(stores_.disclaimer, true, [dialog] { dialog->accept(); }));
    const QSize review(QuillexDisclaimerView::kReviewWidth, QuillexDisclaimerView::kReviewHeight);
    // One size is passed for all three arguments, and this is done before present(), so the sheet
    // is already sized when it opens.
    widgets::fitSheetToScreen(*dialog, review, review, review);
    return present(dialog);
}

}  // namespace quillex::app
