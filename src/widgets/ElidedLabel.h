#pragma once
// One line of plain text in a font role and text style, cut at the end with "…" when the
// width it is given is too small. Its size hint is the whole text; its minimum width is 0,
// so a layout may narrow it freely. text() is always the whole text, and a cut text shows
// it on hover (unless the label has a tooltip of its own).
#include <QString>

#include "widgets/StyledLabel.h"

namespace quillex::widgets {

class ElidedLabel : public StyledLabel {
    Q_OBJECT

public:
    ElidedLabel(const QString& text, FontRole role, TextStyle style = TextStyle::primary,
                QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString displayedText() const;
    bool isElided() const { return displayedText() != text(); }
    // What hovering shows: the label's own tooltip, else the whole text when it is cut.
    QString hoverText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillex::widgets
