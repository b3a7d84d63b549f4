#include "app/WindowPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/DefaultsStore.h"

namespace quillex::app {

namespace {

std::optional<int> storedInteger(const platform::DefaultsValue& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    // Far beyond any desktop: a damaged entry, not a place.
    if (value < -100000 || value > 100000) return std::nullopt;
    return int(value);
}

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
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    WindowPlacement placement;
    placement.normal = QRect(*x, *y, *width, *height);
    const auto maximized = stored->find("maximized");
    placement.maximized =
        maximized != stored->end() && maximized->is_boolean() && maximized->get<bool>();
    return placement;
}

void saveWindowPlacement(platform::DefaultsStore& defaults, const WindowPlacement& placement) {
    const QRect& r = placement.normal;
    defaults.set(kWindowPlacementKey, platform::DefaultsValue{{"x", r.x()},
                                                              {"y", r.y()},
                                                              {"width", r.width()},
                                                              {"height", r.height()},
                                                              {"maximized", placement.maximized}});
}

QRect placedOnScreens(const QRect& saved, const std::vector<QRect>& screens, const QSize& minimum) {
    if (screens.empty()) return saved;
    const QRect* screen = &screens.front();
    std::int64_t best = 0;
    for (const QRect& candidate : screens) {
        const std::int64_t area = overlapArea(saved, candidate);
        if (area > best) {
            best = area;
            screen = &candidate;
        }
    }
    const int width =
        std::clamp(saved.width(), std::min(minimum.width(), screen->width()), screen->width());
    const int height =
        std::clamp(saved.height(), std::min(minimum.height(), screen->height()), screen->height());
    const int x = std::clamp(saved.x(), screen->left(), screen->left() + screen->width() - width);
    const int y = std::clamp(saved.y(), screen->top(), screen->top() + screen->height() - height);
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
    if (!placement) return false;
    window.setGeometry(placedOnScreens(placement->normal, screens, minimum));
    if (placement->maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

WindowPlacementKeeper::WindowPlacementKeeper(QWidget& window, platform::DefaultsStore& defaults,
                                             platform::Clock& clock, QObject* parent)
    : QObject(parent), window_(window), defaults_(defaults), clock_(clock) {
    window_.installEventFilter(this);
    // The program leaves without tearing the window down: the last place is written here.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WindowPlacementKeeper::saveNow);
}

WindowPlacementKeeper::~WindowPlacementKeeper() {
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
    if (loadWindowPlacement(defaults_) == placement) return;
    saveWindowPlacement(defaults_, placement);
}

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
                saveNow();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillex::app
