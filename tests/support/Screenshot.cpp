/*
 * Both overloads end in one PNG write: the widget one grabs its pixels and passes them to the
 * image one, which reports failure by an empty QString.
 */
#include "support/Screenshot.h"

#include <QDir>
#include <QWidget>
#include <cstdlib>

namespace quillex::testing {

QString screenshotFolder() {
    const char* dir = std::getenv("QUILLEX_SCREENSHOT_DIR");
    // A variable set to nothing counts as unset; saveScreenshot makes a relative value absolute.
    if (dir != nullptr && *dir != '\0') return QString::fromLocal8Bit(dir);
    return QDir::current().absoluteFilePath(QStringLiteral("screenshots"));
}

QString saveScreenshot(const QImage& image, const QString& name) {
    const QString folder = screenshotFolder();
    if (!QDir().mkpath(folder)) return {};
    const QString file = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    return image.save(file) ? file : QString();
}

QString saveScreenshot(QWidget& widget, const QString& name) {
    return saveScreenshot(widget.grab().toImage(), name);
}

}  // namespace quillex::testing
