// The title bar both frame bases build from their forms, and what they do with it: the
// construction steps they share and the title-bar operations of derived windows.
#pragma once

#include <QString>

#include "Corvane/src/ui/frame/WindowDrag.h"

class QLabel;
class QPushButton;
class QWidget;

namespace qm::frame {

struct TitleBar {
    QWidget* window;
    QLabel* logo;
    QLabel* title;
    QWidget* area;  // the widget whose height setTitleHeight fixes
    QPushButton* minimize;
    QPushButton* maximize;
    QPushButton* close;
    WindowDrag* drag;

    // Hides logo, minimise and maximise; minimise minimises, close hides; the dark style.
    void setUp() const;
    void setTitle(const QString& text) const;
    // Fixes the area's height to h; the drag zone becomes h plus the shadow margin.
    void setTitleHeight(int height) const;
    // True: the zone becomes the window's height now; false: 0.
    void setWholeWindowDraggable(bool draggable) const;
    void setCloseButtonStyle(bool dark) const;
};

} // namespace qm::frame
