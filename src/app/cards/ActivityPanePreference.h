#pragma once
// Whether the dashboard shows the Trading Activity pane: one Boolean in this computer's user
// defaults (never synced), true when absent. The header's toggle writes it; the split view
// and the card grid (single-column while the pane is shown) follow its change signal.
#include <QObject>

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::app {

class ActivityPanePreference final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kKey = "dashboard_showActivityPane";

    explicit ActivityPanePreference(platform::DefaultsStore& defaults, QObject* parent = nullptr);

    // The application's, over the standard defaults store (main thread).
    static ActivityPanePreference& shared();

    bool showActivity() const { return shown_; }
    void setShowActivity(bool shown);
    void toggle() { setShowActivity(!shown_); }

Q_SIGNALS:
    void showActivityChanged(bool shown);

private:
    platform::DefaultsStore& defaults_;
    bool shown_ = true;
};

}  // namespace quillex::app
