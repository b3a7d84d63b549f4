#pragma once
// A short text on a capsule-shaped fill (a card's cache, "FOLDED" and "Running" badges). The
// text is laid out when it or the style changes, never while painting.
#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QWidget>

#include "widgets/FontRoles.h"

namespace quillex::widgets {

struct CapsuleBadgeStyle {
    FontRole role = FontRole::caption2;
    QFont::Weight weight = QFont::DemiBold;
    int horizontalPadding = 6;
    int verticalPadding = 2;
    QColor textColor = Qt::white;
    QColor fill = Qt::gray;
};

class CapsuleBadge : public QWidget {
    Q_OBJECT

public:
    // Fills up to this opacity are faint tints under accent text.
    static constexpr double kFaintFill = 0.3;

    CapsuleBadge(const QString& text, const CapsuleBadgeStyle& style, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setStyle(const CapsuleBadgeStyle& style);
    QString text() const { return text_.text(); }
    const CapsuleBadgeStyle& badgeStyle() const { return style_; }
    QFont textFont() const { return font_; }
    // The colours as painted: the style's, with an opaque fill deepened until the text reads
    // on it, or the text deepened until it reads on a faint fill over the surfaces around.
    QColor paintedFill() const;
    QColor paintedTextColor() const;
    // Where the text sits inside the badge.
    QRect textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayoutText();

    QStaticText text_;
    CapsuleBadgeStyle style_;
    QFont font_;
    QSize textSize_;
};

}  // namespace quillex::widgets
