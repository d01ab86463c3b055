/*
 * A qualifying press records the grab offset; later moves check follows and then use target for
 * the window's new position.
 */
#include "Corvane/src/ui/frame/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace qm::frame {

void WindowDrag::press(const QMouseEvent* event, const QWidget* window)
{
    if (event->button() != Qt::LeftButton || event->pos().y() > zone)
        return;
    dragging = true;
    // Taken against frameGeometry, so target yields a frame top-left.
    offset = event->globalPos() - window->frameGeometry().topLeft();
}

bool WindowDrag::follows(const QMouseEvent* event) const
{
    return dragging && (event->buttons() & Qt::LeftButton);
}

} // namespace qm::frame
