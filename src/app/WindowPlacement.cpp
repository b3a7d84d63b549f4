/*
 * Keeps the window's placement as one defaults object and fits it to the current screens at
 * launch. restoreWindowPlacement loads and checks the object, chooses a frame and lets
 * placedOnScreens compute the rectangle it sets. WindowPlacementKeeper filters the window's
 * events: a move, resize or state change restarts one delay, while a close or quit saves straight
 * away. Both ways end in saveNow, which compares with the stored placement and skips the write
 * when nothing changed.
 */
#include "app/WindowPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/DefaultsStore.h"
#include "widgets/ScreenRoom.h"

namespace quillex::app {

namespace {

std::optional<int> storedInteger(const platform::DefaultsValue& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // Read as 64 bits so the range check comes before narrowing: 4294967396 would otherwise turn
    // into a believable 100.
    const auto value = it->get<std::int64_t>();
    // Far beyond any desktop: a damaged entry, not a place.
    if (value < -100000 || value > 100000) return std::nullopt;
    return int(value);
}

// Multiplied in 64 bits, since the product of two int sides can overflow an int.
std::int64_t overlapArea(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : std::int64_t(both.width()) * both.height();
}

}  // namespace

std::optional<WindowPlacement> loadWindowPlacement(const platform::DefaultsStore& defaults) {
    const auto stored = defaults.object(kWindowPlacementKey);
    if (!stored || !stored->is_object()) return std::nullopt;
    const auto x = storedInteger(*stored, "x");
    const auto y = storedInteger(*stored, "y");
    const auto width = storedInteger(*stored, "width");
    const auto height = storedInteger(*stored, "height");
    // The rectangle is all or nothing: one missing or bad number, or an empty size, discards the
    // whole placement.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    WindowPlacement placement;
    placement.normal = QRect(*x, *y, *width, *height);
    const auto maximized = stored->find("maximized");
    placement.maximized =
        maximized != stored->end() && maximized->is_boolean() && maximized->get<bool>();
    const auto left = storedInteger(*stored, "frameLeft");
    const auto top = storedInteger(*stored, "frameTop");
    const auto right = storedInteger(*stored, "frameRight");
    const auto bottom = storedInteger(*stored, "frameBottom");
    // A frame is a few pixels to a title bar: anything else is not one.
    auto plausible = [](const std::optional<int>& side) {
        return side && *side >= 0 && *side <= 200;
    };
    // One implausible side drops the whole frame but keeps the rectangle; restoring then falls
    // back to another frame.
    if (plausible(left) && plausible(top) && plausible(right) && plausible(bottom))
        placement.frame = QMargins(*left, *top, *right, *bottom);
    return placement;
}

void saveWindowPlacement(platform::DefaultsStore& defaults, const WindowPlacement& placement) {
    const QRect& r = placement.normal;
    platform::DefaultsValue value{{"x", r.x()},
                                  {"y", r.y()},
                                  {"width", r.width()},
                                  {"height", r.height()},
                                  {"maximized", placement.maximized}};
    if (const auto& frame = placement.frame) {
        value["frameLeft"] = frame->left();
        value["frameTop"] = frame->top();
        value["frameRight"] = frame->right();
        value["frameBottom"] = frame->bottom();
    }
    defaults.set(kWindowPlacementKey, value);
}

// Example: screen 0,0 1920x1080, a 30 px title bar as the only frame, saved 1800,0 800x600. The
// room is 0,30 1920x1050, so x is cut to 1920 - 800 = 1120 and y raised to 30, giving 1120,30
// 800x600.
QRect placedOnScreens(const QRect& saved, const std::vector<QRect>& screens, const QSize& minimum,
                      const QMargins& frame) {
    if (screens.empty()) return saved;
    const QRect framed = saved.marginsAdded(frame);
    const QRect* screen = &screens.front();
    std::int64_t best = 0;
    for (const QRect& candidate : screens) {
        const std::int64_t area = overlapArea(framed, candidate);
        // Strictly greater, so a tie stays with the earlier screen and no overlap leaves the first
        // one chosen.
        if (area > best) {
            best = area;
            screen = &candidate;
        }
    }
    // The client's room: the screen less the frame.
    const QRect room = screen->marginsRemoved(frame);
    // At least 1, so a frame larger than the screen still leaves a positive size.
    const int roomWidth = std::max(1, room.width());
    const int roomHeight = std::max(1, room.height());
    // std::clamp needs its lower bound not above the upper one, hence the inner min: a minimum of
    // 900 in a room of 800 gives 800.
    const int width = std::clamp(saved.width(), std::min(minimum.width(), roomWidth), roomWidth);
    const int height =
        std::clamp(saved.height(), std::min(minimum.height(), roomHeight), roomHeight);
    // The upper bound cannot fall below the left edge, because width was already cut to roomWidth.
    const int x = std::clamp(saved.x(), room.left(), room.left() + roomWidth - width);
    const int y = std::clamp(saved.y(), room.top(), room.top() + roomHeight - height);
    return {x, y, width, height};
}

std::vector<QRect> availableScreenGeometries() {
    std::vector<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.push_back(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.push_back(screen->availableGeometry());
    return screens;
}

bool restoreWindowPlacement(QWidget& window, const platform::DefaultsStore& defaults,
                            const QSize& minimum, const std::vector<QRect>& screens) {
    const auto placement = loadWindowPlacement(defaults);
    const std::optional<QMargins> drawn = widgets::drawnWindowFrame(&window);
    if (!placement) {
        // The window system places a new window; it only has to fit there framed.
        if (!screens.empty()) {
            const QMargins frame = drawn.value_or(widgets::kAssumedWindowFrame);
            const QSize room = screens.front().marginsRemoved(frame).size().expandedTo({1, 1});
            // boundedTo only shrinks, so a window that already fits keeps its size.
            window.resize(window.size().boundedTo(room));
        }
        return false;
    }
    const QMargins frame = drawn.value_or(placement->frame.value_or(widgets::kAssumedWindowFrame));
    // The normal rectangle is set before the maximized state, so un-maximizing has a place on a
    // current screen to return to.
    window.setGeometry(placedOnScreens(placement->normal, screens, minimum, frame));
    if (placement->maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

// The window is held by reference and must outlive the keeper, whose destructor still removes the
// filter from it.
WindowPlacementKeeper::WindowPlacementKeeper(QWidget& window, platform::DefaultsStore& defaults,
                                             platform::Clock& clock, QObject* parent)
    : QObject(parent), window_(window), defaults_(defaults), clock_(clock) {
    window_.installEventFilter(this);
    // The program leaves without tearing the window down: the last place is written here.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WindowPlacementKeeper::saveNow);
}

WindowPlacementKeeper::~WindowPlacementKeeper() {
    // Only cancels: a change still waiting for its delay is not written here.
    pending_.cancel();
    window_.removeEventFilter(this);
}

void WindowPlacementKeeper::saveNow() {
    pending_.cancel();
    // Before the first show the window manager has not placed the window yet.
    if (!window_.isVisible()) return;
    WindowPlacement placement;
    placement.normal = window_.normalGeometry();
    if (!placement.normal.isValid()) placement.normal = window_.geometry();
    placement.maximized = window_.isMaximized();
    const auto stored = loadWindowPlacement(defaults_);
    // A maximized window may be drawn without its borders: the normal frame is the one kept.
    placement.frame = widgets::drawnWindowFrame(&window_);
    // Without a usable normal frame now, the stored one is carried over; with nothing stored,
    // whatever was drawn is kept.
    if (stored && (placement.maximized || !placement.frame)) placement.frame = stored->frame;
    if (stored == placement) return;
    saveWindowPlacement(defaults_, placement);
}

// Each call replaces the timer: events at 0, 200 and 400 ms lead to one save at 900 ms.
void WindowPlacementKeeper::scheduleSave() {
    pending_.cancel();
    QPointer<WindowPlacementKeeper> self(this);
    pending_ = clock_.scheduleOnMain(kSaveDelay, [self] {
        if (self) self->saveNow();
    });
}

bool WindowPlacementKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                scheduleSave();
                break;
            case QEvent::Close:
                // The filter sees the close before the window does, while it is still visible;
                // once hidden, saveNow would return without writing.
                saveNow();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillex::app
