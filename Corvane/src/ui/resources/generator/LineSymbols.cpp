/*
 * Draws five symbols with a pen, by name, into a box: a globe, a chain link, and the minimise,
 * maximise and restore window frames. drawLineSymbol is the only entry point. It checks the name
 * first and returns false for any other name before it touches the painter. Otherwise it saves the
 * painter, hands off to one drawing helper and restores the painter. The restore matters because
 * the globe leaves a clip path on the painter and the link leaves a translation and a rotation.
 */
#include "LineSymbols.h"

#include <QPainterPath>

namespace qmres {

namespace {

// A globe: the outline, the meridian and three parallels.
void drawGlobe(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal stroke = box.width() / 11.0;
    // The ball is inset by half a stroke so the outline's outer edge stays inside box: a 22-wide
    // box gives a stroke of 2 and a ball 20 wide.
    const QRectF ball = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ball);
    // The meridian is a narrow ellipse 44% of the ball's width, centred, at full height.
    p.drawEllipse(QRectF(ball.center().x() - ball.width() * 0.22, ball.top(), ball.width() * 0.44, ball.height()));
    p.drawLine(QPointF(ball.left(), ball.center().y()), QPointF(ball.right(), ball.center().y()));
    QPainterPath inside;
    inside.addEllipse(ball);
    // The clip keeps the two parallels, a quarter of the height above and below the equator, from
    // running past the curved outline; drawLineSymbol's restore removes the clip.
    p.setClipPath(inside);
    const qreal h = ball.height() * 0.25;
    p.drawLine(QPointF(ball.left(), ball.center().y() - h), QPointF(ball.right(), ball.center().y() - h));
    p.drawLine(QPointF(ball.left(), ball.center().y() + h), QPointF(ball.right(), ball.center().y() + h));
}

// A link: two rounded chain links crossing at an angle.
void drawLink(QPainter& p, const QRectF& box, const QColor& colour)
{
    const qreal side = box.width();
    const qreal stroke = side / 9.0;
    // The links are drawn about the origin, so moving it to the box centre and turning it by -45
    // degrees lays them on the diagonal.
    p.translate(box.center());
    p.rotate(-45);
    p.setPen(QPen(colour, stroke));
    p.setBrush(Qt::NoBrush);
    // The first link spans -0.5 to 0.06 side and the second, shifted by 0.44 side, spans -0.06 to
    // 0.5, so they overlap by 0.12 side at the centre; a radius of 0.17 side is half the height,
    // which makes both ends fully round.
    const QRectF link(-side * 0.5, -side * 0.17, side * 0.56, side * 0.34);
    p.drawRoundedRect(link, side * 0.17, side * 0.17);
    p.drawRoundedRect(link.translated(side * 0.44, 0), side * 0.17, side * 0.17);
}

// The window buttons: one frame (maximise), two overlapping frames (restore), a bar (minimise).
void drawWindowFrames(QPainter& p, const QRectF& box, const QString& name, const QColor& colour)
{
    // The stroke is at least one pixel: a 48 box gives 4, and a 9 box still gives 1.
    const qreal stroke = qMax(1.0, box.width() / 12.0);
    const QRectF area = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    if (name == "window-minimize") {
        p.drawLine(QPointF(area.left(), area.center().y()), QPointF(area.right(), area.center().y()));
    } else if (name == "window-maximize") {
        p.drawRect(area);
    } else {
        // The front frame loses a quarter of the width at its top and right. Of the back frame,
        // only the top and right edges that stick out are drawn, as a polyline.
        const qreal shift = area.width() * 0.25;
        p.drawRect(area.adjusted(0, shift, -shift, 0));
        p.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(area.left() + shift, area.top() + shift),
                                                  QPointF(area.left() + shift, area.top()), area.topRight(),
                                                  QPointF(area.right(), area.bottom() - shift),
                                                  QPointF(area.right() - shift, area.bottom() - shift)}));
    }
}

} // namespace

bool drawLineSymbol(QPainter& p, const QRectF& box, const QString& name, const QColor& colour)
{
    const bool frames = name == "window-minimize" || name == "window-maximize" || name == "window-restore";
    // An unknown name returns before save(), so the painter is left exactly as it was.
    if (!frames && name != "globe" && name != "link")
        return false;
    p.save();
    if (frames)
        drawWindowFrames(p, box, name, colour);
    else if (name == "globe")
        drawGlobe(p, box, colour);
    else
        drawLink(p, box, colour);
    p.restore();
    return true;
}

} // namespace qmres
