#pragma once
// Icons by the symbol names the views use ("play.fill", "doc.text", …). A name with a
// freedesktop equivalent of the same meaning takes the desktop theme's icon when the theme
// has one; every name has a drawing of our own (SVG, bundled as a resource) that stands in
// when no theme is installed. An unknown name gives an empty icon.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace quillex::widgets {

QIcon symbolIcon(const QString& name);

// Every symbol name of the table, in table order.
QStringList symbolNames();
// The freedesktop name a symbol maps to, empty when it has only our own drawing.
QString symbolThemeName(const QString& name);
// Our own drawing of the symbol, without the theme lookup (empty for an unknown name).
QIcon bundledSymbolIcon(const QString& name);

// The icon rendered at the logical size and then painted over in one colour, keeping its
// shape: icons on controls take the control's text colour, whichever theme drew them.
QPixmap tintedPixmap(const QIcon& icon, const QSize& size, const QColor& color,
                     qreal devicePixelRatio = 1.0);

}  // namespace quillex::widgets
