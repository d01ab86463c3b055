#include "Artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace qmres {

namespace {

const QColor kAccent(0x3C, 0x80, 0xFF);
const QColor kDark(0x3A, 0x40, 0x56);
const QColor kWarning(0xFF, 0x6C, 0x6C);

// A stable colour per name, so file-type icons differ from each other.
QColor colourOf(const QString& name)
{
    unsigned sum = 0;
    for (QChar c : name)
        sum = sum * 31u + c.unicode();
    return QColor::fromHsv(static_cast<int>(sum % 360u), 150, 220);
}

// Hover pictures are lighter, pressed and selected ones darker.
QColor stateColour(const QString& name, QColor base)
{
    if (name.contains("hover"))
        return base.lighter(125);
    if (name.contains("press") || name.contains("selected"))
        return base.darker(130);
    return base;
}

void drawCross(QPainter& p, const QRectF& box, const QColor& colour)
{
    p.setPen(QPen(colour, qMax(1.5, box.width() / 10.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

void drawTick(QPainter& p, const QRectF& box, const QColor& colour)
{
    p.setPen(QPen(Qt::white, qMax(1.5, box.width() / 8.0), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(colour);
    p.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(box.left() + box.width() * 0.25, box.center().y()),
                             QPointF(box.left() + box.width() * 0.45, box.bottom() - box.height() * 0.28),
                             QPointF(box.right() - box.width() * 0.22, box.top() + box.height() * 0.3)}));
}

void drawBadge(QPainter& p, const QRectF& box, const QColor& colour, bool exclamation)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(box);
    if (exclamation) {
        p.setPen(QPen(Qt::white, box.width() / 9.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(box.center().x(), box.top() + box.height() * 0.22),
                   QPointF(box.center().x(), box.top() + box.height() * 0.58));
        p.drawPoint(QPointF(box.center().x(), box.top() + box.height() * 0.76));
    } else {
        drawTick(p, box, colour);
    }
}

void drawPlayPause(QPainter& p, const QRectF& box, const QString& name)
{
    const QColor colour = stateColour(name, kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(box);
    p.setBrush(Qt::white);
    const QRectF inner = box.adjusted(box.width() * 0.32, box.height() * 0.3, -box.width() * 0.3, -box.height() * 0.3);
    if (name.startsWith("play")) {
        p.drawPolygon(QPolygonF(QVector<QPointF>{inner.topLeft(), inner.bottomLeft(), QPointF(inner.right(), inner.center().y())}));
    } else if (name.startsWith("pause")) {
        p.drawRect(QRectF(inner.left(), inner.top(), inner.width() / 3, inner.height()));
        p.drawRect(QRectF(inner.right() - inner.width() / 3, inner.top(), inner.width() / 3, inner.height()));
    } else {
        p.setPen(QPen(Qt::white, box.width() / 12.0, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(inner, 60 * 16, 300 * 16);
    }
}

void drawTitleButton(QPainter& p, const QRectF& box, const QString& name)
{
    const QColor colour = name.contains("hover") ? QColor(255, 255, 255) : QColor(230, 234, 245);
    const QRectF mark = box.adjusted(box.width() * 0.3, box.height() * 0.3, -box.width() * 0.3, -box.height() * 0.3);
    p.setPen(QPen(colour, 2.0));
    p.setBrush(Qt::NoBrush);
    if (name.contains("close"))
        drawCross(p, mark, colour);
    else if (name.contains("max"))
        p.drawRect(mark);
    else if (name.contains("min"))
        p.drawLine(QPointF(mark.left(), mark.center().y()), QPointF(mark.right(), mark.center().y()));
    else {
        p.drawRect(mark.adjusted(0, mark.height() / 4, -mark.width() / 4, 0));
        p.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(mark.left() + mark.width() / 4, mark.top() + mark.height() / 4),
                                 QPointF(mark.left() + mark.width() / 4, mark.top()), mark.topRight(),
                                 QPointF(mark.right(), mark.bottom() - mark.height() / 4),
                                 QPointF(mark.right() - mark.width() / 4, mark.bottom() - mark.height() / 4)}));
    }
}

// A document with a folded corner, or a folder, for the file-type icons.
void drawFileIcon(QPainter& p, const QRectF& box, const QString& name)
{
    const QColor colour = colourOf(name);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (name.contains("folder") || name.contains("disk")) {
        const QRectF body = box.adjusted(box.width() * 0.08, box.height() * 0.22, -box.width() * 0.08, -box.height() * 0.12);
        p.drawRoundedRect(QRectF(body.left(), body.top() - box.height() * 0.08, body.width() * 0.45, body.height() * 0.3), 3, 3);
        p.drawRoundedRect(body, 4, 4);
        return;
    }
    const QRectF page = box.adjusted(box.width() * 0.18, box.height() * 0.08, -box.width() * 0.18, -box.height() * 0.08);
    const qreal fold = page.width() * 0.3;
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    p.drawPath(path);
    p.setBrush(colour.lighter(140));
    p.drawPolygon(QPolygonF(QVector<QPointF>{QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold),
                            QPointF(page.right(), page.top() + fold)}));
}

// Large pictures: a pale scene with a window and a cloud.
void drawScene(QPainter& p, const QRectF& box, const QString& name)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xF3, 0xFF));
    p.drawRoundedRect(box, 8, 8);
    const QRectF screen(box.width() * 0.3, box.height() * 0.25, box.width() * 0.4, box.height() * 0.45);
    p.setBrush(Qt::white);
    p.setPen(QPen(kAccent, qMax(2.0, box.width() / 200.0)));
    p.drawRoundedRect(screen, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf(name));
    const qreal r = screen.height() * 0.18;
    const QPointF c = screen.center();
    p.drawEllipse(QPointF(c.x() - r, c.y()), r, r);
    p.drawEllipse(QPointF(c.x() + r * 0.6, c.y() - r * 0.4), r * 1.3, r * 1.3);
    p.drawRoundedRect(QRectF(c.x() - r, c.y(), r * 2.9, r), r / 2, r / 2);
}

void drawGeneric(QPainter& p, const QRectF& box, const QString& name)
{
    p.setPen(Qt::NoPen);
    p.setBrush(stateColour(name, name.contains("sync") ? kAccent : colourOf(name)));
    p.drawRoundedRect(box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1, -box.height() * 0.1),
                      box.width() * 0.15, box.height() * 0.15);
}

void drawShape(QPainter& p, const QRectF& box, const QString& path)
{
    const QString name = path.section('/', -1);
    if (path.contains("/file/"))
        drawFileIcon(p, box, name);
    else if (name.startsWith("white_"))
        drawTitleButton(p, box, name);
    else if (name == "close.png" || name.startsWith("not_accept"))
        drawCross(p, box.adjusted(box.width() * 0.3, box.height() * 0.3, -box.width() * 0.3, -box.height() * 0.3),
                  stateColour(name, kDark));
    else if (name.startsWith("play") || name.startsWith("pause") || name.startsWith("btn_restore"))
        drawPlayPause(p, box, name);
    else if (name.contains("alert") || name.contains("exclamation") || name.contains("abnormal") ||
             name.contains("outsync") || name == "statusIcon.png")
        drawBadge(p, box.adjusted(2, 2, -2, -2), name.contains("outsync") ? kDark : kWarning, true);
    else if (name.contains("succeed") || name.contains("finish") || name == "checkbox-checked.png" ||
             name.contains("inprogress"))
        drawBadge(p, box.adjusted(2, 2, -2, -2), kAccent, false);
    else if (box.width() > 150)
        drawScene(p, box, name);
    else
        drawGeneric(p, box, name);
}

} // namespace

QImage drawPicture(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawShape(p, QRectF(0, 0, width, height), path);
    p.end();
    return image;
}

QImage drawLogo(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal edge = size * 0.06;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(edge, edge, size - 2 * edge, size - 2 * edge), size * 0.18, size * 0.18);
    // Two white arrows turning into each other: the sync mark.
    p.setBrush(Qt::white);
    const qreal bar = size * 0.1;
    p.drawRect(QRectF(size * 0.26, size * 0.36, size * 0.4, bar));
    p.drawPolygon(QPolygonF(QVector<QPointF>{QPointF(size * 0.64, size * 0.26), QPointF(size * 0.78, size * 0.41),
                                             QPointF(size * 0.64, size * 0.56)}));
    p.drawRect(QRectF(size * 0.34, size * 0.56, size * 0.4, bar));
    p.drawPolygon(QPolygonF(QVector<QPointF>{QPointF(size * 0.36, size * 0.46), QPointF(size * 0.22, size * 0.61),
                                             QPointF(size * 0.36, size * 0.76)}));
    p.end();
    return image;
}

} // namespace qmres
