#pragma once
// What the dashboard reads and drives. DashboardStores holds the stores it follows, by
// reference: the application passes the shared instances, tests their own; the dashboard
// never creates one. DashboardServices holds the seams that are not stores (the desktop, the
// start of a run, the watchlist editor's services, the shipped candle folder, the summary
// line's and the capital sheet's sources); empty members mean the application's own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/RunAllSummaryLine.h"
#include "charts/CapitalTimelineView.h"

class QWidget;

namespace quillex::platform {
class DesktopOpener;
}
namespace quillex::settings {
class SettingsSaveStatus;
class TradingSettingsStore;
}  // namespace quillex::settings
namespace quillex::session {
class CapitalTimelineStore;
class SymbolListStore;
}  // namespace quillex::session
namespace quillex::marketdata {
class AlpacaCredentialsStore;
class HistoricalCandleCache;
}  // namespace quillex::marketdata
namespace quillex::alerts {
class InAppBannerStore;
class PhoneAlertsStore;
}  // namespace quillex::alerts
namespace quillex::runall {
class BacktestReplaySpeedStore;
class BacktestRunAllCoordinator;
}  // namespace quillex::runall
namespace quillex::editors {
class WatchlistEditorServices;
}

namespace quillex::app {

class QuillexDisclaimerStore;
class StartupState;

struct DashboardStores {
    runall::BacktestRunAllCoordinator& coordinator;
    session::SymbolListStore& watchlist;
    settings::TradingSettingsStore& settings;
    marketdata::AlpacaCredentialsStore& credentials;
    marketdata::HistoricalCandleCache& candleCache;
    alerts::InAppBannerStore& runBanner;
    runall::BacktestReplaySpeedStore& replaySpeed;
    alerts::PhoneAlertsStore& phoneAlerts;
    StartupState& startup;
    QuillexDisclaimerStore& disclaimer;
    session::CapitalTimelineStore& capitalTimeline;
    settings::SettingsSaveStatus& settingsSave;

    // The application's shared instances (created on first use).
    static DashboardStores shared();
};

struct DashboardServices {
    using StartRunAll =
        std::function<void(const std::vector<std::string>& symbols, std::int64_t months)>;

    platform::DesktopOpener* desktop = nullptr;  // the system's
    StartRunAll startRunAll;                     // the coordinator's start
    // The watchlist editor's split watch, cache and names; the shared ones when null.
    editors::WatchlistEditorServices* watchlistServices = nullptr;
    // Where the starter history ships; marketdata::shippedCandlesFolder when empty.
    std::function<std::optional<std::filesystem::path>()> shippedFolder;
    RunAllSummaryLineOptions summaryLine;
    charts::CapitalTimelineSources timelineSources;
    // Makes the card area; empty: the split view around the card grid (makeDashboardCardArea).
    std::function<QWidget*(const DashboardStores& stores)> cardArea;
};

}  // namespace quillex::app
