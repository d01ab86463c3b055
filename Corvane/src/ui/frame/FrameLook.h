// What the frameless window and the frameless dialog share: the shadowed look, the title-bar
// button styles, the fit test, the bring-to-front and the fade-in.
#pragma once

#include <memory>

#include <QPropertyAnimation>
#include <QSize>

class QFrame;
class QPushButton;
class QWidget;

namespace qm::frame {

// The transparent margin around the visible panel, in which the shadow is drawn.
constexpr int kShadowMargin = 20;
// The drag zone after construction, from the window's top edge.
constexpr int kDefaultDragZone = 30;

// A content of w x h needs a window of (w + 40) x (h + 40).
QSize shadowSize(int width, int height);

// Icon, frameless translucent window, panel and line styles, and the panel's drop shadow.
void applyFrameLook(QWidget* window, QWidget* content, QFrame* lineTop);

// Dark: a 20 x 20 dark close button. White: white close, maximise and minimise images.
void applyCloseButtonStyle(bool dark, QPushButton* close, QPushButton* maximize, QPushButton* minimize);

// False when a window of this size, scaled by the screen's device-pixel ratio, is wider than
// the screen or at least as high (the screen size in device-independent pixels).
bool fitsScreen(const QSize& window, qreal devicePixelRatio, const QSize& screen);

// Centres the window over the other widget's geometry (integer halves); nothing when null.
void moveToCenterOf(QWidget* window, const QWidget* other);

// Shows the window (normal again when minimised), raises and activates it, then places it
// top-most and at once non-top-most again.
void bringToFront(QWidget* window);

// A started 300 ms fade of the window's opacity from 0 to 1 (in-out quadratic), without parent.
std::unique_ptr<QPropertyAnimation> startFadeIn(QWidget* window);

} // namespace qm::frame
