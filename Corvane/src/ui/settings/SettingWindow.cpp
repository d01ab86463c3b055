// SEAM: replaced by the window's own file
// The smallest settings window the sync space window links against until the settings
// window lands: it closes and deletes itself and announces it, as the real one does.
#include "Corvane/src/ui/settings/SettingWindow.h"

#include <QCloseEvent>

SettingWindow::SettingWindow(QWidget* parent) : MainWindowBase(parent), form_(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Tool);
    resize(shadowSize(550, 226));
}

SettingWindow::~SettingWindow()
{
    emit signalsClose();
}

bool SettingWindow::eventFilter(QObject* watched, QEvent* event)
{
    return MainWindowBase::eventFilter(watched, event);
}

void SettingWindow::onClose() { close(); }
void SettingWindow::onOk() { close(); }
void SettingWindow::onCancel() { close(); }
void SettingWindow::onRestartExplorer() {}
void SettingWindow::onHelp() {}
void SettingWindow::onOpenSelectCacheDirectory() {}
void SettingWindow::onExplorerNavigation(int) {}
void SettingWindow::onDesktopIcon(int) {}
void SettingWindow::onStopSyncSpace(int) {}
void SettingWindow::closeEvent(QCloseEvent* event) { MainWindowBase::closeEvent(event); }
void SettingWindow::initData() {}
void SettingWindow::createMaskWidget(QWidget*) {}
void SettingWindow::updateSyncSpaceState(bool) {}
QString SettingWindow::extractResourceFile(const QString&) { return {}; }
void SettingWindow::beginBusy() {}
void SettingWindow::endBusy() {}
