// The large pictures: the empty-list picture and the pictures of the first-use and exit dialogs.
#pragma once

#include <QPainter>
#include <QRectF>

namespace qmres {

// An empty folder on a soft shadow: nothing to show yet.
void drawNothingScene(QPainter& p, const QRectF& box);

// This computer and the cloud space joined by the sync mark, on a pale panel.
void drawSyncScene(QPainter& p, const QRectF& box);

} // namespace qmres
