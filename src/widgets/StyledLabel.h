#pragma once
// A plain-text label in a font role and a text style (primary, secondary, tertiary or a fixed
// colour). The secondary and tertiary colours follow the surrounding palette, so the label
// stays readable when a dark palette is set on the window after it was built.
#include <QColor>
#include <QLabel>
#include <optional>

#include "widgets/FontRoles.h"

namespace quillex::widgets {

enum class TextStyle { primary, secondary, tertiary };

class StyledLabel : public QLabel {
    Q_OBJECT

public:
    StyledLabel(const QString& text, FontRole role, TextStyle style = TextStyle::primary,
                QWidget* parent = nullptr);

    void setTextStyle(TextStyle style);
    // A fixed colour instead of a style (a tint), deepened or lightened as far as the text
    // surfaces need (see Theme::readableTextTint): an accent never becomes unreadable text.
    void setTextColor(const QColor& color);
    // An accent as text, darkened or lightened as far as the surrounding window colour needs
    // for readable text (see Theme::readableTextTint); follows palette changes.
    void setReadableTint(const QColor& accent);
    QColor textColor() const { return palette().color(QPalette::WindowText); }
    // The translucent fill its owner paints under it (a selected tile's tint; transparent for
    // none): the colour is fitted to the plain surfaces under that fill.
    void setUnderlay(const QColor& fill);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();

    TextStyle style_;
    std::optional<QColor> fixedColor_;
    std::optional<QColor> readableTint_;
    QColor underlay_ = Qt::transparent;
    bool applying_ = false;
};

}  // namespace quillex::widgets
