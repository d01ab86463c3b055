// The context-menu item that makes a folder outside the sync roots a sync folder of its own.
#include "Corvane/src/app/SignalStation.h"

#include <atomic>

#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/ui/common/QtPathPair.h"

namespace qm {

namespace {

constexpr int kMaxFolderNameLength = 70;

std::atomic<bool> warningOpen{false};

void showSettingWarning(const QString& text)
{
    MessageBoxW(nullptr, wideOf(text).c_str(), L"设置错误", MB_ICONWARNING);
}

// The box is shown on the main thread, and the pipe thread does not wait until the user has
// closed it: every other client of the pipe would wait as long. One at a time: a warning asked
// for while one is open is not stacked on it.
void warnSettingError(const QString& text)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        showSettingWarning(text);
        return;
    }
    if (warningOpen.exchange(true)) {
        spdlog::info("Setting warning not shown, another one is open: {}", text.toStdString());
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [text] {
            showSettingWarning(text);
            warningOpen = false;
        },
        Qt::QueuedConnection);
}

} // namespace

// Each refusal ends the operation; the server's check runs last and blocks until it answered.
void SignalStation::syncCustomDir(const QString& path)
{
    const std::string utf8 = path.toStdString();
    if (windowsFileName(path).size() > kMaxFolderNameLength) {
        warnSettingError(QStringLiteral("启动同步失败，错误：同步文件夹名称超过最大限制70个字符。"));
    } else if (isDriveRoot(toBackslashes(utf8))) {
        warnSettingError(QStringLiteral("无法创建文件夹 \"") + path + QStringLiteral("\"\uFF0C请选择其他的路径。"));
    } else if (SyncFileHandler::isSystemFolder(utf8)) {
        warnSettingError(QStringLiteral("\"") + path + QStringLiteral("\" 为系统文件夹，无法同步。"));
    } else if (SyncFileHandler::containsSyncRoot(utf8)) {
        emit signalsShowMessageBox(QStringLiteral("同步目录出错"),
                                   QStringLiteral("您选择的路径：“") + path
                                       + QStringLiteral("”与另—个同步根目录重叠，请选择其他路径。"));
    } else {
        NetworkManager::requestSyncCheckDir(
            utf8, [this, path](const int& code, const std::string& message) { onSyncCheckDirResult(path, code, message); });
    }
}

void SignalStation::onSyncCheckDirResult(const QString& path, const int& code, const std::string& message)
{
    const QString text = QString::fromStdString(message);
    switch (code) {
    case 0:
        emit signalsShowCustomFolderWindow(path, CustomFolderCanCreate, QString());
        break;
    case 5074:
        emit signalsShowCustomFolderWindow(path, CustomFolderExistsOnServer, QString());
        break;
    case 5075:
        emit signalsShowCustomFolderWindow(path, CustomFolderRefused, text);
        break;
    case 6001:
        emit signalsShowCustomFolderWindow(path, CustomFolderUnderBackup, text);
        break;
    default:
        break;
    }
}

} // namespace qm
