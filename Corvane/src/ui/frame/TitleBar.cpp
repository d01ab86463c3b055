/*
 * Applies the shared title-bar setup and operations to the bundled widgets and drag state.
 * setTitleHeight and setWholeWindowDraggable both overwrite the same drag zone, so whichever runs
 * last decides it.
 */
#include "Corvane/src/ui/frame/TitleBar.h"

#include <QLabel>
#include <QPushButton>

#include "Corvane/src/ui/frame/FrameLook.h"

namespace qm::frame {

void TitleBar::setUp() const
{
    logo->hide();
    minimize->hide();
    maximize->hide();
    QObject::connect(minimize, &QPushButton::clicked, window, &QWidget::showMinimized);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::hide);
    setCloseButtonStyle(true);
}

void TitleBar::setTitle(const QString& text) const
{
    title->setText(text);
    window->setWindowTitle(text);
}

void TitleBar::setTitleHeight(int height) const
{
    area->setFixedHeight(height);
    // For example, a 40-pixel title gives a zone of 40 plus kShadowMargin.
    drag->zone = height + kShadowMargin;
}

void TitleBar::setWholeWindowDraggable(bool draggable) const
{
    drag->zone = draggable ? window->height() : 0;
}

void TitleBar::setCloseButtonStyle(bool dark) const
{
    applyCloseButtonStyle(dark, close, maximize, minimize);
}

} // namespace qm::frame
