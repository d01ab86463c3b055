#include "Corvane/src/ui/firstuse/FirstUseWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <spdlog/spdlog.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SettingErrorBox.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/VisibleEntries.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/ui/common/FolderPicker.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "Corvane/src/ui/firstuse/ClashTipWindow.h"
#include "Corvane/src/ui/firstuse/ExitWindow.h"
#include "Corvane/src/ui/firstuse/FormLook.h"
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "Corvane/src/ui/frame/FrameLook.h"
#include "ui_DialogBase.h"
#include "ui_FirstUseWindow.h"

namespace {

constexpr int kContentWidth = 644;
constexpr int kContentHeight = 451;
constexpr int kTitleHeight = 40;
constexpr int kInsideBackup = 6001;
constexpr int kAccepted = 1;
const wchar_t kNavigationFolder[] = L"shell:::{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}";

void sendUsageEvent(const char* eventCode)
{
    emit qm::NetworkManager::getInstance()->signalUmengPointData(eventCode, std::string(), std::string());
}

// The sync folder is a sub-folder of the chosen one named after the user id: an id that is not
// one plain path component would put it somewhere else.
bool userIdNamesOneFolder()
{
    for (const std::string& userId : {LoginValues::userId, getConfigValue("userId")}) {
        if (!userId.empty() && !qm::isPathComponent(userId)) {
            spdlog::error("The user id is no folder name, the sync space is not started. userId={}", userId);
            return false;
        }
    }
    return true;
}

void showStartFailure()
{
    MessageWindow box(nullptr);
    box.showMessage(0, QStringLiteral("开启同步空间失败。"), QStringLiteral("提示"));
}

} // namespace

FirstUseWindow::FirstUseWindow() : DialogBase(nullptr), form_(new Ui::FirstUseWindow)
{
    form_->setupUi(ui_->widgetBody);
    const QSize size = shadowSize(kContentWidth, kContentHeight);
    setMinimumSize(size);
    resize(size);
    setTitle(QStringLiteral("同步空间"));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setTitleHeight(kTitleHeight);
    setTitleLineVisible(false);
    setStyleSheet(qm::firstuse::kGreyLabels);
    disconnect(ui_->pbClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(form_->pb_startUse, &QPushButton::clicked, this, &FirstUseWindow::onOk);
    connect(form_->pb_changeSyncDir, &QPushButton::clicked, this, &FirstUseWindow::onOpenSelectCacheDirectory);
    connect(ui_->pbClose, &QPushButton::clicked, this, &FirstUseWindow::onClose);
    form_->le_cachePath->setText(getDefaultSyncPath());
    form_->le_cachePath->setCursorPosition(0);
}

FirstUseWindow::~FirstUseWindow()
{
    delete clashTipWindow_;
    delete form_;
}

QString FirstUseWindow::cachePathText() const
{
    return form_->le_cachePath->text();
}

QString FirstUseWindow::getDefaultSyncPath()
{
    return qm::qStringOf(getFolderPath(CSIDL_PROFILE)) + QStringLiteral("\\OmbrixBrevan\\")
        + QString::fromStdString(getConfigValue("userId"));
}

// While a run is open (a start or its questions included) a further request only raises it.
void FirstUseWindow::slotShowWindow()
{
    if (isVisible()) {
        qm::frame::bringToFront(this);
        return;
    }
    sendUsageEvent("sync_start_show");
    if (execWithFadeIn() != kAccepted)
        return;
    SyncSpaceWindow::getInstance()->showWithFadeIn();
    sendUsageEvent("sync_home_show");
}

// The picked folder becomes the parent of the user's folder.
void FirstUseWindow::onOpenSelectCacheDirectory()
{
    std::string folder = toBackslashes(qm::pickFolder(nullptr, QStringLiteral("选择文件夹"), {}).toStdString());
    if (folder.empty())
        return;
    if (qm::SyncFileHandler::isSystemFolder(folder)) {
        qm::showSettingError("\"" + folder + "\" 为系统文件夹，无法同步。");
        return;
    }
    if (folder.back() != '\\')
        folder += '\\';
    form_->le_cachePath->setText(QString::fromStdString(toBackslashes(folder + LoginValues::userId)));
    form_->le_cachePath->setCursorPosition(0);
}

// A press while a start runs (the service check and the questions wait in nested loops) is
// ignored. Each wait may end with the dialog closed or quit: then nothing is started.
void FirstUseWindow::onOk()
{
    if (starting_)
        return;
    starting_ = true;
    const QString folder = form_->le_cachePath->text();
    if (!userIdNamesOneFolder())
        showStartFailure();
    else if (mayStartIn(folder) && isVisible())
        startIn(folder);
    starting_ = false;
}

// The service's check, then the question about the files the folder already holds. Every
// answer but 6001 lets the start go on, a failed check included.
bool FirstUseWindow::mayStartIn(const QString& folder)
{
    int code = -1;
    qm::NetworkManager::requestSyncCheckDir(folder.toStdString(),
                                            [&code](const int& answer, const std::string&) { code = answer; });
    if (!isVisible())
        return false;
    if (code == kInsideBackup) {
        MessageWindow box(this);
        box.showMessage(0, QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试。"),
                        QStringLiteral("更换同步目录出错"));
        return false;
    }
    return isDirEmpty(folder) || askToMerge(folder);
}

bool FirstUseWindow::askToMerge(const QString& folder)
{
    if (clashTipWindow_ == nullptr) {
        clashTipWindow_ = new ClashTipWindow(this);
        connect(clashTipWindow_, &DialogBase::signalsClose, this, [this] { clashTipWindow_ = nullptr; });
    }
    clashTipWindow_->setCachePath(folder);
    qm::frame::moveToCenterOf(clashTipWindow_, this);
    return clashTipWindow_->execWithFadeIn() == kAccepted;
}

void FirstUseWindow::startIn(const QString& folder)
{
    sendUsageEvent("sync_start_click");
    qm::Brevan* provider = qm::Brevan::getInstance();
    if (!provider->initProvider(qm::wideOf(folder), false)) {
        provider->stopProvider();
        showStartFailure();
        return;
    }
    WindowsShellExtensions extensions;
    extensions.registerNavigationClsid();
    extensions.registerDesktopNameSpace();
    writeTimeStamp();
    notifyAssociationsChanged();
    openExplorer(kNavigationFolder);
    IntroduceWindow::destroyInstance();
    accept();
}

// Hidden and system entries do not count; a folder that does not exist is empty.
bool FirstUseWindow::isDirEmpty(QString path)
{
    return qm::visibleEntries(path.toStdString()).empty();
}

void FirstUseWindow::writeTimeStamp()
{
    qm::Brevan::writeTimeStamp();
}

void FirstUseWindow::onClose()
{
    ExitWindow exitWindow(this);
    exitWindow.moveToCenter(this);
    if (exitWindow.execWithFadeIn() == kAccepted)
        onOk();
    else if (!exitWindow.isClosedByTitle())
        hide();
}

void FirstUseWindow::moveEvent(QMoveEvent* event)
{
    if (clashTipWindow_ != nullptr)
        qm::frame::moveToCenterOf(clashTipWindow_, this);
    DialogBase::moveEvent(event);
}

// A close request of the system hides the dialog without asking; a running start sees it.
void FirstUseWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
