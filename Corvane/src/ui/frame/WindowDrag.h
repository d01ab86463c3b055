// The drag state of a frameless window: a left press within the drag zone (measured from the
// window's top edge) starts a drag; moves with the left button held follow it.
#pragma once

#include <QMouseEvent>
#include <QPoint>

#include "Corvane/src/ui/frame/FrameLook.h"

class QWidget;

namespace qm::frame {

struct WindowDrag {
    QPoint offset;                 // cursor's global position minus the frame's top-left
    int zone = kDefaultDragZone;   // 0: only the top row drags
    bool dragging = false;

    void press(const QMouseEvent* event, const QWidget* window);
    bool follows(const QMouseEvent* event) const;
    // The window's new top-left for a move event that follows the drag.
    QPoint target(const QMouseEvent* event) const { return event->globalPos() - offset; }
};

} // namespace qm::frame
