/*
 * Draws the program's own marks. The logo mark is a rounded tile with a folder and the sync glyph,
 * and the inverted form swaps the tile and folder colours. The title logo puts that mark in a
 * square as tall as the box at its left edge and writes the name in white beside it.
 */
#include "Marks.h"

#include <QFont>

#include "Glyphs.h"
#include "Shapes.h"

namespace qmres {

void drawLogoMark(QPainter& p, const QRectF& box, bool inverted)
{
    const QRectF tile = inset(squareIn(box), 0.04);
    const QColor back = inverted ? QColor(Qt::white) : colours::kAccent;
    const QColor front = inverted ? colours::kAccent : QColor(Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(tile, tile.width() * 0.22, tile.height() * 0.22);
    const QRectF folder = inset(tile, 0.12);
    drawFolder(p, folder, front, front);
    // The glyph takes the tile's colour, so it reads as cut out of the folder front; it sits 8% of
    // the folder's height lower, on the front rather than the tab.
    drawGlyph(p, inset(folder, 0.3).translated(0, folder.height() * 0.08), "emblem-synchronizing", back);
}

void drawTitleLogo(QPainter& p, const QRectF& box)
{
    // The mark's square side equals the box height, and the text starts 1.18 heights in, leaving a
    // gap after the mark.
    const QRectF mark(box.left(), box.top(), box.height(), box.height());
    drawLogoMark(p, inset(mark, 0.06), true);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(int(box.height() * 0.52));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box.adjusted(box.height() * 1.18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("同步空间"));
}

} // namespace qmres
