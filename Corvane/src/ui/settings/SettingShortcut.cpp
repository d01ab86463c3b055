// The settings window's desktop shortcut and the icon file it shows.
#include "Corvane/src/ui/settings/SettingWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSignalBlocker>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "ui_SettingWindow.h"

namespace {

// Whether the file at the Linux path is a plain file holding exactly these bytes. Anything else
// there (a link, a pipe, a folder, other bytes) is not read further.
bool holdsBytes(const QString& linuxPath, const QByteArray& bytes)
{
    const QFileInfo info(linuxPath);
    if (info.isSymLink() || !info.isFile() || info.size() != bytes.size())
        return false;
    QFile file(linuxPath);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

} // namespace

std::string SettingWindow::desktopShortcutPath()
{
    return wideToUtf8(getFolderPath(CSIDL_DESKTOPDIRECTORY)) + "\\" + kDesktopShortcutName;
}

// A shortcut that could not be written leaves the box off.
void SettingWindow::onDesktopIcon(int state)
{
    const std::string link = desktopShortcutPath();
    if (state == Qt::Unchecked) {
        deleteFile(link);
        return;
    }
    if (state != Qt::Checked)
        return;
    const std::string target = SyncDataStore::getInstance()->getCachePath();
    const QString icon = extractResourceFile(QStringLiteral(":/ico/sync_logo.ico"));
    if (target.empty() || !createShortcut(link, target, icon.toStdString())) {
        spdlog::error("Desktop shortcut not written: {} -> {}", link, target);
        const QSignalBlocker blocker(form_->cbDesktop);
        form_->cbDesktop->setChecked(false);
    }
}

// The resource's file in the shared temp folder. A file already there is kept only when it holds
// the resource's bytes; otherwise it is written afresh under a temporary name and renamed, so no
// reader ever sees a part of it. Empty when it cannot be written.
QString SettingWindow::extractResourceFile(const QString& resourcePath)
{
    const std::string folder = wideToUtf8(getFolderPath(CSIDL_COMMON_APPDATA)) + "\\OmbrixBrevan\\temp\\";
    if (!pathExists(folder) && !createDirectories(folder))
        return {};
    const QString target = QString::fromStdString(folder) + QFileInfo(resourcePath).fileName();
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = resource.readAll();
    const QString linuxPath = qm::qtPathOf(target);
    if (holdsBytes(linuxPath, bytes))
        return target;
    // A link planted there is removed, never written through.
    if (QFileInfo(linuxPath).isSymLink())
        QFile::remove(linuxPath);
    QSaveFile file(linuxPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        spdlog::error("Icon file not written: {}", target.toStdString());
        return {};
    }
    return target;
}
