// Mouse events with explicit buttons, sent straight to a window (no cursor needed).
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace framedrive {

inline void send(QWidget* window, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button,
                 Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// Presses at (10, y) of a window placed at (100, 100), moves 30 right and 40 down, releases;
// true when the window followed.
inline bool dragMoves(QWidget* window, int y)
{
    window->move(100, 100);
    const QPoint local(10, y);
    const QPoint global = window->pos() + local;
    send(window, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
    send(window, QEvent::MouseMove, local + QPoint(30, 40), global + QPoint(30, 40), Qt::NoButton, Qt::LeftButton);
    send(window, QEvent::MouseButtonRelease, local, global + QPoint(30, 40), Qt::LeftButton, Qt::NoButton);
    return window->pos() == QPoint(130, 140);
}

inline void doubleClick(QWidget* window, int y)
{
    const QPoint local(10, y);
    send(window, QEvent::MouseButtonDblClick, local, window->pos() + local, Qt::LeftButton, Qt::LeftButton);
}

} // namespace framedrive
