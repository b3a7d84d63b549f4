#pragma once
// Where the main window was: its normal (unmaximized) rectangle, whether it was maximized and
// the frame the window system drew around it, kept in this computer's user defaults (never
// synced) and put back at the next launch with the frame, title bar included, on a screen that
// exists now.
//
// WindowPlacementKeeper watches the window: a move, resize or maximize is written 0.5 s after
// the last one (a drag writes once), and at once when the window closes or the application
// quits.
#include <QMargins>
#include <QObject>
#include <QRect>
#include <optional>
#include <vector>

#include "platform/Clock.h"

class QWidget;

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::app {

struct WindowPlacement {
    QRect normal;  // the frameless client rectangle in global coordinates
    bool maximized = false;
    // Title bar and borders around `normal` when it was saved; none from before they were kept.
    std::optional<QMargins> frame;
    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr const char* kWindowPlacementKey = "dashboard_windowPlacement";

// None when nothing usable is stored.
std::optional<WindowPlacement> loadWindowPlacement(const platform::DefaultsStore& defaults);
void saveWindowPlacement(platform::DefaultsStore& defaults, const WindowPlacement& placement);

// The saved client rectangle moved (and if needed shrunk) so that it and its `frame` lie on the
// screen the framed window overlaps most, or on the first screen when it overlaps none; at
// least `minimum` unless the screen is smaller. screens: available geometries, the primary
// first. No screen: the rectangle as saved.
QRect placedOnScreens(const QRect& saved, const std::vector<QRect>& screens, const QSize& minimum,
                      const QMargins& frame = {});

// The available geometries of the screens attached now, the primary first.
std::vector<QRect> availableScreenGeometries();

// Puts the window where the stored placement says (framed on a current screen, at least
// `minimum` where the screen allows); false when nothing is stored, and then the window keeps
// its size cut to what fits framed on the first screen. The frame is the window's own once
// drawn, else the stored one, else widgets::kAssumedWindowFrame. The window is not shown.
bool restoreWindowPlacement(QWidget& window, const platform::DefaultsStore& defaults,
                            const QSize& minimum,
                            const std::vector<QRect>& screens = availableScreenGeometries());

class WindowPlacementKeeper final : public QObject {
    Q_OBJECT

public:
    static constexpr auto kSaveDelay = std::chrono::milliseconds(500);

    WindowPlacementKeeper(QWidget& window, platform::DefaultsStore& defaults,
                          platform::Clock& clock, QObject* parent = nullptr);
    ~WindowPlacementKeeper() override;

    // Writes the window's placement now (a pending delayed write is dropped).
    void saveNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleSave();

    QWidget& window_;
    platform::DefaultsStore& defaults_;
    platform::Clock& clock_;
    platform::TimerHandle pending_;
};

}  // namespace quillex::app
