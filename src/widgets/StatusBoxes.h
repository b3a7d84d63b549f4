#pragma once
// The two stand-ins of a panel whose content is not ready: a loading box (a busy indicator
// over a caption) and an empty box (a caption). Both draw a faint fill of the text colour in
// a rounded rectangle; a panel with its own sizes or fills adjusts them through the setters.
#include <QWidget>

class QLabel;
class QProgressBar;

namespace quillex::widgets {

// A faint rounded fill of the text colour behind its children.
class RoundedFillBox : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 8;

    RoundedFillBox(qreal fillOpacity, QWidget* parent = nullptr);

    void setFillOpacity(qreal opacity);
    void setCornerRadius(qreal radius);
    qreal fillOpacity() const { return fillOpacity_; }
    qreal cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal fillOpacity_;
    qreal cornerRadius_ = kCornerRadius;
};

enum class IndicatorSize { regular, small };

class LoadingBox : public RoundedFillBox {
    Q_OBJECT

public:
    static constexpr int kHeight = 200;
    static constexpr qreal kFillOpacity = 0.03;

    explicit LoadingBox(const QString& caption, QWidget* parent = nullptr);
    // A box of another height (a chart's own: 140 compact, 240 otherwise) and indicator size.
    LoadingBox(const QString& caption, int height, IndicatorSize indicatorSize,
               QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QLabel* captionLabel() const { return caption_; }
    QProgressBar* indicator() const { return indicator_; }

private:
    QProgressBar* indicator_;
    QLabel* caption_;
};

class EmptyBox : public RoundedFillBox {
    Q_OBJECT

public:
    static constexpr int kPadding = 12;
    static constexpr qreal kFillOpacity = 0.04;

    explicit EmptyBox(const QString& caption, QWidget* parent = nullptr);
    // A box with its own padding on all sides (8 in a compact panel).
    EmptyBox(const QString& caption, int padding, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QLabel* captionLabel() const { return caption_; }

private:
    QLabel* caption_;
};

}  // namespace quillex::widgets
