/*
 * Keeps a line edit's placeholder readable by deriving its colour from the field's text colour,
 * the surfaces behind it and its font. An event filter does this once at the start and again when
 * the palette, font or parent changes. The filter returns false, so the field still handles those
 * events itself.
 */
#include "widgets/ReadablePlaceholder.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <vector>

#include "widgets/Theme.h"

namespace quillex::widgets {
namespace {

class PlaceholderFit final : public QObject {
public:
    explicit PlaceholderFit(QLineEdit& field) : QObject(&field), field_(field) {
        field.installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::PaletteChange || type == QEvent::FontChange ||
            type == QEvent::ParentChange)
            apply();
        return false;
    }

private:
    void apply() {
        if (applying_) return;
        QPalette palette = field_.palette();
        // A field without a fill of its own (a filter in a bar) shows the surface under it:
        // the plain surfaces of its parent's palette.
        QPalette ground = palette;
        if (palette.color(QPalette::Base).alpha() < 255)
            ground = field_.parentWidget() != nullptr ? field_.parentWidget()->palette()
                                                      : QApplication::palette();
        std::vector<QColor> surfaces = Theme::plainTextSurfaces(ground);
        if (palette.color(QPalette::Base).alpha() == 255)
            surfaces.push_back(palette.color(QPalette::Base));
        // Starts from the text colour, not the current placeholder colour, so repeated runs do not
        // drift.
        const QColor text =
            Theme::withOpacity(palette.color(QPalette::Text), Theme::kSecondaryOpacity);
        const QColor color =
            Theme::withContrast(text, surfaces, Theme::fittedContrast(field_.font()));
        if (palette.color(QPalette::PlaceholderText) == color) return;
        // setPalette sends PaletteChange straight back into eventFilter; the flag stops that
        // nested call.
        applying_ = true;
        palette.setColor(QPalette::PlaceholderText, color);
        field_.setPalette(palette);
        applying_ = false;
    }

    QLineEdit& field_;
    bool applying_ = false;
};

}  // namespace

void fitPlaceholderText(QLineEdit& field) {
    // The field owns the filter as its QObject parent and deletes it.
    new PlaceholderFit(field);
}

}  // namespace quillex::widgets
