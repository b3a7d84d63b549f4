#include "app/DashboardCardArea.h"

#include <QVBoxLayout>

#include "app/cards/BotCardDetailView.h"
#include "app/cards/CardsActivitySplitView.h"
#include "app/cards/WatchlistCardGrid.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Buttons.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {

QWidget* makeDashboardCardArea(const DashboardStores& stores, QWidget* parent) {
    auto* grid = new WatchlistCardGrid(stores.coordinator);
    // The captures bind to the stores themselves, not to the stores parameter, so the lambda stays
    // usable after this function returns.
    auto follow = [grid, &watchlist = stores.watchlist, &settings = stores.settings] {
        grid->setGranularities(settings.orderedEnabledGranularities());
        grid->setSymbols(watchlist.symbols());
    };
    // The grid is the context object of both connections, so they end when it is destroyed.
    QObject::connect(&stores.watchlist, &session::SymbolListStore::symbolsChanged, grid, follow);
    QObject::connect(&stores.settings, &settings::TradingSettingsStore::enabledGranularitiesChanged,
                     grid, follow);
    follow();
    return new CardsActivitySplitView(false, true, grid, parent);
}

QAbstractButton* makeActivityPaneToggle(ToolbarForm form, QWidget* parent) {
    auto* button = new ActivityPaneToggleButton(form != ToolbarForm::full, parent);
    button->setIconOnly(form == ToolbarForm::symbolsOnly);
    return button;
}

DashboardCardPlaceholder::DashboardCardPlaceholder(const DashboardStores& stores, QWidget* parent)
    : QWidget(parent), stores_(stores) {
    setObjectName(QStringLiteral("cardAreaPlaceholder"));
    auto* layout = new QVBoxLayout(this);
    label_ = new widgets::StyledLabel(QString(), widgets::FontRole::title3,
                                      widgets::TextStyle::secondary);
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_, 1, Qt::AlignCenter);
    connect(&stores_.watchlist, &session::SymbolListStore::symbolsChanged, this,
            &DashboardCardPlaceholder::refresh);
    connect(&stores_.settings, &settings::TradingSettingsStore::enabledGranularitiesChanged, this,
            &DashboardCardPlaceholder::refresh);
    refresh();
}

void DashboardCardPlaceholder::refresh() {
    // The product of both lists: 3 symbols with 4 timeframes give 12, and an empty list on either
    // side gives 0.
    const auto count = static_cast<int>(stores_.watchlist.symbols().size() *
                                        stores_.settings.orderedEnabledGranularities().size());
    // cardCount_ starts at -1, which no product equals, so the first refresh writes the label even
    // for 0 cards.
    if (count == cardCount_) return;
    cardCount_ = count;
    label_->setText(count == 1 ? QStringLiteral("1 card") : QStringLiteral("%1 cards").arg(count));
}

}  // namespace quillex::app
