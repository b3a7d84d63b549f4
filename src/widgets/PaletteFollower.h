#pragma once
// The one listener for the application's palette. When the desktop's appearance changes while
// the app runs (the platform theme or QApplication::setPalette), Qt hands each widget the new
// palette, but colours a view worked out from the old one and set on a child (a label's own
// palette, a tinted icon, a bar's fill) stay as they were. Views that hold such colours follow
// the application's palette here and are asked to take them afresh, once every widget holds
// the new palette; tooltips take the new colours too.
#include <QObject>
#include <QPalette>
#include <functional>

namespace quillex::widgets {

// Runs `apply` after every change of the application's palette, for as long as `owner` lives
// (on the main thread; `owner` must be one of its objects).
void followApplicationPalette(QObject* owner, std::function<void()> apply);

// Starts listening (the first follower does too), so tooltips follow the palette even before
// any view does, and gives tooltips the colours that go with the palette the app starts in.
// Needs the QApplication.
void listenToApplicationPalette();

// The tooltip colours that go with an application palette: its own tooltip roles where they
// read and are as dark or as light as its window, else its window and text colours.
QPalette toolTipPaletteFor(const QPalette& application);

}  // namespace quillex::widgets
