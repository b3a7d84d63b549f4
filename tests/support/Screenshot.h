#pragma once
// Screenshots of view tests, saved to look at: PNG files in $QUILLEX_SCREENSHOT_DIR, else in
// "screenshots/" under the test's working folder (created on demand). The name has no
// extension ("disclaimer-gate"). Returns the file written, or an empty text when it failed.
#include <QImage>
#include <QString>

class QWidget;

namespace quillex::testing {

QString screenshotFolder();
QString saveScreenshot(QWidget& widget, const QString& name);
QString saveScreenshot(const QImage& image, const QString& name);

}  // namespace quillex::testing
