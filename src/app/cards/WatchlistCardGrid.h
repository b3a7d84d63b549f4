#pragma once
// The scrolling card area: one card per (timeframe, watchlist symbol), grouped by timeframe
// with headers (multi-column), or one full-height card per row without headers
// (single-column, while the activity pane is shown). Below the cards, in a strip of their
// own that the cards never scroll under, sit the ticker filter and, while follow mode is
// paused during Run All, the "Jump to active card" button.
//
// Lazy cards: the layout is computed (cardGridLayout); only cards within one row of the
// visible area (one viewport in single-column mode) hold a BotCardView, bound from a small
// pool and unbound when they leave. A card's model is made at its first bind.
//
// Follow mode: while Run All runs, every new current card is scrolled into view (animated,
// on the next turn) until the user scrolls by hand: the vertical bar's actions and slider
// presses (wheel, keys, drags), never programmatic scrolls. In single-column mode a wheel
// gesture (ended by 150 ms without wheel events) or a Page key moves exactly one card.
//
// The grid owns the detail sheet, not the card: follow mode may scroll a card out of the
// band (recycling its view) while its sheet is open; the sheet follows the card's model.
#include <QPointer>
#include <QScrollArea>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/cards/CardGridFollow.h"
#include "app/cards/CardGridLayout.h"

class QAbstractButton;
class QLineEdit;
class QPropertyAnimation;

namespace quillex::runall {
class BacktestRunAllCoordinator;
}

namespace quillex::widgets {
class RefreshCoalescer;
}

namespace quillex::app {

class ActivityPanePreference;
class BotCardDetailView;
class BotCardView;
class CardEnvironment;
class CardModel;
class CardGridCanvas;
class CardFilterBar;
class JumpToCardButton;

using CardModelProvider =
    std::function<CardModel*(const std::string& symbol, const std::string& granularity)>;

struct WatchlistCardGridOptions {
    CardEnvironment* environment = nullptr;        // null: CardEnvironment::shared()
    ActivityPanePreference* preference = nullptr;  // null: the shared preference
    CardModelProvider models;                      // empty: EngineCardModel::forCard
    bool isTestMode = true;
};

class WatchlistCardGrid final : public QScrollArea {
    Q_OBJECT

public:
    using ModelProvider = CardModelProvider;

    using Options = WatchlistCardGridOptions;

    static constexpr int kStripPadding = 7;  // above and below the filter in its strip
    static constexpr int kOverlaySpacing = 8;
    static constexpr auto kFollowDuration = std::chrono::milliseconds(300);
    static constexpr auto kGestureQuiet = std::chrono::milliseconds(150);

    explicit WatchlistCardGrid(runall::BacktestRunAllCoordinator& coordinator, Options options = {},
                               QWidget* parent = nullptr);
    ~WatchlistCardGrid() override;

    // The dashboard's inputs: watchlist symbols in order, enabled timeframes coarsest first.
    void setSymbols(std::vector<std::string> symbols);
    void setGranularities(std::vector<std::string> granularities);
    const std::vector<std::string>& symbols() const { return symbols_; }
    const std::vector<std::string>& granularities() const { return granularities_; }
    const std::vector<std::string>& shownSymbols() const { return shown_; }

    bool isSingleColumn() const { return singleColumn_; }
    const CardGridLayout& gridLayout() const { return layout_; }
    const CardFollowState& followState() const { return follow_; }

    // What is drawn (tests).
    QStringList headerTexts() const;
    QString noMatchText() const;  // empty while cards are shown
    QString bannerText() const;   // empty without the error banner
    QLineEdit* filterField() const;
    QString filterCountText() const;  // empty while hidden
    QAbstractButton* clearFilterButton() const;
    QAbstractButton* jumpButton() const;
    bool isJumpButtonShown() const;
    QString jumpLabelText() const;
    QWidget* filterBar() const;

    // Lazy cards: views made (bound or pooled); the pool fills on idle turns up to the band's
    // capacity, (rows that can meet the viewport + 2) × columns, each view warmed up off screen.
    int realisedCardCount() const { return int(views_.size()); }
    int boundCardCount() const;
    BotCardView* cardView(const std::string& key) const;  // null unless bound
    std::size_t modelCount() const { return models_.size(); }
    // Content rectangle of the card, null when not shown.
    QRect cardRect(const std::string& key) const;

    // The detail sheet of the card (opens it, or raises the open one).
    void openDetails(const std::string& key);
    BotCardDetailView* detailSheet() const { return sheet_.data(); }
    // Runs a waiting sheet refresh now (tests).
    void flushSheetRefresh();

    // Ends a running follow animation at its target (tests, benchmarks).
    void finishScrollAnimation();
    bool isScrollAnimating() const;

Q_SIGNALS:
    // A follow, filter or jump scroll was carried out.
    void followScrolled(const QString& key, bool animated);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class CardGridCanvas;

    void relayout();
    void updateBand();
    void releaseCard(std::size_t index);
    BotCardView* makeView();
    int bandCapacity() const;
    void warmPool();
    BotCardView* coldView() const;  // a view not yet warmed up
    CardModel* modelFor(const std::string& symbol, const std::string& granularity);
    std::optional<std::size_t> indexOf(const std::string& key) const;
    std::string keyAt(std::size_t index) const;
    int bannerHeight(int width) const;
    void paintCanvas(QPainter& painter, const QRect& exposed) const;

    void carryOut(const std::optional<CardScrollCommand>& command);
    void scrollTo(const CardScrollCommand& command);
    void animateTo(int value);
    void userScrolled();
    void moveOneCard(int direction);
    void filterChanged(const QString& text);
    void jumpClicked();
    void runningChanged();
    void currentCardChanged();
    void updateOverlays();
    void placeOverlays();
    void sheetRefresh();

    runall::BacktestRunAllCoordinator& coordinator_;
    CardEnvironment& env_;
    ActivityPanePreference& preference_;
    ModelProvider modelProvider_;
    bool isTestMode_;

    std::vector<std::string> symbols_;
    std::vector<std::string> granularities_;
    std::vector<std::string> shown_;
    bool singleColumn_ = true;
    bool wasRunning_ = false;
    CardGridLayout layout_;
    QString bannerShown_;

    CardGridCanvas* canvas_;
    CardFilterBar* filterBar_;
    JumpToCardButton* jump_;
    std::string jumpKey_;

    std::vector<BotCardView*> slots_;  // per card index, null when not bound
    std::vector<BotCardView*> pool_;   // unbound, hidden
    std::vector<BotCardView*> views_;
    bool warming_ = false;  // every view made (children of the canvas)
    std::unordered_map<std::string, CardModel*> models_;

    CardFollowState follow_;
    QPropertyAnimation* animation_;
    std::optional<int> animationTarget_;
    std::optional<std::chrono::steady_clock::time_point> lastWheel_;

    QPointer<BotCardDetailView> sheet_;
    QPointer<CardModel> sheetModel_;
    QMetaObject::Connection sheetConnection_;
    std::unique_ptr<widgets::RefreshCoalescer> sheetCoalescer_;
};

}  // namespace quillex::app
