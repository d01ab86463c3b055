// The program's own marks: the logo (icon files, the small logo picture) and the title-bar logo.
#pragma once

#include <QPainter>
#include <QRectF>

namespace qmres {

// The logo in box: a rounded tile holding a folder with the turning sync arrows. The plain
// form is a blue tile; the inverted form a white tile for a blue background.
void drawLogoMark(QPainter& p, const QRectF& box, bool inverted);

// The title-bar logo: the inverted mark and the program's name in white.
void drawTitleLogo(QPainter& p, const QRectF& box);

} // namespace qmres
