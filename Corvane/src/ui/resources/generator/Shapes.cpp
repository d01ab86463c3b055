/*
 * Holds the geometry helpers and the basic shapes that the pictures are made of. inset and
 * squareIn derive the boxes. Most shapes first take the largest centred square, so a box that is
 * not square does not stretch them. drawDisc builds on drawGlyph, and drawCornerBadge builds on
 * drawDisc. Each shape sets its own pen and brush and leaves them set on the painter.
 */
#include "Shapes.h"

#include <QPainterPath>

#include "Glyphs.h"

namespace qmres {

QRectF inset(const QRectF& box, qreal fraction)
{
    // The inset is taken on each side, so a fraction of 0.1 turns a 100-wide box into an 80-wide
    // one, and 0.5 leaves a box of no width.
    const qreal dx = box.width() * fraction;
    const qreal dy = box.height() * fraction;
    return box.adjusted(dx, dy, -dx, -dy);
}

QRectF squareIn(const QRectF& box)
{
    // A 100 by 60 box gives a 60 by 60 square with the same centre, 20 in from its left and right
    // edges.
    const qreal side = qMin(box.width(), box.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(box.center());
    return square;
}

void drawFolder(QPainter& p, const QRectF& box, const QColor& back, const QColor& front)
{
    // The body is the square inset by 8%, then trimmed by 6% of box's own height (not the
    // square's) at the top and bottom.
    const QRectF body = inset(squareIn(box), 0.08).adjusted(0, box.height() * 0.06, 0, -box.height() * 0.06);
    const qreal radius = body.width() * 0.06;
    p.setPen(Qt::NoPen);
    QPainterPath tab;
    // The back outline runs from a rounded top-left corner along a tab 36% of the width wide,
    // slopes down to 12% of the height at 46% of the width, and then goes across to a rounded
    // top-right corner.
    tab.moveTo(body.left(), body.top() + radius);
    tab.quadTo(body.topLeft(), QPointF(body.left() + radius, body.top()));
    tab.lineTo(body.left() + body.width() * 0.36, body.top());
    tab.lineTo(body.left() + body.width() * 0.46, body.top() + body.height() * 0.12);
    tab.lineTo(body.right() - radius, body.top() + body.height() * 0.12);
    tab.quadTo(QPointF(body.right(), body.top() + body.height() * 0.12),
               QPointF(body.right(), body.top() + body.height() * 0.12 + radius));
    tab.lineTo(body.right(), body.bottom() - radius);
    tab.lineTo(body.left(), body.bottom() - radius);
    tab.closeSubpath();
    p.setBrush(back);
    p.drawPath(tab);
    p.setBrush(front);
    // The front covers everything from 24% of the height down, so the back shows only as the tab
    // strip above it.
    p.drawRoundedRect(QRectF(body.left(), body.top() + body.height() * 0.24, body.width(), body.height() * 0.76), radius,
                      radius);
}

void drawPage(QPainter& p, const QRectF& box, const QColor& colour)
{
    const QRectF square = squareIn(box);
    const QRectF page = square.adjusted(square.width() * 0.16, square.height() * 0.06, -square.width() * 0.16,
                                        -square.height() * 0.06);
    // The top-right corner is cut on a diagonal 30% of the page width long, and the cut triangle
    // is drawn 150% lighter as the fold.
    const qreal fold = page.width() * 0.3;
    const qreal radius = page.width() * 0.06;
    QPainterPath path;
    path.moveTo(page.left() + radius, page.top());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.right(), page.bottom() - radius);
    path.quadTo(page.bottomRight(), QPointF(page.right() - radius, page.bottom()));
    path.lineTo(page.left() + radius, page.bottom());
    path.quadTo(page.bottomLeft(), QPointF(page.left(), page.bottom() - radius));
    path.lineTo(page.left(), page.top() + radius);
    path.quadTo(page.topLeft(), QPointF(page.left() + radius, page.top()));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    p.setBrush(colour.lighter(150));
    p.drawPolygon(QPolygonF(QVector<QPointF>{QPointF(page.right() - fold, page.top()),
                                             QPointF(page.right() - fold, page.top() + fold),
                                             QPointF(page.right(), page.top() + fold)}));
}

void drawDisc(QPainter& p, const QRectF& box, const QColor& colour, const QString& glyph)
{
    const QRectF disc = squareIn(box);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(disc);
    // The glyph box is the disc inset by 24% on every side, 52% of the disc's width.
    drawGlyph(p, inset(disc, 0.24), glyph, Qt::white);
}

void drawCornerBadge(QPainter& p, const QRectF& box, const QColor& colour, const QString& glyph)
{
    // The badge is 46% of box's shorter side and sits in box's lower-right corner, not the corner
    // of a centred square.
    const qreal side = qMin(box.width(), box.height()) * 0.46;
    const QRectF badge(box.right() - side, box.bottom() - side, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(badge);
    // The disc is inset by 8%, so a white ring 8% of the badge's width stays around it.
    drawDisc(p, inset(badge, 0.08), colour, glyph);
}

} // namespace qmres
