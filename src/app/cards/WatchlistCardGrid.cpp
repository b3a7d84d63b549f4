/*
 * Shows one section of cards per granularity, with one card per symbol that passes the filter, and
 * binds views only to the cards near the viewport. relayout computes all geometry and ends in
 * updateBand, which moves views between pool_ and slots_; plain scrolling runs updateBand alone.
 * slots_ runs parallel to layout_.cards, where index i means symbol i % n in section i / n for n
 * shown symbols. Run progress, filter edits and user scrolling are reported to follow_, and the
 * scroll commands it returns are executed by carryOut.
 */
#include "app/cards/WatchlistCardGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "app/cards/ActivityPanePreference.h"
#include "app/cards/BotCardDetailView.h"
#include "app/cards/BotCardView.h"
#include "app/cards/CardAppearance.h"
#include "app/cards/CardEnvironment.h"
#include "app/cards/CardModel.h"
#include "platform/MainThread.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "widgets/FontRoles.h"
#include "widgets/PaletteFollower.h"
#include "widgets/ReadablePlaceholder.h"
#include "widgets/RefreshCoalescer.h"
#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::Theme;

namespace {

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// The icon starts kHeaderPaddingH from the header's left edge, which leaves 14 - 5 = 9 pixels
// between it and the accent bar.
constexpr int kHeaderPaddingH = 14;
constexpr int kHeaderPaddingV = 10;
constexpr int kHeaderBar = 5;
constexpr int kHeaderIconGap = 8;

// relayout measures the header height with this font and paintCanvas draws with it, so both have
// to take it from here or the text may not fit its band.
QFont headerFont() {
    return widgets::roleFont(FontRole::title3, QFont::Bold);
}

QPainterPath capsule(const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}

// The capsule look of the floating controls: regular material and a 1 px accent border.
void paintCapsule(QWidget* w, const QColor& accent, qreal borderOpacity) {
    // This painter ends when the function returns, so the jump button can then open its own on the
    // same widget; a device takes one active painter at a time.
    QPainter painter(w);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps the whole 1 pixel outline inside the widget, where its outer half
    // would otherwise be cut off.
    const QRectF r = QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(capsule(r), Theme::withOpacity(Theme::windowBackground(w->palette()), 0.94));
    painter.setPen(QPen(Theme::withOpacity(accent, borderOpacity), 1));
    painter.drawPath(capsule(r));
}

}  // namespace

// The scrolled content: draws the banner, the section headers and the no-match line; the
// bound cards are its children.
class CardGridCanvas final : public QWidget {
public:
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    // grid_ is a plain back pointer to that owner.
    explicit CardGridCanvas(WatchlistCardGrid* grid) : QWidget(nullptr), grid_(grid) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // The exposed rectangle is passed on so that headers and a banner outside it are skipped
        // while scrolling.
        grid_->paintCanvas(painter, event->rect());
    }

private:
    WatchlistCardGrid* grid_;
};

// The ticker filter: icon, field, and while text is typed the count and the clear button.
class CardFilterBar final : public QWidget {
public:
    static constexpr int kNarrow = 96;
    static constexpr int kWide = 120;

    CardFilterBar(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
        setToolTip(QStringLiteral(
            "Show only matching tickers across every timeframe. Separate several with commas "
            "(SPY, QQQ). Esc clears."));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(6);
        icon_ = new QLabel;
        field_ = new QLineEdit;
        field_->setPlaceholderText(QStringLiteral("Filter tickers"));
        field_->setFrame(false);
        field_->setFont(widgets::roleFont(FontRole::callout));
        field_->setFixedWidth(kNarrow);
        field_->setAttribute(Qt::WA_MacShowFocusRect, false);
        QPalette fieldPalette = field_->palette();
        // A transparent base lets the capsule painted by the bar show through the field.
        fieldPalette.setColor(QPalette::Base, Qt::transparent);
        field_->setPalette(fieldPalette);
        widgets::fitPlaceholderText(*field_);
        count_ = new QLabel;
        count_->setTextFormat(Qt::PlainText);
        count_->setFont(widgets::monospacedDigitFont(widgets::roleFont(FontRole::callout)));
        clear_ = new QToolButton;
        clear_->setAutoRaise(true);
        clear_->setToolTip(QStringLiteral("Clear filter"));
        clear_->setIconSize(QSize(14, 14));
        // Clicking the button leaves the keyboard focus in the field, so typing can go on after a
        // clear.
        clear_->setFocusPolicy(Qt::NoFocus);
        clear_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        row->addWidget(icon_);
        row->addWidget(field_);
        row->addWidget(count_);
        row->addWidget(clear_);
        // The filter sees the field's key presses before the field does, which is how Esc is
        // caught without subclassing QLineEdit.
        field_->installEventFilter(this);
        QObject::connect(clear_, &QToolButton::clicked, field_, [this] { field_->clear(); });
        applyColours();
        widgets::followApplicationPalette(this, [this] { applyColours(); });
        // Puts the bar in its empty state: narrow field, count and clear button hidden.
        textChanged(QString(), 0, 0);
    }

    QLineEdit* field() const { return field_; }
    QLabel* count() const { return count_; }
    QToolButton* clearButton() const { return clear_; }

    // Shows the state of the text (count n of total).
    void textChanged(const QString& text, std::size_t n, std::size_t total) {
        const bool typed = !text.isEmpty();
        field_->setFixedWidth(typed ? kWide : kNarrow);
        count_->setVisible(typed);
        clear_->setVisible(typed);
        // Three matches out of forty read "3/40". The text is set even while the label is hidden,
        // so readers check its visibility first.
        count_->setText(QString::number(n) + "/" + QString::number(total));
        // The tint is chosen from the field's own text, not from the argument, so callers pass the
        // field's current text to keep the two in step.
        applyIconTint();
        adjustSize();
        update();
    }

protected:
    // Esc empties the field, which reaches the grid through textChanged, and is consumed here.
    // Focus changes only ask for a repaint, because the outline's strength depends on focus, and
    // still go on to the field.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_) {
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                field_->clear();
                field_->clearFocus();
                return true;
            }
            if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        const bool strong = !field_->text().isEmpty() || field_->hasFocus();
        paintCapsule(this, accent_, strong ? 0.6 : 0.25);
    }

private:
    // The count and the icons in the secondary text of the bar's palette, now and after it
    // changes.
    void applyColours() {
        QPalette countPalette = count_->palette();
        countPalette.setColor(QPalette::WindowText, Theme::secondary(palette()));
        count_->setPalette(countPalette);
        // The tinted pixmap has its colour baked in, so it is rendered again after a palette
        // change; a palette on the button alone would not recolour it.
        clear_->setIcon(
            QIcon(widgets::tintedPixmap(widgets::symbolIcon("xmark.circle.fill"), QSize(14, 14),
                                        Theme::secondary(palette()), devicePixelRatioF())));
        applyIconTint();
    }
    void applyIconTint() {
        const bool typed = !field_->text().isEmpty();
        icon_->setPixmap(widgets::tintedPixmap(
            widgets::symbolIcon("magnifyingglass"), QSize(14, 14),
            typed ? accent_ : Theme::secondary(palette()), devicePixelRatioF()));
    }

    QColor accent_;
    QLabel* icon_;
    QLineEdit* field_;
    QLabel* count_;
    QToolButton* clear_;
};

// "Jump to active card" with the card's label, painted in one pass.
class JumpToCardButton final : public QAbstractButton {
public:
    JumpToCardButton(const QColor& accent, QWidget* parent) : QAbstractButton(parent) {
        accent_ = accent;
        setText(QStringLiteral("Jump to active card"));
        setToolTip(QStringLiteral(
            "Auto-scroll paused because you scrolled. Click to jump back and resume following."));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    // The label decides the width, so the button resizes itself here; the grid must place it again
    // afterwards, as updateOverlays does.
    void setCardLabel(const QString& label) {
        label_ = label;
        updateGeometry();
        adjustSize();
        update();
    }
    QString cardLabel() const { return label_; }

    // The terms follow paintEvent from left to right: padding, icon, gap, title, gap, label,
    // padding. A title of 120 and a label of 50 pixels give 14 + 14 + 6 + 120 + 6 + 50 + 14 = 224.
    // A change to one of the two functions needs the same change in the other.
    QSize sizeHint() const override {
        const QFontMetrics bold(titleFont());
        const QFontMetrics mono(labelFont());
        const int w =
            14 + 14 + 6 + bold.horizontalAdvance(text()) + 6 + mono.horizontalAdvance(label_) + 14;
        return {w, std::max(bold.height(), 14) + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        paintCapsule(this, accent_, 0.6);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        int x = 14;
        const int h = height();
        const QPixmap icon =
            widgets::tintedPixmap(widgets::symbolIcon("arrow.down.to.line.compact"), QSize(14, 14),
                                  Theme::primary(palette()), devicePixelRatioF());
        painter.drawPixmap(x, (h - 14) / 2, icon);
        x += 14 + 6;
        painter.setFont(titleFont());
        painter.setPen(Theme::primary(palette()));
        const QFontMetrics bold(titleFont());
        painter.drawText(QRect(x, 0, bold.horizontalAdvance(text()) + 1, h), Qt::AlignVCenter,
                         text());
        x += bold.horizontalAdvance(text()) + 6;
        painter.setFont(labelFont());
        painter.setPen(Theme::secondary(palette()));
        painter.drawText(QRect(x, 0, width() - x, h), Qt::AlignVCenter, label_);
    }

private:
    static QFont titleFont() { return widgets::roleFont(FontRole::callout, QFont::DemiBold); }
    static QFont labelFont() {
        return widgets::monospacedDigitFont(widgets::roleFont(FontRole::callout));
    }

    QColor accent_;
    QString label_;
};

// Options left unset fall back to the shared environment, the shared preference and the engine's
// own models.
WatchlistCardGrid::WatchlistCardGrid(runall::BacktestRunAllCoordinator& coordinator,
                                     Options options, QWidget* parent)
    : QScrollArea(parent),
      coordinator_(coordinator),
      env_(options.environment ? *options.environment : CardEnvironment::shared()),
      preference_(options.preference ? *options.preference : ActivityPanePreference::shared()),
      modelProvider_(options.models ? std::move(options.models)
                                    : ModelProvider([](const std::string& s, const std::string& g) {
                                          // Only the address is kept: the grid never deletes a
                                          // model, so a provider has to keep what it returns alive
                                          // as long as the grid uses it.
                                          return &EngineCardModel::forCard(s, g);
                                      })),
      isTestMode_(options.isTestMode) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went with the content height would change the viewport width, and with
    // it the layout that decides the content height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // relayout alone sizes the canvas; a resizable widget would be stretched to the viewport
    // instead.
    setWidgetResizable(false);
    // Focus by click or Tab is what lets Page Up and Page Down reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    canvas_ = new CardGridCanvas(this);
    setWidget(canvas_);

    const QColor accent = isTestMode_ ? Theme::purple() : Theme::blue();
    filterBar_ = new CardFilterBar(accent, this);
    jump_ = new JumpToCardButton(accent, this);
    jump_->hide();
    connect(filterBar_->field(), &QLineEdit::textChanged, this, &WatchlistCardGrid::filterChanged);
    connect(jump_, &QAbstractButton::clicked, this, &WatchlistCardGrid::jumpClicked);
    // The filter's strip: the viewport ends above it, so it never covers a card.
    setViewportMargins(0, 0, 0, filterBar_->sizeHint().height() + 2 * kStripPadding);

    animation_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation_->setDuration(int(kFollowDuration.count()));
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    // animationTarget_ has a value only while an animation is under way; moveOneCard then counts
    // from it instead of from the current position.
    connect(animation_, &QPropertyAnimation::finished, this, [this] { animationTarget_.reset(); });

    // Only the user's own scrolling pauses follow mode; setValue and animations do not.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int) { userScrolled(); });
    // Grabbing the handle pauses following at once, before any movement has triggered an action.
    connect(verticalScrollBar(), &QAbstractSlider::sliderPressed, this,
            &WatchlistCardGrid::userScrolled);

    // A card's coloured texts (indicator chips, figures) are fitted to every look a card can
    // take; the first run is the first to ask for most of them. Fitted ahead, off the main
    // thread, and again for a new palette.
    Theme::fitRolesAhead(cardTextSurfaces(palette()));
    widgets::followApplicationPalette(
        this, [this] { Theme::fitRolesAhead(cardTextSurfaces(palette())); });

    singleColumn_ = preference_.showActivity();
    connect(&preference_, &ActivityPanePreference::showActivityChanged, this, [this](bool shown) {
        singleColumn_ = shown;
        relayout();
    });

    // Taken from the coordinator rather than assumed false, so a grid created in the middle of a
    // run reports the right previous state at the next change.
    wasRunning_ = coordinator_.isRunning();
    connect(&coordinator_, &runall::BacktestRunAllCoordinator::isRunningChanged, this,
            &WatchlistCardGrid::runningChanged);
    connect(&coordinator_, &runall::BacktestRunAllCoordinator::currentCardIDChanged, this,
            &WatchlistCardGrid::currentCardChanged);
    connect(&coordinator_, &runall::BacktestRunAllCoordinator::lastCardErrorChanged, this,
            &WatchlistCardGrid::relayout);

    sheetCoalescer_ =
        std::make_unique<widgets::RefreshCoalescer>([this] { sheetRefresh(); }, &env_.clock());
    // Needs the filter field, the overlays and the column mode, so it comes after all of them are
    // set up.
    relayout();
}

// The sheet is parented to the window, not to the grid, so it would outlive the grid unless
// deleted here. Deleting it in the destructor body also lets its destroyed handler run while the
// members it touches still exist. The views belong to the canvas and are deleted later; unbinding
// detaches them from their models first.
WatchlistCardGrid::~WatchlistCardGrid() {
    QObject::disconnect(sheetConnection_);
    delete sheet_.data();
    for (auto* view : views_) view->unbind();
}

// Order counts as a difference: the same symbols in another order move the cards and need a new
// layout.
void WatchlistCardGrid::setSymbols(std::vector<std::string> symbols) {
    if (symbols == symbols_) return;
    symbols_ = std::move(symbols);
    relayout();
}

void WatchlistCardGrid::setGranularities(std::vector<std::string> granularities) {
    if (granularities == granularities_) return;
    granularities_ = std::move(granularities);
    relayout();
}

// ---- Layout and the lazy band --------------------------------------------------------------

int WatchlistCardGrid::bannerHeight(int width) const {
    // Measures bannerShown_, so relayout has to set that text before asking for the height.
    if (bannerShown_.isEmpty()) return 0;
    const QFontMetrics metrics(widgets::roleFont(FontRole::caption));
    // The 24 is the 12 pixel inset paintCanvas applies on each side. Measuring with another width
    // would wrap the text differently and give the wrong height.
    const int textWidth = std::max(1, width - 2 * CardGridLayout::kBannerPadding - 24);
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, bannerShown_);
    return bounds.height() + 24;
}

void WatchlistCardGrid::relayout() {
    // Bound cards keep their views when their card is still laid out.
    std::vector<std::pair<std::string, BotCardView*>> bound;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i]) bound.emplace_back(keyAt(i), slots_[i]);
    const auto oldFit = layout_.fitHeight;

    shown_ =
        filteredSymbols(symbols_, tickerFilterTokens(filterBar_->field()->text().toStdString()));
    // The error is shown only during a run, so a leftover message disappears once the run ends.
    const bool banner = coordinator_.isRunning() && !coordinator_.lastCardError().empty();
    bannerShown_ = banner ? qtext(coordinator_.lastCardError()) : QString();

    CardGridInputs in;
    // Heights are measured here with the same fonts the painting uses. For example, a header font
    // 20 pixels high gives a header of 20 + 2 * 10 = 40.
    in.viewportWidth = viewport()->width();
    in.viewportHeight = viewport()->height();
    in.sectionCount = int(granularities_.size());
    in.symbolCount = int(shown_.size());
    in.singleColumn = singleColumn_;
    in.bannerHeight = bannerHeight(in.viewportWidth);
    in.headerHeight = std::max(QFontMetrics(headerFont()).height(), 16) + 2 * kHeaderPaddingV;
    in.noMatchHeight = QFontMetrics(widgets::roleFont(FontRole::callout)).height();
    in.standardCardHeight = BotCardView::kStandardHeight;

    layoutCardGrid(in, layout_);
    // Each slot starts empty; the loop puts back the views whose cards remain, and updateBand
    // later fills what is missing near the viewport.
    slots_.assign(layout_.cards.size(), nullptr);
    for (auto& [key, view] : bound) {
        const auto index = indexOf(key);
        // The card is no longer laid out, for instance because the filter hides it, so its view is
        // unbound and kept for another card.
        if (!index) {
            view->unbind();
            view->hide();
            pool_.push_back(view);
            continue;
        }
        slots_[*index] = view;
        if (layout_.fitHeight != oldFit) view->setFitHeight(layout_.fitHeight);
        view->setGeometry(layout_.cards[*index]);
    }
    // Resizing the canvas can change the scroll range and move the position, which calls
    // scrollContentsBy and through it updateBand. slots_ and layout_ therefore have to agree
    // before this line.
    canvas_->setFixedSize(std::max(0, in.viewportWidth), std::max(1, layout_.contentHeight));
    canvas_->update();
    updateBand();
    updateOverlays();
    warmPool();
}

std::string WatchlistCardGrid::keyAt(std::size_t index) const {
    // Guards the modulo and the division below against zero shown symbols. With two symbols, index
    // 3 is the second symbol of the second section.
    if (shown_.empty()) return {};
    return cardKey(shown_[index % shown_.size()], granularities_[index / shown_.size()]);
}

// Matches the granularity as a suffix, so a symbol may itself contain an underscore: "BRK_B_5m"
// with granularity "5m" leaves "BRK_B". Keys of symbols the filter hides give no index.
std::optional<std::size_t> WatchlistCardGrid::indexOf(const std::string& key) const {
    for (std::size_t g = 0; g < granularities_.size(); ++g) {
        const auto& granularity = granularities_[g];
        // The length test comes first: it demands at least one character of symbol and keeps the
        // subtractions after it from wrapping below zero.
        if (key.size() <= granularity.size() + 1 ||
            key.compare(key.size() - granularity.size(), granularity.size(), granularity) != 0 ||
            key[key.size() - granularity.size() - 1] != '_')
            continue;
        const std::string_view symbol(key.data(), key.size() - granularity.size() - 1);
        for (std::size_t s = 0; s < shown_.size(); ++s)
            if (shown_[s] == symbol) return g * shown_.size() + s;
    }
    return std::nullopt;
}

// The provider is asked once per key. Even a null answer is stored and returned again, and entries
// stay when the filter or the symbols change.
CardModel* WatchlistCardGrid::modelFor(const std::string& symbol, const std::string& granularity) {
    const std::string key = cardKey(symbol, granularity);
    auto it = models_.find(key);
    if (it == models_.end()) it = models_.emplace(key, modelProvider_(symbol, granularity)).first;
    return it->second;
}

// views_ lists each view, bound or pooled, and the canvas owns them. The details signal is
// connected once here and carries the card's key, so it needs no change when the view is bound to
// another card.
BotCardView* WatchlistCardGrid::makeView() {
    auto* view = new BotCardView(env_, canvas_);
    views_.push_back(view);
    connect(view, &BotCardView::detailsRequested, this,
            [this](const QString& key) { openDetails(key.toStdString()); });
    return view;
}

int WatchlistCardGrid::bandCapacity() const {
    if (layout_.rowPitch <= 0) return 0;
    // Rows that can meet the viewport at once, plus one beyond each edge.
    const int height = std::max(viewport()->height(), 1);
    // A viewport of 800 with a row pitch of 300 gives (800 + 299) / 300 + 1 = 4 rows, since a
    // partly scrolled viewport can touch one row more than fits. With the two margin rows and 3
    // columns the capacity is 18.
    const int rows = (height + layout_.rowPitch - 1) / layout_.rowPitch + 1;
    return (rows + 2) * layout_.columns;
}

BotCardView* WatchlistCardGrid::coldView() const {
    for (BotCardView* view : views_)
        if (!view->isWarm()) return view;
    return nullptr;
}

void WatchlistCardGrid::warmPool() {
    // One view per idle turn: views made up to what the band can hold, so scrolling binds
    // existing views instead of building them, and each warmed up (laid out and painted once
    // off screen), so its first appearance costs a repaint. Views made on demand are warmed
    // the same way.
    if (warming_ || (int(views_.size()) >= bandCapacity() && !coldView())) return;
    // At most one timer is pending; further calls from relayout return early until it has fired.
    warming_ = true;
    QTimer::singleShot(0, this, [this] {
        warming_ = false;
        // Looked up when the turn runs, because scrolling may have made or bound views since the
        // timer was set.
        BotCardView* view = coldView();
        if (!view) {
            if (int(views_.size()) >= bandCapacity()) return;
            view = makeView();
            view->hide();
            pool_.push_back(view);
        }
        // An unbound view has no card to take its size from, so it borrows the first card's; a
        // bound one already has its geometry.
        if (!view->model()) {
            view->setFitHeight(layout_.fitHeight);
            if (!layout_.cards.empty()) view->resize(layout_.cards.front().size());
        }
        view->warmUp();
        // Queues the next turn, and so goes on until no view is cold and the band's capacity is
        // reached.
        warmPool();
    });
}

// The slot must hold a view; updateBand checks that before calling.
void WatchlistCardGrid::releaseCard(std::size_t index) {
    BotCardView* view = slots_[index];
    slots_[index] = nullptr;
    view->unbind();
    view->hide();
    pool_.push_back(view);
}

void WatchlistCardGrid::updateBand() {
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // One row beyond the visible area each way: one viewport in single-column mode.
    const int margin = std::min(layout_.rowPitch, std::max(viewport()->height(), 1));
    // With the viewport at 1000 to 1800 and a margin of 300, the band runs from 700 to 2100.
    const int bandTop = top - margin;
    const int bandBottom = bottom + margin;
    // QRect::bottom is the last row inside the rectangle, so it is compared with >=, while the
    // band's lower end is exclusive.
    auto inBand = [&](const QRect& r) { return r.bottom() >= bandTop && r.top() < bandBottom; };
    // Release first, so the views leaving the band serve the cards entering it.
    for (std::size_t i = 0; i < layout_.cards.size(); ++i)
        if (slots_[i] && !inBand(layout_.cards[i])) releaseCard(i);
    for (std::size_t i = 0; i < layout_.cards.size(); ++i) {
        const QRect& r = layout_.cards[i];
        if (!inBand(r)) continue;
        if (!slots_[i]) {
            BotCardView* view = nullptr;
            if (!pool_.empty()) {
                view = pool_.back();
                pool_.pop_back();
            } else {
                view = makeView();
            }
            const std::size_t n = shown_.size();
            // The view is sized, bound and placed before it is shown, so it does not appear with
            // the card it held before.
            view->setFitHeight(layout_.fitHeight);
            view->bind(modelFor(shown_[i % n], granularities_[i / n]));
            view->setGeometry(r);
            view->show();
            slots_[i] = view;
        }
        // Tests the viewport itself, without the margin: a card in the margin has a bound view but
        // is told that it is not on screen.
        slots_[i]->setOnViewport(r.bottom() >= top && r.top() < bottom);
    }
}

// The base class runs first, so relayout reads the viewport after the scroll area has handled its
// new size.
void WatchlistCardGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void WatchlistCardGrid::scrollContentsBy(int dx, int dy) {
    // Moves the canvas first; the scroll bar already holds the new value that updateBand reads.
    QScrollArea::scrollContentsBy(dx, dy);
    updateBand();
}

int WatchlistCardGrid::boundCardCount() const {
    return int(std::count_if(slots_.begin(), slots_.end(), [](auto* v) { return v != nullptr; }));
}

// Null has two meanings: the key is not laid out, or its card is too far from the viewport to have
// a view.
BotCardView* WatchlistCardGrid::cardView(const std::string& key) const {
    const auto index = indexOf(key);
    return index ? slots_[*index] : nullptr;
}

QRect WatchlistCardGrid::cardRect(const std::string& key) const {
    const auto index = indexOf(key);
    return index ? layout_.cards[*index] : QRect();
}

// ---- Painting ------------------------------------------------------------------------------

QStringList WatchlistCardGrid::headerTexts() const {
    // Header i belongs to granularities_[i], and paintCanvas picks the texts by the same index.
    QStringList texts;
    for (std::size_t i = 0; i < layout_.headers.size(); ++i)
        texts << qtext(timeframeDisplayLabel(granularities_[i]) + " timeframe");
    return texts;
}

QString WatchlistCardGrid::noMatchText() const {
    // The rectangle doubles as the flag: the layout gives it only when the line is to be shown.
    if (layout_.noMatch.isNull()) return {};
    return QStringLiteral("No tickers match \u201c") + filterBar_->field()->text() +
           QStringLiteral("\u201d");
}

QString WatchlistCardGrid::bannerText() const {
    return bannerShown_;
}

// Reads only what relayout stored, so state that alters the picture has to pass through relayout
// before a repaint shows it.
void WatchlistCardGrid::paintCanvas(QPainter& painter, const QRect& exposed) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = canvas_->palette();
    if (!layout_.banner.isNull() && layout_.banner.intersects(exposed)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(layout_.banner), 8, 8);
        painter.fillPath(path, Theme::withOpacity(Theme::red(), 0.08));
        painter.setFont(widgets::roleFont(FontRole::caption));
        // The text colour is fitted to the mixed colour behind it, 8 % red over the window, and
        // not to the plain window colour.
        painter.setPen(Theme::readableTextTint(
            Theme::red(),
            Theme::over(Theme::withOpacity(Theme::red(), 0.08), Theme::windowBackground(palette))));
        painter.drawText(layout_.banner.adjusted(12, 12, -12, -12),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, bannerShown_);
    }
    if (!layout_.noMatch.isNull()) {
        painter.setFont(widgets::roleFont(FontRole::callout));
        painter.setPen(Theme::secondary(palette));
        painter.drawText(layout_.noMatch, Qt::AlignHCenter | Qt::AlignTop, noMatchText());
    }
    const QColor accent = isTestMode_ ? Theme::purple() : Theme::blue();
    const QStringList texts = headerTexts();
    for (std::size_t i = 0; i < layout_.headers.size(); ++i) {
        const QRect& r = layout_.headers[i];
        if (!r.intersects(exposed)) continue;
        painter.fillRect(r, Theme::withOpacity(accent, 0.14));
        painter.fillRect(QRect(r.left(), r.top(), kHeaderBar, r.height()), accent);
        const QFont font = headerFont();
        const int iconSize = QFontMetrics(font).ascent();
        // Rendered at the device's pixel ratio so the icon stays sharp on high density screens.
        const QPixmap icon =
            widgets::tintedPixmap(widgets::symbolIcon("clock.fill"), QSize(iconSize, iconSize),
                                  accent, painter.device()->devicePixelRatioF());
        int x = r.left() + kHeaderPaddingH;
        painter.drawPixmap(x, r.top() + (r.height() - iconSize) / 2, icon);
        x += iconSize + kHeaderIconGap;
        painter.setFont(font);
        painter.setPen(Theme::readableTextTint(
            accent,
            Theme::over(Theme::withOpacity(accent, 0.14), Theme::windowBackground(palette))));
        painter.drawText(QRect(x, r.top(), r.right() - x, r.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, texts[int(i)]);
    }
}

// ---- Overlays ------------------------------------------------------------------------------

QLineEdit* WatchlistCardGrid::filterField() const {
    return filterBar_->field();
}

QWidget* WatchlistCardGrid::filterBar() const {
    return filterBar_;
}

QString WatchlistCardGrid::filterCountText() const {
    // isVisibleTo asks whether the label itself is hidden within the bar, so the answer holds even
    // before the window is shown.
    return filterBar_->count()->isVisibleTo(filterBar_) ? filterBar_->count()->text() : QString();
}

QAbstractButton* WatchlistCardGrid::clearFilterButton() const {
    return filterBar_->clearButton();
}

QAbstractButton* WatchlistCardGrid::jumpButton() const {
    return jump_;
}

bool WatchlistCardGrid::isJumpButtonShown() const {
    return jump_->isVisibleTo(const_cast<WatchlistCardGrid*>(this));
}

QString WatchlistCardGrid::jumpLabelText() const {
    return jump_->cardLabel();
}

// Runs after each change of the follow state, the filter or the run. Placing comes last, because
// the count and the card label change the widths of both controls.
void WatchlistCardGrid::updateOverlays() {
    const std::string& current = coordinator_.currentCardID();
    const bool shown = follow_.showsJumpButton(coordinator_.isRunning(), current);
    if (shown) {
        // Stored only while the button is shown, so a click leads to the card named on the button.
        jumpKey_ = current;
        jump_->setCardLabel(qtext(jumpButtonLabel(current)));
    }
    jump_->setVisible(shown);
    filterBar_->textChanged(filterBar_->field()->text(), shown_.size(), symbols_.size());
    placeOverlays();
}

void WatchlistCardGrid::placeOverlays() {
    const QRect area = viewport()->geometry();
    const QSize bar = filterBar_->sizeHint();
    const QSize jump = jump_->isVisibleTo(this) ? jump_->sizeHint() : QSize();
    // Bar and button are centred as one group; with the button hidden the bar is centred alone, so
    // 240 pixels in a 1000 pixel viewport start 380 from its left edge.
    const int total = bar.width() + (jump.isValid() ? kOverlaySpacing + jump.width() : 0);
    int x = area.left() + (area.width() - total) / 2;
    // QRect::bottom is one less than the real edge, hence the + 1. The bar then has kStripPadding
    // above and below it within the margin reserved in the constructor.
    const int bottom = area.bottom() + 1 + kStripPadding + bar.height();
    filterBar_->setGeometry(x, bottom - bar.height(), bar.width(), bar.height());
    filterBar_->raise();
    if (jump.isValid()) {
        x += bar.width() + kOverlaySpacing;
        const int y = bottom - bar.height() + (bar.height() - jump.height()) / 2;
        jump_->setGeometry(x, y, jump.width(), jump.height());
        jump_->raise();
    }
}

// ---- Follow mode ---------------------------------------------------------------------------

void WatchlistCardGrid::runningChanged() {
    const bool running = coordinator_.isRunning();
    // follow_ is given the old and the new state, so wasRunning_ may be overwritten only after
    // this call.
    follow_.runningChanged(wasRunning_, running);
    wasRunning_ = running;
    relayout();  // the banner shows only while running
}

void WatchlistCardGrid::currentCardChanged() {
    // follow_ decides whether the new card calls for a scroll; the overlays are updated afterwards
    // because its state may have changed.
    carryOut(follow_.currentCardChanged(coordinator_.currentCardID(), coordinator_.isRunning(),
                                        singleColumn_));
    updateOverlays();
}

void WatchlistCardGrid::userScrolled() {
    follow_.userScrolled();
    updateOverlays();
}

void WatchlistCardGrid::filterChanged(const QString& text) {
    // The layout has to reflect the new text first: the code below takes the first shown symbol
    // from it, and scrollTo looks its key up there.
    relayout();
    // The pointers lead into the grid's own vectors and serve this call only; null tells follow_
    // that there is no first card to go to.
    const std::string* granularity = granularities_.empty() ? nullptr : &granularities_.front();
    const std::string* symbol = shown_.empty() ? nullptr : &shown_.front();
    carryOut(follow_.filterChanged(text.toStdString(), granularity, symbol));
    updateOverlays();
}

void WatchlistCardGrid::jumpClicked() {
    // Copied because clearing the field runs filterChanged and updateOverlays, which may overwrite
    // jumpKey_. The clear also brings the card back into the layout if the filter had hidden it,
    // so it comes before the jump.
    const std::string key = jumpKey_;
    filterBar_->field()->clear();
    carryOut(follow_.jump(key, singleColumn_));
    updateOverlays();
}

void WatchlistCardGrid::carryOut(const std::optional<CardScrollCommand>& command) {
    if (!command) return;
    if (!command->animated) {
        scrollTo(*command);
        return;
    }
    // Follow scrolls wait for the next turn, when the layout has caught up.
    platform::postToMain([self = QPointer<WatchlistCardGrid>(this), command = *command] {
        if (self) self->scrollTo(command);
    });
}

// Looks the card up at the moment of scrolling, so a posted command whose card has since been
// filtered out does nothing.
void WatchlistCardGrid::scrollTo(const CardScrollCommand& command) {
    const auto index = indexOf(command.key);
    if (!index) return;
    const QRect& r = layout_.cards[*index];
    // A card from 1000 to 1299 in an 800 pixel viewport is centred at 1149 - 400 = 749. The clamp
    // then keeps the position within the content: with a height of 1400 it becomes 600.
    const int target =
        command.anchor == ScrollAnchor::top ? r.top() : r.center().y() - viewport()->height() / 2;
    const int value =
        std::clamp(target, 0, std::max(0, layout_.contentHeight - viewport()->height()));
    if (command.animated) {
        animateTo(value);
    } else {
        // A running animation would overwrite the new value at its next step. Stopped before its
        // end it does not emit finished, so the target is cleared by hand.
        animation_->stop();
        animationTarget_.reset();
        verticalScrollBar()->setValue(value);
    }
    // For an animated scroll this is sent as the movement starts, not when it arrives.
    Q_EMIT followScrolled(qtext(command.key), command.animated);
}

// Starts from the present position, so a new target in the middle of an animation changes course
// without a jump.
void WatchlistCardGrid::animateTo(int value) {
    animation_->stop();
    animationTarget_ = value;
    animation_->setStartValue(verticalScrollBar()->value());
    animation_->setEndValue(value);
    animation_->start();
}

void WatchlistCardGrid::finishScrollAnimation() {
    if (animation_->state() != QAbstractAnimation::Running) return;
    // Moving the clock to the end applies the end value and finishes the animation normally, which
    // also clears animationTarget_.
    animation_->setCurrentTime(animation_->duration());
}

bool WatchlistCardGrid::isScrollAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

// ---- Single-column gestures ----------------------------------------------------------------

void WatchlistCardGrid::moveOneCard(int direction) {
    if (layout_.cards.empty()) return;
    // Counting from the target lets quick presses add up. With tops at 0, 800 and 1600, a second
    // Page Down at 300 on the way to 800 goes on to 1600; counted from 300 it would aim at 800
    // again.
    const int from = animationTarget_.value_or(verticalScrollBar()->value());
    // The card whose top is nearest the position, then its neighbour.
    std::size_t nearest = 0;
    int best = std::abs(layout_.cards[0].top() - from);
    for (std::size_t i = 1; i < layout_.cards.size(); ++i) {
        const int d = std::abs(layout_.cards[i].top() - from);
        // The strict comparison keeps the earlier card when two tops are equally near.
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    const auto last = std::ptrdiff_t(layout_.cards.size()) - 1;
    // Signed arithmetic lets a step up from the first card reach -1 before the clamp brings it
    // back to 0.
    const auto target = std::clamp(std::ptrdiff_t(nearest) + direction, std::ptrdiff_t(0), last);
    const int value = std::clamp(layout_.cards[std::size_t(target)].top(), 0,
                                 std::max(0, layout_.contentHeight - viewport()->height()));
    animateTo(value);
    // The animation sets the bar's value without triggering an action, so the pause of follow mode
    // has to be reported here.
    userScrolled();
}

// In single-column mode a wheel gesture moves one card, however many events it sends. Each event
// renews lastWheel_, so a long stream counts as one gesture until a pause longer than
// kGestureQuiet.
bool WatchlistCardGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Wheel && singleColumn_) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta =
            wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        const auto now = env_.clock().monotonicNow();
        const bool startsGesture = !lastWheel_ || now - *lastWheel_ > kGestureQuiet;
        lastWheel_ = now;
        if (startsGesture && delta != 0) moveOneCard(delta < 0 ? 1 : -1);
        event->accept();
        // Ending the event here keeps the scroll area from also scrolling by the wheel's own
        // distance.
        return true;
    }
    return QScrollArea::viewportEvent(event);
}

// With several columns the page keys keep the scroll area's normal paging.
void WatchlistCardGrid::keyPressEvent(QKeyEvent* event) {
    if (singleColumn_ && (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
        moveOneCard(event->key() == Qt::Key_PageDown ? 1 : -1);
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

// ---- Detail sheet --------------------------------------------------------------------------

void WatchlistCardGrid::openDetails(const std::string& key) {
    // One sheet at a time: a request for another card brings the open sheet forward and leaves its
    // content alone.
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    // Splits at the last underscore, in line with indexOf, so "BRK_B_5m" gives "BRK_B" and "5m". A
    // key without one is ignored.
    const auto split = key.rfind('_');
    if (split == std::string::npos) return;
    CardModel* model = modelFor(key.substr(0, split), key.substr(split + 1));
    if (!model) return;
    sheetModel_ = model;
    sheet_ = new BotCardDetailView(model->makeDetailReport(), window(), &env_.settings());
    sheet_->setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, which triggers the destroyed handler below and makes room for the
    // next one.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet follows the engine whether or not a card view is bound to it.
    sheetConnection_ =
        connect(model, &CardModel::changed, this, [this] { sheetCoalescer_->request(); });
    // Without this, later changes of the model would go on requesting refreshes for a sheet that
    // no longer exists.
    connect(sheet_, &QObject::destroyed, this, [this] {
        QObject::disconnect(sheetConnection_);
        sheetModel_ = nullptr;
    });
    sheet_->show();
}

void WatchlistCardGrid::sheetRefresh() {
    // A refresh requested earlier can arrive after the sheet has closed, so both pointers are
    // checked.
    if (sheet_ && sheetModel_) sheet_->setReport(sheetModel_->makeDetailReport());
}

void WatchlistCardGrid::flushSheetRefresh() {
    sheetCoalescer_->flush();
}

}  // namespace quillex::app
