#pragma once
// A symbol icon in one colour taken from the palette it is drawn in (a text style, or a fixed
// accent): drawn again when that palette changes, as a label's text follows it, so an icon
// never keeps the colours of an appearance the desktop has left.
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <functional>

namespace quillex::widgets {

class SymbolLabel : public QLabel {
    Q_OBJECT

public:
    // The icon's colour in a palette.
    using Ink = std::function<QColor(const QPalette&)>;

    SymbolLabel(const QString& symbol, int side, Ink ink, QWidget* parent = nullptr);
    SymbolLabel(const QString& symbol, int side, const QColor& accent, QWidget* parent = nullptr);

    // Inks for the text styles.
    static Ink primaryInk();
    static Ink secondaryInk();

    // The colour the icon is drawn in now.
    QColor inkColor() const { return drawnInk_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    QString symbol_;
    int side_;
    Ink ink_;
    QColor drawnInk_;
    qreal drawnRatio_ = 0;
};

}  // namespace quillex::widgets
