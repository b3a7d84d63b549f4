/*
 * Shows the cards beside a pane that exists only while the preference asks for it, and keeps the
 * divider within limits taken from the current width. A preference change reaches follow(), which
 * builds or deletes the pane; resize and show events reach applyLimits(), which renews the limits
 * and, for a fresh pane, also places the divider. The handle reports the end of a drag, and that
 * width goes back to the preference. The button and the split meet only through the preference and
 * its signal.
 */
#include "app/cards/CardsActivitySplitView.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

#include "app/cards/ActivityPanePreference.h"
#include "app/cards/TradingActivityPaneFactory.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/LiveSessionStore.h"
#include "session/SessionActivityStore.h"
#include "widgets/Theme.h"

namespace quillex::app {

// A total of 1500 gives the cards 500 ideally and 750 at most, leaving the pane 1000. At 700 both
// shares (233 and 350) are raised to 390, so minimum and maximum coincide and the cards' width is
// fixed.
SplitWidths splitWidths(int totalWidth) {
    SplitWidths w;
    w.cardsMinimum = CardsActivitySplitView::kCardsMinimumWidth;
    w.cardsIdeal = std::max(totalWidth / 3, CardsActivitySplitView::kCardsMinimumWidth);
    w.cardsMaximum = std::max(totalWidth / 2, CardsActivitySplitView::kCardsMinimumWidth);
    w.paneMinimum = CardsActivitySplitView::kPaneMinimumWidth;
    w.paneIdeal = totalWidth - w.cardsIdeal;
    return w;
}

namespace {

// Tells the split when a drag of the divider ends, so the width is written once per drag.
class KeepingSplitterHandle final : public QSplitterHandle {
public:
    KeepingSplitterHandle(Qt::Orientation orientation, CardsActivitySplitView* parent)
        : QSplitterHandle(orientation, parent), split_(parent) {}

protected:
    // The base class goes first: with non-opaque resizing it moves the divider only on release,
    // and sizes() must already hold the final widths.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QSplitterHandle::mouseReleaseEvent(event);
        split_->keepCardsWidth();
    }

private:
    CardsActivitySplitView* split_;
};

QWidget* applicationPane(bool liveSessionActive, bool testModeActive, QWidget* parent) {
    return makeTradingActivityPane(
        session::SessionActivityStore::shared(), session::LiveSessionStore::shared(),
        session::DeployedCapitalStore::shared(), 0, liveSessionActive, testModeActive, true,
        runall::BacktestRunAllCoordinator::shared(), session::CapitalTimelineStore::shared(),
        parent);
}

}  // namespace

CardsActivitySplitView::CardsActivitySplitView(bool liveSessionActive, bool testModeActive,
                                               QWidget* cards, QWidget* parent,
                                               ActivityPanePreference* preference,
                                               PaneFactory paneFactory)
    : QSplitter(Qt::Horizontal, parent),
      liveSessionActive_(liveSessionActive),
      testModeActive_(testModeActive),
      cards_(cards),
      preference_(preference ? *preference : ActivityPanePreference::shared()),
      paneFactory_(paneFactory ? std::move(paneFactory) : PaneFactory(&applicationPane)) {
    setChildrenCollapsible(false);
    addWidget(cards_);
    connect(&preference_, &ActivityPanePreference::showActivityChanged, this,
            &CardsActivitySplitView::follow);
    // The connection brings later changes only, so the present state is applied once by hand.
    follow(preference_.showActivity());
}

void CardsActivitySplitView::follow(bool shown) {
    // A repeated signal for the state already shown must not rebuild the pane, which would lose
    // its view state.
    if (shown == !pane_.isNull()) return;
    if (!shown) {
        // The cards alone, without the split's limits (lifted first: the splitter takes its
        // own maximum from its children's when one leaves).
        cards_->setMinimumWidth(0);
        cards_->setMaximumWidth(QWIDGETSIZE_MAX);
        // Deletion takes the pane out of the splitter and clears the QPointer, which is what the
        // test at the top relies on next time.
        delete pane_.data();
        return;
    }
    // Built without a parent; addWidget() reparents it, and the splitter owns it from then on.
    pane_ = paneFactory_(liveSessionActive_, testModeActive_, nullptr);
    pane_->setMinimumWidth(kPaneMinimumWidth);
    addWidget(pane_);
    setCollapsible(0, false);
    setCollapsible(1, false);
    // Extra width goes to the pane when the window grows, while the cards keep theirs within the
    // limits.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // Set before applyLimits(); if the split is still hidden the flag stays set until a show or
    // resize event can use it.
    sizesPending_ = true;
    applyLimits();
}

void CardsActivitySplitView::applyLimits() {
    if (!pane_) return;
    const SplitWidths w = splitWidths(width());
    cards_->setMinimumWidth(w.cardsMinimum);
    cards_->setMaximumWidth(w.cardsMaximum);
    // The ideal widths once per pane, when the split has its real width: set now and once
    // more on the next turn, after the layouts around the split have settled.
    if (sizesPending_ && isVisible() && width() > 0) {
        // The divider comes out of the pane's share.
        const int cards = std::clamp(preference_.cardsWidth().value_or(w.cardsIdeal),
                                     w.cardsMinimum, w.cardsMaximum);
        // A kept width of 900 in a split of 1500 is clamped to 750; with a handle of 4 the pane
        // then gets 746.
        setSizes({cards, std::max(0, width() - cards - handleWidth())});
        // One timer per pane is enough, however many resizes arrive before it fires; the split as
        // context object cancels it if the split dies first.
        if (!sizesQueued_) {
            sizesQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                // Both flags are still set here, so this call places the divider again without
                // queuing another timer. Clearing sizesPending_ first would leave it renewing only
                // the limits.
                applyLimits();
                sizesPending_ = false;
                sizesQueued_ = false;
            });
        }
    }
}

void CardsActivitySplitView::keepCardsWidth() {
    // The cards were added first, so the front size is theirs. Without a pane it would be the
    // whole width, which is not a choice of the user's.
    if (pane_ && !sizes().isEmpty()) preference_.setCardsWidth(sizes().front());
}

QSplitterHandle* CardsActivitySplitView::createHandle() {
    return new KeepingSplitterHandle(orientation(), this);
}

void CardsActivitySplitView::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    applyLimits();
}

void CardsActivitySplitView::showEvent(QShowEvent* event) {
    // The first event at which isVisible() holds, so a pane built while the split was hidden gets
    // its widths here.
    QSplitter::showEvent(event);
    applyLimits();
}

ActivityPaneToggleButton::ActivityPaneToggleButton(bool shortLabel, QWidget* parent,
                                                   ActivityPanePreference* preference)
    : widgets::TintedButton(QString(), widgets::Theme::pink(), parent),
      short_(shortLabel),
      preference_(preference ? *preference : ActivityPanePreference::shared()) {
    // A click changes only the preference; text and symbol follow from its signal, so the button
    // also stays right when something else flips it.
    connect(this, &QPushButton::clicked, this, [this] { preference_.toggle(); });
    connect(&preference_, &ActivityPanePreference::showActivityChanged, this,
            &ActivityPaneToggleButton::follow);
    follow(preference_.showActivity());
}

void ActivityPaneToggleButton::follow(bool shown) {
    setText(shown && !short_ ? QStringLiteral("Hide Activity") : QStringLiteral("Activity"));
    symbol_ = shown ? QStringLiteral("sidebar.right") : QStringLiteral("list.bullet.rectangle");
    setSymbol(symbol_);
    setToolTip(shown ? QStringLiteral("Hide the Trading Activity pane")
                     : QStringLiteral("Show Trading Activity on the right"));
    updateGeometry();
}

}  // namespace quillex::app
