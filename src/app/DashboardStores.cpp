/*
 * Gathers the application's shared stores into one DashboardStores, which holds references and
 * owns none of them. Copies of the struct, such as the header's stores_, therefore refer to the
 * same stores.
 */
#include "app/DashboardStores.h"

#include "alerts/InAppBannerStore.h"
#include "alerts/PhoneAlertsStore.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/StartupState.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/SymbolListStore.h"
#include "settings/SettingsSaveStatus.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::app {

DashboardStores DashboardStores::shared() {
    // The values are matched by position, so they must follow the order of the struct's members.
    // Braces evaluate left to right, so this is also the order the stores are asked for.
    return DashboardStores{
        runall::BacktestRunAllCoordinator::shared(),
        session::SymbolListStore::shared(),
        settings::TradingSettingsStore::shared(),
        marketdata::AlpacaCredentialsStore::shared(),
        marketdata::HistoricalCandleCache::shared(),
        alerts::InAppBannerStore::shared(),
        runall::BacktestReplaySpeedStore::shared(),
        alerts::PhoneAlertsStore::shared(),
        StartupState::shared(),
        QuillexDisclaimerStore::shared(),
        session::CapitalTimelineStore::shared(),
        settings::SettingsSaveStatus::shared(),
    };
}

}  // namespace quillex::app
