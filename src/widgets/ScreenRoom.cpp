/*
 * Measures the room a window has and sizes sheets to it. fitSheetToScreen asks roomOnScreen, which
 * takes availableScreenArea and subtracts windowFrameMargins; both can fall back to the owner
 * window while the sheet itself is not shown. Nothing is cached, so each call reads the current
 * screen and frame.
 */
#include "widgets/ScreenRoom.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace quillex::widgets {

std::optional<QMargins> drawnWindowFrame(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    if (!window || !window->isVisible()) return std::nullopt;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // Equal rectangles show no frame, so windowFrameMargins goes on to its next source.
    if (frame == client) return std::nullopt;
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

namespace {

const QWidget* ownerWindow(const QWidget* window) {
    if (!window) return nullptr;
    const QWidget* top = window->window();
    const QWidget* parent = top->parentWidget();
    return parent ? parent->window() : nullptr;
}

}  // namespace

QMargins windowFrameMargins(const QWidget* window) {
    if (const auto frame = drawnWindowFrame(window)) return *frame;
    // A sheet gets the same decoration as the window it opens over.
    if (const auto frame = drawnWindowFrame(ownerWindow(window))) return *frame;
    return kAssumedWindowFrame;
}

QRect availableScreenArea(const QWidget* window) {
    const QWidget* top = window ? window->window() : nullptr;
    // A sheet not shown yet opens on its parent's screen.
    if (top && !top->isVisible() && ownerWindow(top)) top = ownerWindow(top);
    QScreen* screen = top ? top->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize roomOnScreen(const QWidget* window) {
    const QRect area = availableScreenArea(window);
    if (area.isEmpty()) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QMargins frame = windowFrameMargins(window);
    // At least 1 pixel each way, even where the frame is larger than the area.
    return {std::max(1, area.width() - frame.left() - frame.right()),
            std::max(1, area.height() - frame.top() - frame.bottom())};
}

void fitSheetToScreen(QWidget& sheet, QSize preferred, QSize minimum, QSize maximum) {
    const QSize room = roomOnScreen(&sheet);
    // The minimum is cut first because the next two lines build on it: neither the maximum nor the
    // opening size may fall below it. In a room of 800 x 560, a minimum of 400 x 600 becomes 400 x
    // 560 and a preferred 900 x 700 opens at 800 x 560.
    sheet.setMinimumSize(minimum.boundedTo(room));
    sheet.setMaximumSize(maximum.expandedTo(sheet.minimumSize()));
    sheet.resize(preferred.boundedTo(room).expandedTo(sheet.minimumSize()));
}

}  // namespace quillex::widgets
