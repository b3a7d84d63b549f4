#include "widgets/PaletteFollower.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QToolTip>

#include "widgets/Theme.h"

namespace quillex::widgets {

namespace {

// Hears the application's palette change (an event filter on the application object) and
// tells the followers once the widgets hold the new palette: Qt tells the application first,
// then hands the palette to each window by events it posts after that.
class PaletteListener final : public QObject {
    Q_OBJECT

public:
    explicit PaletteListener(QObject* application) : QObject(application) {
        application->installEventFilter(this);
    }

    static PaletteListener& instance() {
        static QPointer<PaletteListener> listener;
        if (!listener) listener = new PaletteListener(QCoreApplication::instance());
        return *listener;
    }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange && !pending_) {
            // Several changes in a row (a theme sets the palette, then its class palettes)
            // are taken once.
            pending_ = true;
            QMetaObject::invokeMethod(this, &PaletteListener::behindWindows, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Posted while the windows' events were being posted: posted again, it comes after them.
    void behindWindows() {
        QMetaObject::invokeMethod(this, &PaletteListener::tell, Qt::QueuedConnection);
    }
    void tell() {
        pending_ = false;
        QToolTip::setPalette(toolTipPaletteFor(QApplication::palette()));
        Q_EMIT changed();
    }

    bool pending_ = false;
};

}  // namespace

void followApplicationPalette(QObject* owner, std::function<void()> apply) {
    QObject::connect(&PaletteListener::instance(), &PaletteListener::changed, owner,
                     std::move(apply));
}

void listenToApplicationPalette() {
    PaletteListener::instance();
    // A desktop that starts dark sends no change: the platform theme may have left Qt's pale
    // tooltips under a dark window, so they are set now as a change would set them.
    QToolTip::setPalette(toolTipPaletteFor(QApplication::palette()));
}

QPalette toolTipPaletteFor(const QPalette& application) {
    const QColor window = application.color(QPalette::Window);
    const QColor base = application.color(QPalette::ToolTipBase);
    const QColor text = application.color(QPalette::ToolTipText);
    const bool sameSide = (base.lightnessF() < 0.5) == (window.lightnessF() < 0.5);
    QPalette out = application;
    if (!sameSide || Theme::contrastRatio(text, base) < Theme::kReadableTextContrast) {
        out.setColor(QPalette::ToolTipBase, window);
        out.setColor(QPalette::ToolTipText, application.color(QPalette::WindowText));
    }
    // A tooltip label paints with its window roles.
    out.setColor(QPalette::Window, out.color(QPalette::ToolTipBase));
    out.setColor(QPalette::WindowText, out.color(QPalette::ToolTipText));
    return out;
}

}  // namespace quillex::widgets

#include "PaletteFollower.moc"
