// The pictures of the folder ":/png/file/": file types, folders and the other item pictures.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

namespace qmres {

// Draws the item picture NAME ("pdf.png") into box.
void drawItemPicture(QPainter& p, const QRectF& box, const QString& name);

} // namespace qmres
