#pragma once
// Whether the dashboard shows the Trading Activity pane: one Boolean in this computer's user
// defaults (never synced), true when absent. The header's toggle writes it; the split view
// and the card grid (single-column while the pane is shown) follow its change signal.
// Beside it, the cards' width in the split as the user last dragged it (none: the ideal).
#include <QObject>
#include <optional>

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::app {

class ActivityPanePreference final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kKey = "dashboard_showActivityPane";
    static constexpr const char* kCardsWidthKey = "dashboard_cardsWidth";

    explicit ActivityPanePreference(platform::DefaultsStore& defaults, QObject* parent = nullptr);

    // The application's, over the standard defaults store (main thread).
    static ActivityPanePreference& shared();

    bool showActivity() const { return shown_; }
    void setShowActivity(bool shown);
    void toggle() { setShowActivity(!shown_); }

    std::optional<int> cardsWidth() const;
    void setCardsWidth(int width);

Q_SIGNALS:
    void showActivityChanged(bool shown);

private:
    platform::DefaultsStore& defaults_;
    bool shown_ = true;
};

}  // namespace quillex::app
