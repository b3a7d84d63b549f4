#include "widgets/StyledLabel.h"

#include <QApplication>
#include <QEvent>

#include "widgets/Theme.h"

namespace quillex::widgets {

StyledLabel::StyledLabel(const QString& text, FontRole role, TextStyle style, QWidget* parent)
    : QLabel(parent), style_(style) {
    // Outside text (names, server answers) must never become markup.
    setTextFormat(Qt::PlainText);
    // Inside a button a label would otherwise draw in the button's text role, not its own.
    setForegroundRole(QPalette::WindowText);
    setText(text);
    setFont(roleFont(role));
    applyColor();
}

void StyledLabel::setTextStyle(TextStyle style) {
    style_ = style;
    fixedColor_.reset();
    readableTint_.reset();
    applyColor();
}

void StyledLabel::setTextColor(const QColor& color) {
    fixedColor_ = color;
    readableTint_.reset();
    applyColor();
}

void StyledLabel::setReadableTint(const QColor& accent) {
    readableTint_ = accent;
    fixedColor_.reset();
    applyColor();
}

void StyledLabel::setUnderlay(const QColor& fill) {
    if (underlay_ == fill) return;
    underlay_ = fill;
    applyColor();
}

void StyledLabel::applyColor() {
    const QPalette base =
        parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
    // The plain surfaces the label may lie on, under the tint its owner lays beneath it.
    std::vector<QColor> surfaces = Theme::plainTextSurfaces(base);
    for (QColor& surface : surfaces) surface = Theme::over(underlay_, surface);
    QColor color;
    if (fixedColor_) {
        // A tint is text too: deepened where it would not read on the surfaces around it.
        color = Theme::readableTextTint(*fixedColor_, surfaces);
    } else if (readableTint_) {
        color = Theme::readableTextTint(*readableTint_, surfaces);
    } else {
        switch (style_) {
            case TextStyle::primary:
                color = Theme::primary(base);
                break;
            case TextStyle::secondary:
                // A desktop palette with a soft text colour can leave 60 % of it short on a
                // box, row or tile fill: deepened there, then made more opaque if need be, with
                // the margin fitted accents have.
                color = Theme::withContrast(Theme::secondary(base), surfaces,
                                            Theme::kFittedTextContrast);
                break;
            case TextStyle::tertiary:
                color = Theme::tertiary(base);
                break;
        }
    }
    // Caption-sized text reads fainter than its colour: fitted with a margin (not the
    // tertiary style of disabled controls).
    if (fixedColor_ || readableTint_ || style_ != TextStyle::tertiary)
        color = Theme::forFont(color, surfaces, font());
    if (palette().color(QPalette::WindowText) == color) return;
    applying_ = true;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    own.setColor(QPalette::Text, color);
    setPalette(own);
    applying_ = false;
}

void StyledLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (applying_) return;
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::FontChange)
        applyColor();
}

}  // namespace quillex::widgets
