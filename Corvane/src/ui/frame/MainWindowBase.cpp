/*
 * Builds the frameless top-level window from the generated form and the shared frame helpers, and
 * keeps its own maximised state instead of the platform's. Maximising saves the normal geometry
 * and spreads the window over the screen's available area plus the shadow margin; restoring puts
 * the saved geometry back. A show or a change of the primary screen's logical DPI maximises the
 * window when it no longer fits, and dragging a maximised window first returns it to its normal
 * size.
 */
#include "Corvane/src/ui/frame/MainWindowBase.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "ui_MainWindowBase.h"

MainWindowBase::MainWindowBase(QWidget* parent) : QWidget(parent), ui_(new Ui::MainWindowBase)
{
    ui_->setupUi(this);
    installEventFilter(this);
    qm::frame::applyFrameLook(this, ui_->widgetContent, ui_->lineTop);
    // The backup icon of the form stays hidden in this base.
    ui_->widgetBackupIcon->hide();
    titleBar_ = {this, ui_->lbLogo, ui_->lbTitle, ui_->verticalWidget, ui_->pbMinimize, ui_->pbMaximize,
                 ui_->pbClose, &drag_};
    titleBar_.setUp();
    connect(ui_->pbMaximize, &QPushButton::clicked, this, &MainWindowBase::onMaxAndRestore);
    // Only the primary screen, as it is at construction, is watched; without a primary screen no
    // connection is made.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        connect(primary, &QScreen::logicalDotsPerInchChanged, this, &MainWindowBase::slotLogicalDotsPerInchChanged);
}

MainWindowBase::~MainWindowBase()
{
    delete ui_;
}

QSize MainWindowBase::shadowSize(int width, int height)
{
    return qm::frame::shadowSize(width, height);
}

void MainWindowBase::moveToCenter(QWidget* other)
{
    qm::frame::moveToCenterOf(this, other);
}

void MainWindowBase::showToFront()
{
    qm::frame::bringToFront(this);
}

void MainWindowBase::showWithFadeIn()
{
    showToFront();
    fade_ = qm::frame::startFadeIn(this);
}

void MainWindowBase::onShowWindow()
{
    showToFront();
}

void MainWindowBase::setTitle(const QString& title)
{
    titleBar_.setTitle(title);
}

void MainWindowBase::setTitleHeight(int height)
{
    titleBar_.setTitleHeight(height);
}

void MainWindowBase::setWholeWindowDraggable(bool draggable)
{
    titleBar_.setWholeWindowDraggable(draggable);
}

void MainWindowBase::setTitleLineVisible(bool visible)
{
    ui_->lineTop->setVisible(visible);
}

void MainWindowBase::setMinimizeButtonVisible(bool visible)
{
    ui_->pbMinimize->setVisible(visible);
}

void MainWindowBase::setMaximizeButtonVisible(bool visible)
{
    ui_->pbMaximize->setVisible(visible);
}

void MainWindowBase::setCloseButtonStyle(bool dark)
{
    titleBar_.setCloseButtonStyle(dark);
}

void MainWindowBase::onMaxAndRestore(bool checked)
{
    if (!checked) {
        setGeometry(normalGeometry_);
        maximized_ = false;
        return;
    }
    const QScreen* current = screen();
    // Without a screen the call leaves the geometry and maximized_ as they were.
    if (current == nullptr)
        return;
    // The normal geometry is saved before it is changed, for the restore branch.
    normalGeometry_ = geometry();
    const int margin = qm::frame::kShadowMargin;
    // Grown by the 20-pixel margin on each side, so the transparent margin lies off the work area:
    // an available area of (0, 0, 1920 x 1040) gives (-20, -20, 1960 x 1080).
    setGeometry(current->availableGeometry().adjusted(-margin, -margin, margin, margin));
    maximized_ = true;
}

bool MainWindowBase::fitsItsScreen() const
{
    // Uses the top-level window's screen; with none, the window counts as fitting.
    const QScreen* current = window()->screen();
    if (current == nullptr)
        return true;
    return qm::frame::fitsScreen(size(), current->devicePixelRatio(), current->size());
}

void MainWindowBase::slotLogicalDotsPerInchChanged(double)
{
    // A DPI change only maximises; it never restores a maximised window.
    if (!fitsItsScreen())
        onMaxAndRestore(true);
}

bool MainWindowBase::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void MainWindowBase::mousePressEvent(QMouseEvent* event)
{
    drag_.press(event, this);
    QWidget::mousePressEvent(event);
}

void MainWindowBase::mouseReleaseEvent(QMouseEvent* event)
{
    drag_.dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void MainWindowBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only a left double-click inside the drag zone toggles, and the button's checked state
    // follows so its image matches.
    if (event->button() == Qt::LeftButton && event->pos().y() <= drag_.zone) {
        onMaxAndRestore(!maximized_);
        ui_->pbMaximize->setChecked(maximized_);
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MainWindowBase::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_.follows(event)) {
        if (maximized_) {
            // Leave the maximised state first; the grab point keeps its proportional place.
            maximized_ = false;
            ui_->pbMaximize->setChecked(false);
            // The grab point keeps its share of the width: grabbed at x 960 of 1960 with a normal
            // width of 568, it becomes 960 * 568 / 1960 = 278 in integer arithmetic.
            drag_.offset.setX(drag_.offset.x() * normalGeometry_.width() / width());
            // This branch only resizes; the window follows the pointer again from the next move.
            resize(normalGeometry_.size());
        } else {
            move(drag_.target(event));
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void MainWindowBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

void MainWindowBase::showEvent(QShowEvent* event)
{
    // A window too large for its screen is maximised when shown, with the button checked to match.
    if (!maximized_ && !fitsItsScreen()) {
        onMaxAndRestore(true);
        ui_->pbMaximize->setChecked(true);
        maximized_ = true;
    }
    QWidget::showEvent(event);
}
