#pragma once
// How large a window may be on the screen it shows on: the screen's available area (panels
// and docks left out) less the frame the window system draws around the window (title bar
// and borders). No window or sheet opens larger, so its title bar and its button row stay in
// sight on a small laptop screen; what no longer fits scrolls inside.
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <optional>

namespace quillex::widgets {

// The frame assumed while no window has been framed yet (the first window of a launch): a
// generous title bar and thin borders, so a guess errs towards a slightly smaller window.
inline constexpr QMargins kAssumedWindowFrame{4, 40, 4, 4};

// The frame the window system drew around `window`'s top-level window; none while it has not
// framed it (before the first show).
std::optional<QMargins> drawnWindowFrame(const QWidget* window);

// The frame around `window`'s top-level window once the window system has framed it; else
// the frame of the window it opens over (a sheet's parent); else kAssumedWindowFrame.
QMargins windowFrameMargins(const QWidget* window);

// The available area of the screen `window` shows on (a sheet: its parent's screen); the
// primary screen's when it has none yet. Empty without any screen.
QRect availableScreenArea(const QWidget* window);

// The largest client size `window` can have with its frame on its screen. Without a screen,
// no bound.
QSize roomOnScreen(const QWidget* window);

// Sizes a sheet before it opens: `preferred` and `minimum` (and `maximum`, unbounded by
// default) each cut to the room on the sheet's screen. The sheet's content must scroll where
// the room is smaller than the content, with its button row outside the scrolled part.
void fitSheetToScreen(QWidget& sheet, QSize preferred, QSize minimum,
                      QSize maximum = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

}  // namespace quillex::widgets
