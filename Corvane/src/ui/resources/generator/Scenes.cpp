/*
 * Draws the two large pictures from the shared shapes and glyphs. One is the empty-list folder on
 * a soft shadow. The other is the sync scene: a computer and a cloud on a pale gradient panel,
 * joined by a dashed path with a sync disc at its middle. Every size is a fraction of the box, so
 * either picture scales to the bitmap it is drawn into.
 */
#include "Scenes.h"

#include <QLinearGradient>

#include "Glyphs.h"
#include "Shapes.h"

namespace qmres {

void drawNothingScene(QPainter& p, const QRectF& box)
{
    const QRectF square = squareIn(box);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEE, 0xF0, 0xF5));
    // The shadow is a flat ellipse 76% of the square's width, centred, in the bottom fifth of the
    // square, under the folder.
    p.drawEllipse(QRectF(square.left() + square.width() * 0.12, square.bottom() - square.height() * 0.2,
                         square.width() * 0.76, square.height() * 0.14));
    drawFolder(p, inset(square, 0.14).translated(0, -square.height() * 0.04), QColor(0xD5, 0xDB, 0xE6),
               QColor(0xE6, 0xEA, 0xF2));
}

void drawSyncScene(QPainter& p, const QRectF& box)
{
    QLinearGradient pale(box.topLeft(), box.bottomLeft());
    pale.setColorAt(0, QColor(0xF2, 0xF7, 0xFF));
    pale.setColorAt(1, QColor(0xDD, 0xEA, 0xFF));
    p.setPen(Qt::NoPen);
    p.setBrush(pale);
    p.drawRoundedRect(box, box.height() * 0.04, box.height() * 0.04);

    // Both symbols are squares 42% of the box height, set 15% of the width in from either side:
    // the 1193 by 550 picture gives a side of 231.
    const qreal side = box.height() * 0.42;
    const qreal middle = box.center().y();
    const QRectF computer(box.left() + box.width() * 0.15, middle - side / 2, side, side);
    const QRectF cloud(box.right() - box.width() * 0.15 - side, middle - side / 2, side, side);
    drawGlyph(p, computer, "computer", colours::kAccent);
    drawGlyph(p, cloud, "weather-overcast", colours::kAccent);

    // The path between them, and the sync mark on it.
    p.setPen(QPen(QColor(0x9C, 0xBF, 0xFF), box.height() * 0.012, Qt::DashLine, Qt::RoundCap));
    // The dashed path stops a fifth of a symbol's side short of each symbol.
    p.drawLine(QPointF(computer.right() + side * 0.2, middle), QPointF(cloud.left() - side * 0.2, middle));
    const qreal disc = side * 0.5;
    drawDisc(p, QRectF(box.center().x() - disc / 2, middle - disc / 2, disc, disc), colours::kAccent,
             "emblem-synchronizing");
}

} // namespace qmres
