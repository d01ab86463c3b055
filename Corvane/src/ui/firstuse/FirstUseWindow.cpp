// SEAM: replaced by the window's own file
#include "Corvane/src/ui/firstuse/FirstUseWindow.h"

FirstUseWindow::FirstUseWindow() : DialogBase(nullptr), form_(nullptr) {}

FirstUseWindow::~FirstUseWindow() = default;

QString FirstUseWindow::cachePathText() const
{
    return {};
}

void FirstUseWindow::slotShowWindow() {}

void FirstUseWindow::onOpenSelectCacheDirectory() {}

void FirstUseWindow::onOk()
{
    accept();
}

void FirstUseWindow::onClose()
{
    reject();
}

void FirstUseWindow::moveEvent(QMoveEvent* event)
{
    DialogBase::moveEvent(event);
}

void FirstUseWindow::closeEvent(QCloseEvent* event)
{
    DialogBase::closeEvent(event);
}

QString FirstUseWindow::getDefaultSyncPath()
{
    return {};
}

bool FirstUseWindow::isDirEmpty(QString)
{
    return true;
}

void FirstUseWindow::writeTimeStamp() {}
