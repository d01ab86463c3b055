/*
 * Runs the sync-space settings dialog. It builds its form into the base window's body and shows
 * the stored sync root, the explorer entry and the desktop shortcut, and it connects each control
 * to a slot. With a parent, it lays a half-transparent backdrop over the parent: a press below the
 * top strip closes the dialog, while presses and moves in the strip go to the base window's move
 * handling. beginBusy and endBusy clear and set idle_ around a folder change. A close during that
 * time only hides the window and sets closePending_, and endBusy then completes it.
 */
#include "Corvane/src/ui/settings/SettingWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QUrl>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "ui_MainWindowBase.h"
#include "ui_SettingWindow.h"

namespace {

// These are content sizes before the shadow margins. The 224 height is used when there is no sync
// root and the path row is hidden.
constexpr int kContentWidth = 522;
constexpr int kContentHeight = 266;
constexpr int kContentHeightWithoutRoot = 224;
// The top strip of the backdrop: the parent's title bar and shadow margin, where the parent is
// still dragged and nothing closes.
constexpr int kBackdropDragStrip = 48;

const char* const kHelpAddress = "https://help.trovik.example/sync-space/settings";
const char* const kCheckBoxStyle =
    "QCheckBox {color:#3A4056;}QCheckBox::indicator:unchecked {border-image: url(:/png/checkbox-unchecked.png);}"
    "QCheckBox::indicator:checked {border-image: url(:/png/checkbox-checked.png);}";

} // namespace

SettingWindow::SettingWindow(QWidget* parent) : MainWindowBase(parent), form_(new Ui::SettingWindow)
{
    form_->setupUi(ui_->widgetBody);
    // Closing deletes the window, so the destructor runs after each close that is not held back.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::Tool);
    createMaskWidget(parent);
    setContentHeight(kContentHeight);
    setTitleHeight(40);
    setWholeWindowDraggable(false);
    setMinimizeButtonVisible(false);
    setMaximizeButtonVisible(false);
    setStyleSheet("QLabel { color: #7B808F; }");
    ui_->widgetTitle->setStyleSheet("background-color: #FFFFFF;");
    form_->cbExplorer->setStyleSheet(kCheckBoxStyle);
    form_->cbDesktop->setStyleSheet(kCheckBoxStyle);
    connectControls();
    initData();
    form_->pb_stopSyncSpace->hide();
    form_->lbSyncDir->hide();
}

SettingWindow::~SettingWindow()
{
    // Every control is disconnected first, so signals sent while the child widgets are torn down
    // don't reach this half-destroyed window's slots.
    disconnect(form_->pb_restartExplorer, nullptr, this, nullptr);
    disconnect(form_->pb_help, nullptr, this, nullptr);
    disconnect(form_->pb_modifyCachePath, nullptr, this, nullptr);
    disconnect(form_->cbExplorer, nullptr, this, nullptr);
    disconnect(form_->cbDesktop, nullptr, this, nullptr);
    disconnect(form_->pb_stopSyncSpace, nullptr, this, nullptr);
    disconnect(ui_->pbClose, nullptr, this, nullptr);
    emit signalsClose();
    // The backdrop is a child of the parent, not of this window, so it is deleted here; without
    // this it would stay over the parent.
    delete backdrop_;
    delete form_;
}

void SettingWindow::connectControls()
{
    connect(form_->pb_restartExplorer, &QPushButton::clicked, this, &SettingWindow::onRestartExplorer);
    connect(form_->pb_help, &QPushButton::clicked, this, &SettingWindow::onHelp);
    connect(form_->pb_modifyCachePath, &QPushButton::clicked, this, &SettingWindow::onOpenSelectCacheDirectory);
    connect(form_->cbExplorer, &QCheckBox::stateChanged, this, &SettingWindow::onExplorerNavigation);
    connect(form_->cbDesktop, &QCheckBox::stateChanged, this, &SettingWindow::onDesktopIcon);
    // The lambda passes the clicked state on as an int, true becoming 1.
    connect(form_->pb_stopSyncSpace, &QPushButton::clicked, this, [this](bool checked) { onStopSyncSpace(checked); });
    // Any connection from the close button to hide is removed and replaced by onClose, so the
    // button really closes, and so deletes, the window.
    disconnect(ui_->pbClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui_->pbClose, &QPushButton::clicked, this, &SettingWindow::onClose);
}

void SettingWindow::setContentHeight(int height)
{
    const QSize size = shadowSize(kContentWidth, height);
    setMinimumSize(size);
    resize(size);
}

// The check boxes show the stored state; their signals are blocked, so nothing is written.
void SettingWindow::initData()
{
    setTitle(QStringLiteral("同步文件夹设置"));
    // An empty root means there is no sync space. The path row is then hidden and the window made
    // shorter below.
    const QString root = qm::qStringOf(WindowsShellExtensions().getCurrentUidSyncRoot());
    form_->le_cachePath->setText(root);
    form_->le_cachePath->setCursorPosition(0);
    {
        const QSignalBlocker blocker(form_->cbExplorer);
        form_->cbExplorer->setChecked(WindowsShellExtensions().isDesktopNameSpaceRegistered());
    }
    {
        const QSignalBlocker blocker(form_->cbDesktop);
        form_->cbDesktop->setChecked(pathExists(desktopShortcutPath()));
    }
    if (root.isEmpty()) {
        form_->widget_selectCachePath->hide();
        setContentHeight(kContentHeightWithoutRoot);
        form_->pb_stopSyncSpace->setText(QStringLiteral("开启同步空间"));
        form_->pb_stopSyncSpace->setChecked(false);
    }
}

void SettingWindow::createMaskWidget(QWidget* parent)
{
    if (parent == nullptr)
        return;
    backdrop_ = new QWidget(parent);
    // The backdrop is inset 20 pixels on each side of the parent: an 800 by 600 parent gives 760
    // by 560 at (20, 20).
    backdrop_->resize(parent->width() - 40, parent->height() - 40);
    backdrop_->move(20, 20);
    backdrop_->setStyleSheet("background-color: rgba(0,0,0,0.5);border-radius: 5px;");
    backdrop_->setAttribute(Qt::WA_StyledBackground);
    backdrop_->show();
    backdrop_->installEventFilter(this);
}

bool SettingWindow::eventFilter(QObject* watched, QEvent* event)
{
    // While busy, backdrop clicks are passed on untouched, so a click cannot close the window
    // mid-change.
    if (backdrop_ == nullptr || watched != backdrop_ || !idle_)
        return MainWindowBase::eventFilter(watched, event);
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (press || event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // y is measured in backdrop coordinates, which start 20 pixels into the parent. A move
        // below the strip does nothing; only a press there closes the window.
        if (mouse->pos().y() <= kBackdropDragStrip) {
            MainWindowBase::mouseMoveEvent(mouse);
        } else if (press) {
            close();
            emit signalsClose();
        }
    }
    // The event is always handed to the base filter, never consumed here.
    return MainWindowBase::eventFilter(watched, event);
}

void SettingWindow::updateSyncSpaceState(bool enabled)
{
    form_->widget_selectCachePath->setVisible(enabled);
    setContentHeight(enabled ? kContentHeight : kContentHeightWithoutRoot);
    form_->pb_stopSyncSpace->setText(enabled ? QStringLiteral("停用同步空间") : QStringLiteral("开启同步空间"));
    if (enabled) {
        // Only an enabled state re-reads the root from the shell; disabling leaves the old text in
        // the hidden row.
        form_->le_cachePath->setText(qm::qStringOf(WindowsShellExtensions().getCurrentUidSyncRoot()));
        form_->le_cachePath->setCursorPosition(0);
    }
}

void SettingWindow::beginBusy()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    // idle_ turning false makes both closeEvent and the backdrop filter hold back from this point
    // on.
    idle_ = false;
}

// A close asked for while the folder changed was held back until now.
void SettingWindow::endBusy()
{
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // idle_ is set again before the pending close() runs, so closeEvent lets that close through
    // instead of holding it back again.
    idle_ = true;
    if (closePending_)
        close();
}

// While the sync folder changes, the slot that does it is still running: the window only hides
// and closes once the change has ended.
void SettingWindow::closeEvent(QCloseEvent* event)
{
    if (!idle_) {
        closePending_ = true;
        // Ignoring the event keeps the window, which deletes itself on close, alive while the
        // change slot still runs on it.
        event->ignore();
        hide();
        return;
    }
    MainWindowBase::closeEvent(event);
}

void SettingWindow::onClose()
{
    close();
}

void SettingWindow::onOk()
{
    close();
}

void SettingWindow::onCancel()
{
    close();
}

void SettingWindow::onRestartExplorer()
{
    killExplorer(std::wstring());
}

void SettingWindow::onHelp()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpAddress)));
}

// A partially checked state changes nothing; only fully checked or unchecked registers or
// unregisters.
void SettingWindow::onExplorerNavigation(int state)
{
    WindowsShellExtensions shell;
    if (state == Qt::Checked) {
        shell.registerNavigationClsid();
        shell.registerDesktopNameSpace();
    } else if (state == Qt::Unchecked) {
        shell.unregisterClsid_navigation();
        shell.unregisterDesktopNameSpace();
    }
}

void SettingWindow::showMessage(int type, const QString& title, const QString& text)
{
    MessageWindow box(this);
    // MessageWindow takes the text before the title; this wrapper takes the title first.
    box.showMessage(type, text, title);
}
