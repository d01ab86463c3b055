/*
 * Builds the frameless dialog from the generated form and the shared frame helpers: the look, a
 * title bar wired to the form's widgets and to the drag state, and the mouse handlers that move
 * the window during a drag. showToFront and execWithFadeIn bring the dialog forward and then run
 * it modally, returning the exec result.
 */
#include "Corvane/src/ui/frame/DialogBase.h"

#include <QMouseEvent>

#include "ui_DialogBase.h"

DialogBase::DialogBase(QWidget* parent) : QDialog(parent), ui_(new Ui::DialogBase)
{
    // setupUi must come first, since the look and the title bar use the widgets it creates.
    ui_->setupUi(this);
    qm::frame::applyFrameLook(this, ui_->widgetContent, ui_->lineTop);
    // The title bar gets a pointer to drag_, a member of this dialog, so both end with the dialog.
    titleBar_ = {this, ui_->lbLogo, ui_->lbTitle, ui_->widgetTitle, ui_->pbMinimize, ui_->pbMaximize,
                 ui_->pbClose, &drag_};
    titleBar_.setUp();
    // Maximising here relies on the platform's own state, through showMaximized and showNormal.
    connect(ui_->pbMaximize, &QPushButton::clicked, this, &DialogBase::onMaxAndRestore);
}

DialogBase::~DialogBase()
{
    // The animation may still be delivering a step; let the event loop release it.
    if (fade_)
        fade_.release()->deleteLater();
    // The generated form is owned by this dialog alone.
    delete ui_;
}

QSize DialogBase::shadowSize(int width, int height)
{
    return qm::frame::shadowSize(width, height);
}

void DialogBase::moveToCenter(QWidget* other)
{
    qm::frame::moveToCenterOf(this, other);
}

int DialogBase::showToFront()
{
    qm::frame::bringToFront(this);
    return exec();
}

int DialogBase::execWithFadeIn()
{
    qm::frame::bringToFront(this);
    // The fade starts before exec, so it runs inside exec's event loop; a previous animation is
    // deleted when fade_ is reassigned.
    fade_ = qm::frame::startFadeIn(this);
    return exec();
}

void DialogBase::setTitle(const QString& title)
{
    titleBar_.setTitle(title);
}

void DialogBase::setTitleHeight(int height)
{
    titleBar_.setTitleHeight(height);
}

void DialogBase::setWholeWindowDraggable(bool draggable)
{
    titleBar_.setWholeWindowDraggable(draggable);
}

void DialogBase::setTitleLineVisible(bool visible)
{
    ui_->lineTop->setVisible(visible);
}

void DialogBase::setMinimizeButtonVisible(bool visible)
{
    ui_->pbMinimize->setVisible(visible);
}

void DialogBase::setMaximizeButtonVisible(bool visible)
{
    ui_->pbMaximize->setVisible(visible);
}

void DialogBase::setCloseButtonStyle(bool dark)
{
    titleBar_.setCloseButtonStyle(dark);
}

void DialogBase::onMaxAndRestore(bool checked)
{
    if (checked)
        showMaximized();
    else
        showNormal();
}

void DialogBase::mousePressEvent(QMouseEvent* event)
{
    // The press records the drag state; the base handler still runs afterwards.
    drag_.press(event, this);
    QDialog::mousePressEvent(event);
}

void DialogBase::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends the drag, whichever button was pressed.
    drag_.dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void DialogBase::mouseMoveEvent(QMouseEvent* event)
{
    // The dialog moves only while drag_ reports a move that continues a drag.
    if (drag_.follows(event))
        move(drag_.target(event));
    QDialog::mouseMoveEvent(event);
}

void DialogBase::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
}
