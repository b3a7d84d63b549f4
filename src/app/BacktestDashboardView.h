#pragma once
// The window's content once the risk disclosure is accepted: the header with the toolbar, the
// starter-history row while it is being prepared, the settings-save notice while settings
// cannot be written, the card area (or the empty state when
// there is nothing to run), and the research-only notice bar; over it all the in-app banner.
//
// It follows the stores' notify signals and brings the parts that changed up to date at most
// once per event-loop turn. It owns the six sheets: each is a window-modal dialog held by one
// QPointer (the sheet is open exactly while it holds one), made by its own factory and deleted
// when it closes; asking for an open sheet raises it. The landed sheets follow the editor lock
// (Run All or a card backtest running) themselves, as does the fast-replay toggle.
#include <QPointer>
#include <QWidget>

#include "app/DashboardStores.h"

class QDialog;
class QGraphicsOpacityEffect;
class QProgressBar;
class QPropertyAnimation;
class QStackedWidget;

namespace quillex::widgets {
class LinkButton;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::app {

class DashboardHeader;
class LegalNoticeBar;
class SettingsSaveNotice;

class BacktestDashboardView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 1100;
    static constexpr int kMinimumHeight = 720;
    static constexpr int kBannerFadeMilliseconds = 250;

    enum class Sheet { watchlist, phone, settings, credentials, timeline, disclaimer };

    explicit BacktestDashboardView(DashboardStores stores = DashboardStores::shared(),
                                   DashboardServices services = {}, QWidget* parent = nullptr);
    ~BacktestDashboardView() override;

    // The sheet actions: open the sheet, or raise it when it is open.
    void openSheet(Sheet sheet);
    // The open sheet, nullptr when it is closed.
    QDialog* sheet(Sheet sheet) const;

    // Whether the content shows the card area (else the empty state).
    bool showsCards() const;
    bool showsStarterNotice() const;
    bool showsSeedingRow() const;
    // The starter tickers the notice names (computed once).
    const QStringList& starterTickerList() const { return starterTickers_; }
    // Refreshes that ran (tests: at most one per turn).
    int refreshCount() const { return refreshCount_; }
    // Runs a pending refresh now.
    void flushRefresh();

    // The parts, for tests.
    DashboardHeader& header() const { return *header_; }
    QWidget& emptyState() const { return *emptyState_; }
    QWidget& cardArea() const { return *cardArea_; }
    QWidget& starterNotice() const { return *starterNotice_; }
    QWidget& starterDivider() const { return *starterDivider_; }
    widgets::StyledLabel& starterNoticeLabel() const { return *starterText_; }
    widgets::LinkButton& connectAlpacaButton() const { return *connectAlpaca_; }
    QWidget& seedingRow() const { return *seedingRow_; }
    SettingsSaveNotice& settingsSaveNotice() const { return *settingsSaveNotice_; }
    QProgressBar& seedingProgress() const { return *seedingProgress_; }
    widgets::StyledLabel& seedingLabel() const { return *seedingLabel_; }
    LegalNoticeBar& noticeBar() const { return *noticeBar_; }
    QWidget& banner() const { return *banner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using SheetFactory = QDialog* (BacktestDashboardView::*)();

    QWidget* makeStarterNotice();
    QWidget* makeEmptyState();
    QWidget* makeSeedingRow();
    QWidget* makeBanner();
    void followStores();
    void requestRefresh(unsigned parts);
    void refresh();
    void refreshContent();
    void refreshSeeding();
    void refreshBanner();
    void placeBanner();

    // One factory per sheet; each returns the dialog shown window-modal and deleted on close.
    QDialog* makeWatchlistSheet();
    QDialog* makePhoneSheet();
    QDialog* makeSettingsSheet();
    QDialog* makeCredentialsSheet();
    QDialog* makeTimelineSheet();
    QDialog* makeDisclaimerSheet();

    DashboardStores stores_;
    DashboardServices services_;
    QStringList starterTickers_;

    QPointer<QDialog> showWatchlist_;
    QPointer<QDialog> showPhone_;
    QPointer<QDialog> showSettings_;
    QPointer<QDialog> showCredentials_;
    QPointer<QDialog> showTimeline_;
    QPointer<QDialog> showDisclaimer_;

    DashboardHeader* header_ = nullptr;
    QWidget* seedingRow_ = nullptr;
    QProgressBar* seedingProgress_ = nullptr;
    widgets::StyledLabel* seedingLabel_ = nullptr;
    SettingsSaveNotice* settingsSaveNotice_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* cardPage_ = nullptr;
    QWidget* starterNotice_ = nullptr;
    QWidget* starterDivider_ = nullptr;
    widgets::StyledLabel* starterText_ = nullptr;
    widgets::LinkButton* connectAlpaca_ = nullptr;
    QWidget* cardArea_ = nullptr;
    LegalNoticeBar* noticeBar_ = nullptr;
    QWidget* banner_ = nullptr;
    widgets::StyledLabel* bannerTitle_ = nullptr;
    widgets::StyledLabel* bannerBody_ = nullptr;
    QGraphicsOpacityEffect* bannerOpacity_ = nullptr;
    QPropertyAnimation* bannerFade_ = nullptr;
    bool bannerShown_ = false;

    unsigned dirty_ = 0;
    bool refreshQueued_ = false;
    int refreshCount_ = 0;
};

}  // namespace quillex::app
