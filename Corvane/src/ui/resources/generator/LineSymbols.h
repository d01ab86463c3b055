// The few symbols the icon theme lacks or draws too small for a title bar, drawn here with a
// pen: "globe", "link", "window-minimize", "window-maximize" and "window-restore".
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace qmres {

// Draws the symbol NAME into box in colour; false when NAME is not one of these.
bool drawLineSymbol(QPainter& p, const QRectF& box, const QString& name, const QColor& colour);

} // namespace qmres
