#pragma once
// The band at the top of the dashboard: the title with the fast-replay toggle and the
// one-line summary, a rule, and the toolbar column: the toolbar row, then (while an Alpaca key
// is stored) the Run All summary line with the Alpaca button. The button says whether the
// service answers: green "Alpaca Connected" until a request finds it unreachable, failing, or
// refusing the key, and so until a request succeeds again.
//
// The toolbar row holds the seven header buttons in three forms, each built once: full
// titles, compact titles ("Legal", "Log", the pane toggle's short title), and symbol images
// only. The first form that fits beside the Run All (or Cancel) button is shown; the choice
// is made again on resize and when a title or the trailing button changes, never on a plain
// store publish.
//
// The header follows nothing by itself: the dashboard calls refresh with the parts that
// changed, at most once per event-loop turn. The sheet actions are signals the dashboard
// answers; Run All, Cancel and Reveal Log act here.
#include <QStringList>
#include <QWidget>
#include <array>

#include "app/DashboardCardArea.h"
#include "app/DashboardStores.h"

class QAbstractButton;
class QShortcut;

namespace quillex::widgets {
class BacktestFastReplayToggle;
class TintedButton;
}  // namespace quillex::widgets

namespace quillex::app {

class RunAllSummaryLine;

// What changed since the last refresh (bits).
enum DashboardPart : unsigned {
    kSubtitlePart = 1u << 0,     // watchlist, timeframes, window, fast replay, cache
    kRunStatePart = 1u << 1,     // isRunning, runningCardCount
    kCredentialsPart = 1u << 2,  // hasCredentials
    kPhonePart = 1u << 3,        // isLinked, isEnabled
    kStartupPart = 1u << 4,      // seeding
    kContentPart = 1u << 5,      // the symbols or the enabled timeframes
    kBannerPart = 1u << 6,       // the in-app banner
    kServicePart = 1u << 7,      // what the requests learnt of the market-data service
    kAllParts = 0xFFu,
};

enum class ToolbarButton {
    watchlist,
    phone,
    settings,
    disclosure,
    activityPane,
    capital,
    revealLog
};

// The toolbar row: the chosen form of the button group at the leading edge, the Run All or
// Cancel button at the trailing edge, at least 12 px apart.
class DashboardToolbarRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 10;
    static constexpr int kMinimumGap = 12;

    DashboardToolbarRow(std::array<QWidget*, 3> forms, widgets::TintedButton* runAll,
                        widgets::TintedButton* cancel, QWidget* parent = nullptr);

    ToolbarForm shownForm() const { return shown_; }
    // The width the form needs beside the trailing button now shown.
    int requiredWidth(ToolbarForm form) const;
    // Chooses and places the form again (a title or the trailing button changed).
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* trailing() const;
    void place();

    std::array<QWidget*, 3> forms_;
    widgets::TintedButton* runAll_;
    widgets::TintedButton* cancel_;
    ToolbarForm shown_ = ToolbarForm::full;
};

class DashboardHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 10;
    static constexpr int kSpacing = 16;
    static constexpr int kRuleHeight = 56;
    static constexpr int kButtonSpacing = 8;
    static constexpr int kColumnSpacing = 8;
    static constexpr int kSubtitleMaxWidth = 200;
    static constexpr qreal kFillOpacity = 0.08;

    DashboardHeader(const DashboardStores& stores, const DashboardServices& services,
                    QWidget* parent = nullptr);

    // Brings the given parts up to date with the stores.
    void refresh(unsigned parts);

    // Whether Run All or any card backtest runs (the editors are locked meanwhile).
    bool editorsLocked() const;
    bool showsCancel() const { return showsCancel_; }

    // The parts, for tests.
    QString subtitle() const;
    // The subtitle's lines as painted.
    QStringList subtitleLines() const;
    QWidget& subtitleLabel() const { return *subtitle_; }
    widgets::BacktestFastReplayToggle& fastToggle() const { return *fastToggle_; }
    DashboardToolbarRow& toolbarRow() const { return *row_; }
    QAbstractButton* button(ToolbarForm form, ToolbarButton which) const;
    widgets::TintedButton& runAllButton() const { return *runAll_; }
    widgets::TintedButton& cancelButton() const { return *cancel_; }
    widgets::TintedButton& alpacaButton() const { return *alpaca_; }
    RunAllSummaryLine& summaryLine() const { return *summary_; }

Q_SIGNALS:
    void watchlistRequested();
    void phoneRequested();
    void settingsRequested();
    void disclosureRequested();
    void timelineRequested();
    void credentialsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeTitleBlock();
    QWidget* makeForm(ToolbarForm form);
    widgets::TintedButton* addButton(QWidget* form, ToolbarForm which, ToolbarButton role,
                                     const QString& title, const QString& symbol,
                                     const QColor& tint, const QString& help);
    void runAllFromShortcut();
    void startRunAll();
    void refreshSubtitle();
    void refreshRunState();
    void refreshCredentials();
    void refreshServiceHealth();
    void refreshPhone();

    DashboardStores stores_;
    DashboardServices services_;
    QWidget* subtitle_ = nullptr;
    widgets::BacktestFastReplayToggle* fastToggle_ = nullptr;
    std::array<std::array<QAbstractButton*, 7>, 3> buttons_{};
    DashboardToolbarRow* row_ = nullptr;
    widgets::TintedButton* runAll_ = nullptr;
    widgets::TintedButton* cancel_ = nullptr;
    widgets::TintedButton* alpaca_ = nullptr;
    RunAllSummaryLine* summary_ = nullptr;
    bool showsCancel_ = false;
    bool showsCancelling_ = false;
    int runAllHelp_ = -1;  // which help text Run All shows
    int phoneLook_ = -1;   // which symbol and help the phone buttons show
};

}  // namespace quillex::app
