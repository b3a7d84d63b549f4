#pragma once
// Every text a widget tree paints, with the font it is painted in: the widget is rendered onto
// a device whose paint engine records each text item instead of drawing it. Painted views
// (cards, strips, panels) and labels alike show up; text a view first paints into an image of
// its own does not. Header-only.
#include <QFontInfo>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>
#include <memory>
#include <vector>

namespace quillex::testing {

struct PaintedText {
    QString text;
    QFont font;
    QPointF position;  // the baseline's start in the rendered widget
    // The font's size in pixels as painted (point sizes at the test screen's 96 dpi).
    double pixelSize() const {
        if (font.pixelSize() > 0) return font.pixelSize();
        return font.pointSizeF() * 96.0 / 72.0;
    }
};

namespace detail {

class RecordingPaintEngine final : public QPaintEngine {
public:
    RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts.push_back({item.text(), item.font(), painter()->transform().map(p)});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<PaintedText> texts;
};

// A device of the given size whose painting goes to `Engine`, which keeps the texts drawn.
template <class Engine>
class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    auto& texts() { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(metric);
        }
    }

private:
    QSize size_;
    mutable Engine engine_;
};

}  // namespace detail

// The texts `widget` and its shown children paint, in painting order.
inline std::vector<PaintedText> paintedTexts(QWidget& widget) {
    detail::TextRecordingDevice<detail::RecordingPaintEngine> device(widget.size());
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
    return std::move(device.texts());
}

}  // namespace quillex::testing
