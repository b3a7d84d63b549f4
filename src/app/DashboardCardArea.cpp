#include "app/DashboardCardArea.h"

#include <QVBoxLayout>

#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Buttons.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {

QWidget* makeDashboardCardArea(const DashboardStores& stores, QWidget* parent) {
    return new DashboardCardPlaceholder(stores, parent);
}

QAbstractButton* makeActivityPaneToggle(ToolbarForm form, QWidget* parent) {
    const bool shortTitle = form != ToolbarForm::full;
    auto* button = new widgets::TintedButton(
        shortTitle ? QStringLiteral("Activity") : QStringLiteral("Hide Activity"),
        widgets::Theme::pink(), parent);
    button->setSymbol(QStringLiteral("sidebar.right"));
    button->setIconOnly(form == ToolbarForm::symbolsOnly);
    button->setToolTip(QStringLiteral("Hide the Trading Activity pane"));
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
    const auto count = static_cast<int>(stores_.watchlist.symbols().size() *
                                        stores_.settings.orderedEnabledGranularities().size());
    if (count == cardCount_) return;
    cardCount_ = count;
    label_->setText(count == 1 ? QStringLiteral("1 card") : QStringLiteral("%1 cards").arg(count));
}

}  // namespace quillex::app
