#pragma once
// A statistic tile: a small label over a figure, on a faint fill of the tile's colour with
// rounded corners. Two smaller styles serve the charts: a chip (a caption figure on a faint
// fill of the text colour) and a cell (the same two lines with no fill and no padding). The
// summary style is the activity summary's larger tile: a headline figure and an optional
// caption line under it. The texts are laid out when they change, never while painting, so a
// screen of tiles repaints cheaply.
#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

namespace quillex::widgets {

enum class StatTileStyle { tile, chip, cell, summary };

class StatTile : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHorizontalPadding = 10;
    static constexpr int kVerticalPadding = 6;
    static constexpr int kSpacing = 2;
    static constexpr qreal kCornerRadius = 8;
    static constexpr qreal kFillOpacity = 0.1;
    static constexpr int kChipHorizontalPadding = 10;
    static constexpr int kChipVerticalPadding = 8;
    static constexpr qreal kChipFillOpacity = 0.06;
    static constexpr int kSummaryPadding = 12;
    static constexpr int kSummarySpacing = 4;
    static constexpr qreal kSummaryFillOpacity = 0.08;

    StatTile(const QString& label, const QString& value, const QColor& color,
             QWidget* parent = nullptr);
    StatTile(const QString& label, const QString& value, const QColor& color, StatTileStyle style,
             QWidget* parent = nullptr);

    StatTileStyle style() const { return style_; }
    int horizontalPadding() const;
    int verticalPadding() const;
    // Between the lines.
    int spacing() const;
    // The fill behind the texts; transparent for a cell.
    QColor fillColor() const;
    static QColor fillColor(const QColor& color, StatTileStyle style, const QPalette& palette);
    // What a tile's texts may be drawn on: its fill over each plain surface.
    static std::vector<QColor> textSurfaces(const QColor& color, StatTileStyle style,
                                            const QPalette& palette);
    // Fits the tints of tiles in these colours ahead of need, off the main thread, so tiles
    // first shown at the end of a run paint without searching their colours.
    static void fitColoursAhead(const std::vector<QColor>& colours, StatTileStyle style,
                                const QPalette& palette);

    void setLabel(const QString& label);
    void setValue(const QString& value);
    void setColor(const QColor& color);
    // A third line under the value (an empty text shows none).
    void setCaption(const QString& caption);
    QString label() const { return label_.text(); }
    QString value() const { return value_.text(); }
    QString caption() const { return caption_.text(); }
    QColor color() const { return color_; }
    // How often the tile has looked for its texts' tints (tests): once, then again only on a
    // new colour, fill, palette or font.
    int textTintSearches() const { return textTintSearches_; }
    QFont labelFont() const { return labelFont_; }
    QFont valueFont() const { return valueFont_; }
    QFont captionFont() const { return captionFont_; }

    // Where the two lines sit inside the tile.
    QRect labelRect() const;
    QRect valueRect() const;
    // Empty without a caption.
    QRect captionRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFonts();
    void relayoutText();

    StatTileStyle style_ = StatTileStyle::tile;
    QStaticText label_;
    QStaticText value_;
    QStaticText caption_;
    // The pens of the tile's texts and what they were found for.
    struct TextTints {
        std::optional<QRgb> color;
        QRgb fill = 0;
        qint64 palette = 0;
        std::array<QString, 3> fonts;
        QColor label, value, caption;
    };
    const TextTints& textTints() const;
    mutable std::optional<TextTints> tints_;
    mutable int textTintSearches_ = 0;

    QColor color_;
    QFont labelFont_;
    QFont valueFont_;
    QFont captionFont_;
    QSize labelSize_;
    QSize valueSize_;
    QSize captionSize_;
};

}  // namespace quillex::widgets
