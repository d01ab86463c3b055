// The settings window's change of the sync folder: the checks in their order, the service's
// check, then the move of the sync root.
#include "Corvane/src/ui/settings/SettingWindow.h"

#include <spdlog/spdlog.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SettingErrorBox.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/common/FolderPicker.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "ui_SettingWindow.h"

namespace {

constexpr int kMaxFolderNameLength = 70;  // UTF-16 units
constexpr int kBackupCode = 6001;

const char* const kChangeError = "更换同步目录出错";
const char* const kTasksPending =
    "您的同步文件夹中有同步任务正在进行或发生其他问题，请在“同步已完成”状态后再进行路径更换。";
const char* const kNameTooLong = "启动同步失败，错误：同步文件夹名称超过最大限制70个字符。";
const char* const kUnderBackup = "本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试。";
const char* const kBadUserId = "用户信息无效，无法更换同步目录。";
const char* const kChangeFailed = "更换同步目录失败，同步空间已停用。";
const wchar_t* const kSyncSpaceFolder = L"shell:::{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}";

// Windows paths compare without regard to case.
bool overlaps(const QString& root, const QString& folder)
{
    return root.contains(folder, Qt::CaseInsensitive) || folder.contains(root, Qt::CaseInsensitive);
}

} // namespace

// Each refusal ends the change; from the pick on, the window is busy until the end.
void SettingWindow::onOpenSelectCacheDirectory()
{
    if (!SyncTaskQueue::isEmpty()) {
        showMessage(0, QString::fromUtf8(kChangeError), QString::fromUtf8(kTasksPending));
        return;
    }
    const QString answer = qm::pickFolder(nullptr, QStringLiteral("选择文件夹"), QString());
    beginBusy();
    const QString folder = checkedNewFolder(answer);
    if (!folder.isEmpty())
        changeSyncFolder(folder);
    endBusy();
}

// The new sync folder (the picked folder plus the user id), or empty when the pick was cancelled
// or refused; a refusal has been shown.
QString SettingWindow::checkedNewFolder(const QString& answer)
{
    if (qm::windowsFileName(answer).size() > kMaxFolderNameLength) {
        showMessage(0, QString::fromUtf8(kChangeError), QString::fromUtf8(kNameTooLong));
        return {};
    }
    if (answer.isEmpty())
        return {};
    if (qm::SyncFileHandler::isSystemFolder(answer.toStdString())) {
        qm::showSettingError("\"" + answer.toStdString() + "\" 为系统文件夹，无法同步。");
        return {};
    }
    // The user id becomes a folder name: one that could climb out of the picked folder or name
    // another drive is refused.
    if (!LoginValues::userId.empty() && !qm::isPathComponent(LoginValues::userId)) {
        spdlog::error("The user id cannot name a folder: {}", LoginValues::userId);
        showMessage(0, QString::fromUtf8(kChangeError), QString::fromUtf8(kBadUserId));
        return {};
    }
    QString folder = answer;
    if (!folder.endsWith(QChar('\\')))
        folder += QChar('\\');
    folder += QString::fromStdString(LoginValues::userId);
    const QString root = qm::qStringOf(WindowsShellExtensions().getCurrentUidSyncRoot());
    if (folder.compare(root, Qt::CaseInsensitive) == 0)
        return {};
    if (!root.isEmpty() && overlaps(root, folder)) {
        showMessage(0, QString::fromUtf8(kChangeError),
                    QStringLiteral("您选择的路径：“") + folder + QStringLiteral("”与另—个同步根目录重叠，请选择其他路径。"));
        return {};
    }
    return passesLateChecks(folder) ? folder : QString();
}

// The checks that may have changed while the user picked: the task queue, then the service.
bool SettingWindow::passesLateChecks(const QString& folder)
{
    if (!SyncTaskQueue::isEmpty()) {
        showMessage(0, QString::fromUtf8(kChangeError), QString::fromUtf8(kTasksPending));
        return false;
    }
    int code = -1;
    qm::NetworkManager::requestSyncCheckDir(folder.toStdString(),
                                            [&code](const int& answered, const std::string&) { code = answered; });
    if (code == kBackupCode) {
        showMessage(0, QString::fromUtf8(kChangeError), QString::fromUtf8(kUnderBackup));
        return false;
    }
    return true;
}

// A failed move has stopped the old root already: the user is told that sync is off now.
void SettingWindow::changeSyncFolder(const QString& folder)
{
    if (qm::Brevan::getInstance()->changeSyncCachePath(qm::wideOf(folder))) {
        form_->le_cachePath->setText(folder);
        form_->le_cachePath->setCursorPosition(0);
        notifyAssociationsChanged();
        openExplorer(kSyncSpaceFolder);
        return;
    }
    showMessage(3, QStringLiteral("提示"), QString::fromUtf8(kChangeFailed));
    updateSyncSpaceState(false);
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateNoTask, QString());
}
