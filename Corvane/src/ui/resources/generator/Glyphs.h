// Symbols of the installed icon theme (its monochrome scalable set), drawn in one colour, and
// the few of LineSymbols.h.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace qmres {

// Draws the theme's symbol NAME (without "-symbolic.svg") into box in colour. False, with
// one line on standard error, when the theme has no such symbol.
bool drawGlyph(QPainter& p, const QRectF& box, const QString& name, const QColor& colour);

// True when every symbol drawn so far was found.
bool allGlyphsFound();

} // namespace qmres
