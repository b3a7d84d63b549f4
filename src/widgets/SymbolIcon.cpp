/*
 * Looks symbol names up in a fixed table and turns them into icons, and icons into single-colour
 * pixmaps. symbolIcon asks the desktop theme first where the table gives a theme name, with the
 * bundled SVG as fallback; bundledSymbolIcon wraps that SVG in an icon engine and caches it by
 * name. tintedPixmap takes a plain QIcon, so it treats both sources alike. The cache is a function
 * static without a lock, which ties these lookups to one thread.
 */
#include "widgets/SymbolIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <memory>

// The bundled drawings (src/widgets/symbols/symbols.qrc) live in this static library: make
// sure the linker keeps them.
static void initSymbolResources() {
    // Q_INIT_RESOURCE declares a function of its own, so it must be expanded outside a namespace;
    // hence this helper stands before quillex::widgets opens.
    Q_INIT_RESOURCE(symbols);
}

namespace quillex::widgets {
namespace {

struct SymbolEntry {
    const char* name;
    const char* themeName;  // nullptr: no freedesktop icon means the same
};

// The count must equal the rows: a larger one would still compile and leave entries with null
// names at the end. The row order is what symbolNames returns.
constexpr std::array<SymbolEntry, 35> kSymbols{{
    {"arrow.right", "go-next"},
    {"list.bullet", nullptr},
    {"list.bullet.rectangle", nullptr},
    {"internaldrive", "drive-harddisk"},
    {"exclamationmark.shield", nullptr},
    {"play.fill", "media-playback-start"},
    {"checkmark.seal.fill", nullptr},
    {"sidebar.right", nullptr},
    {"arrowtriangle.up.fill", nullptr},
    {"arrowtriangle.down.fill", nullptr},
    {"iphone", "phone"},
    {"iphone.radiowaves.left.and.right", nullptr},
    {"slider.horizontal.3", nullptr},
    {"doc.text", "text-x-generic"},
    {"chart.xyaxis.line", nullptr},
    {"folder", "folder"},
    {"clock.fill", nullptr},
    {"magnifyingglass", "edit-find"},
    {"arrow.down.to.line.compact", "go-bottom"},
    {"flag.checkered", nullptr},
    {"clock", nullptr},
    {"dollarsign.circle.fill", nullptr},
    {"clock.arrow.2.circlepath", nullptr},
    {"arrow.uturn.backward.circle.fill", nullptr},
    {"waveform.path.ecg", nullptr},
    {"arrow.up.right.circle", nullptr},
    {"square.stack.3d.up", nullptr},
    {"arrow.up.circle", nullptr},
    {"arrow.up.arrow.down.circle", nullptr},
    {"minus.circle.fill", nullptr},
    {"scissors", nullptr},
    {"arrow.clockwise", "view-refresh"},
    {"lock.fill", nullptr},
    {"checkmark.circle.fill", nullptr},
    {"xmark.circle.fill", nullptr},
}};

const SymbolEntry* findSymbol(const QString& name) {
    for (const auto& entry : kSymbols)
        if (name == QLatin1String(entry.name)) return &entry;
    return nullptr;
}

// Renders a bundled SVG at whatever size is asked, without the SVG icon plugin.
class SvgSymbolEngine : public QIconEngine {
public:
    explicit SvgSymbolEngine(std::shared_ptr<QSvgRenderer> renderer)
        : renderer_(std::move(renderer)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * 0.4);
        renderer_->render(painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The size counts as logical here: 16 by 16 at scale 2 renders 32 by 32 pixels, and the ratio
    // set on the image makes it show at 16 again.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is moved into a pixmap.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(&painter, QRect(QPoint(), image.size()), mode, state);
        }
        image.setDevicePixelRatio(scale);
        return QPixmap::fromImage(std::move(image));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // Clones share the parsed renderer, so copying the engine does not parse the SVG again.
    QIconEngine* clone() const override { return new SvgSymbolEngine(renderer_); }
    QString key() const override { return QStringLiteral("QuillexSvgSymbol"); }
    bool isNull() override { return !renderer_->isValid(); }

private:
    std::shared_ptr<QSvgRenderer> renderer_;
};

}  // namespace

QStringList symbolNames() {
    QStringList names;
    for (const auto& entry : kSymbols) names << QString::fromLatin1(entry.name);
    return names;
}

QString symbolThemeName(const QString& name) {
    const SymbolEntry* entry = findSymbol(name);
    return entry != nullptr && entry->themeName != nullptr ? QString::fromLatin1(entry->themeName)
                                                           : QString();
}

QIcon bundledSymbolIcon(const QString& name) {
    // Unknown names leave before the cache is reached, so it cannot grow beyond the table.
    if (findSymbol(name) == nullptr) return {};
    // Parsed once per name; views ask for the same few icons again and again (main thread).
    static QHash<QString, QIcon> parsed;
    if (const auto it = parsed.constFind(name); it != parsed.constEnd()) return *it;
    // The static initialiser registers the resources once, before the first resource path is
    // opened; the comma expression only gives it a value.
    static const bool initialised = (initSymbolResources(), true);
    (void)initialised;
    auto renderer =
        std::make_shared<QSvgRenderer>(QStringLiteral(":/quillex/symbols/%1.svg").arg(name));
    QIcon icon;
    if (renderer->isValid()) icon = QIcon(new SvgSymbolEngine(std::move(renderer)));
    // A drawing that failed to load is cached as an empty icon too, so it is not tried again.
    parsed.insert(name, icon);
    return icon;
}

QIcon symbolIcon(const QString& name) {
    const SymbolEntry* entry = findSymbol(name);
    if (entry == nullptr) return {};
    const QIcon bundled = bundledSymbolIcon(name);
    if (entry->themeName == nullptr) return bundled;
    return QIcon::fromTheme(QString::fromLatin1(entry->themeName), bundled);
}

QPixmap tintedPixmap(const QIcon& icon, const QSize& size, const QColor& color,
                     qreal devicePixelRatio) {
    if (icon.isNull() || size.isEmpty()) return {};
    const QSize pixels = size * devicePixelRatio;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    icon.paint(&painter, QRect(QPoint(), pixels));
    // Keep the icon's coverage, replace its colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // With an opaque colour, a pixel the icon covers by half ends up as that colour at half
    // opacity; uncovered pixels stay transparent.
    painter.fillRect(image.rect(), color);
    painter.end();
    // Set only after drawing: until then the image counts in device pixels, as the target
    // rectangle does.
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(std::move(image));
}

}  // namespace quillex::widgets
