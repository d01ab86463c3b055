/*
 * Fills a list widget with one row per sync folder from the server's folder-list JSON and drives
 * one shared pop-up menu for all rows. Each row's buttons call onNameClicked or onMoreClicked with
 * that row's folder data. These store the folder's id and resolved local path in the widget, and
 * the menu items then act on that stored state. The cancel item is added to or removed from the
 * menu as the clicked row needs.
 */
#include "Corvane/src/ui/syncspace/FileListWidget.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/database/HostConfig.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/BoundedJson.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/jobs/ThreadManager.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "Corvane/src/ui/syncspace/OpenWebPath.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/ui/syncspace/TableCells.h"

namespace {

// Two 34-pixel items, plus the menu's 10-pixel style margin on each side and its 4-pixel top and
// bottom contents margins, give 68 + 20 + 8 = 96; a third item adds 34, giving 130.
constexpr int kMenuWidth = 150;
constexpr int kTwoItemsHeight = 96;
constexpr int kThreeItemsHeight = 130;

struct FolderEntry {
    std::int64_t fileId = 0;
    QString filename;
    QString devicePath;
    bool isLock = false;
};

// The keys a row needs, of their types; anything else skips the entry.
std::optional<FolderEntry> folderEntryOf(const nlohmann::json& entry)
{
    // Returns nothing unless filename and devicePath are strings and fileId is an integer; isLock
    // may be absent, which reads as false, but when present must be a boolean.
    if (!entry.is_object())
        return std::nullopt;
    const auto name = entry.find("filename");
    const auto path = entry.find("devicePath");
    const auto id = entry.find("fileId");
    const auto lock = entry.find("isLock");
    if (name == entry.end() || !name->is_string() || path == entry.end() || !path->is_string() || id == entry.end() ||
        !id->is_number_integer() || (lock != entry.end() && !lock->is_boolean()))
        return std::nullopt;
    return FolderEntry{id->get<std::int64_t>(), QString::fromStdString(name->get<std::string>()),
                       QString::fromStdString(path->get<std::string>()), lock != entry.end() && lock->get<bool>()};
}

// The local path of the custom sync root of the folder at the server path; empty when none.
QString customRootOf(const QString& devicePath)
{
    // Every slash is removed, not only the outer ones: "/Docs/" gives "Docs" and "/a/b" gives
    // "ab". A path made only of slashes gives an empty name and no lookup.
    const QString name = QString(devicePath).remove('/');
    if (name.isEmpty())
        return {};
    return qm::qStringOf(WindowsShellExtensions().getSyncRootBySuffix(qm::wideOf(name)));
}

void usageEvent(const char* button)
{
    emit qm::NetworkManager::getInstance()->signalUmengPointData("sync_home_click", button, std::string());
}

} // namespace

FileListWidget::FileListWidget(QWidget* parent) : QListWidget(parent)
{
    initMenu();
}

FileListWidget::~FileListWidget() = default;

void FileListWidget::initMenu()
{
    // The menu has no parent widget and is owned by menu_, so it lives as long as this list; every
    // action that menuItem makes is a child of it.
    menu_ = std::make_unique<QMenu>();
    menu_->setWindowFlags(menu_->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu_->setAttribute(Qt::WA_TranslucentBackground);
    menu_->setFixedSize(kMenuWidth, kTwoItemsHeight);
    menu_->setStyleSheet("QMenu{background-color:#FFFFFF; border-radius: 6px;  margin:10px; menu-popup: right; "
                         "color:#3A4056;font-size:14px;}");
    menu_->setContentsMargins(0, 4, 0, 4);
    auto* shadow = new QGraphicsDropShadowEffect(menu_.get());
    shadow->setColor(QColor("#E6E6E6"));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(16);
    menu_->setGraphicsEffect(shadow);
    menu_->addAction(menuItem(QStringLiteral("打开同步文件夹"), &FileListWidget::openSyncFolder));
    menu_->addAction(menuItem(QStringLiteral("网页访问"), &FileListWidget::openWebPage));
    // Made once and kept for reuse; in the menu only while it belongs to a custom folder.
    cancelItem_ = menuItem(QStringLiteral("取消本地同步"), &FileListWidget::cancelLocalSync);
}

QWidgetAction* FileListWidget::menuItem(const QString& text, void (FileListWidget::*command)())
{
    // The action is parented to the menu, so the action and the button it owns as default widget
    // are freed with the menu, even while the action is removed from it, as cancelItem_ can be.
    auto* action = new QWidgetAction(menu_.get());
    auto* button = new QPushButton(text);
    button->setStyleSheet("QPushButton{background-color:#FFFFFF; color: #3A4056; border: none;text-align: left; "
                          "padding-left: 15px;}QPushButton::hover{background-color:#F0F8FF; color: #597DFC;}");
    button->setFixedHeight(34);
    button->setLayoutDirection(Qt::LeftToRight);
    action->setDefaultWidget(button);
    action->setProperty("textHeight", 34);
    // The click runs the member on this list, so the command acts on the folder stored by the
    // latest click on a row.
    connect(button, &QPushButton::clicked, this, command);
    return action;
}

void FileListWidget::initStyle()
{
    setStyleSheet("QListWidget{border: none;outline:none;}QListWidget::item:hover { background-color: #F0F9FF; "
                  "}QListWidget::item:selected { background-color: #F0F9FF;}");
    verticalScrollBar()->setStyleSheet(qm::syncspace::kScrollBarStyle);
}

void FileListWidget::updateSyncFolderList(std::string json)
{
    const nlohmann::json data = qm::parseJsonOrDiscarded(json);
    // Text that fails to parse returns before clear(), so the old rows stay; valid JSON without a
    // fileInfoList array clears the rows and adds none.
    if (data.is_discarded()) {
        spdlog::error("Sync folder list is not JSON; the rows stay.");
        return;
    }
    clear();
    const auto list = data.is_object() ? data.find("fileInfoList") : data.end();
    if (!data.is_object() || list == data.end() || !list->is_array())
        return;
    for (const nlohmann::json& value : *list) {
        const std::optional<FolderEntry> entry = folderEntryOf(value);
        if (!entry)
            continue;
        QWidget* row = createItemWidget(entry->fileId, entry->filename, entry->devicePath, entry->isLock);
        auto* item = new QListWidgetItem(this);
        // The row was sized by adjustSize, so the item takes its fixed 46-pixel height;
        // setItemWidget then makes the list the owner of the row.
        item->setSizeHint(row->size());
        setItemWidget(item, row);
    }
}

QWidget* FileListWidget::createItemWidget(std::int64_t fileId, const QString& name, const QString& devicePath,
                                          bool isLock)
{
    auto* row = new QWidget;
    row->setFixedHeight(46);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(10);
    layout->setContentsMargins(12, 0, 36, 0);
    auto* icon = new QLabel;
    icon->setFixedSize(26, 26);
    icon->setStyleSheet("image: url(:/png/file/type_folder_sync.png);");
    layout->addWidget(icon);
    QPushButton* nameButton = qm::syncspace::nameButton(name, " white-space: nowrap;");
    nameButton->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(nameButton);
    layout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* more = new QPushButton;
    more->setObjectName("pb_more");
    more->setStyleSheet("border-image: url(:/png/btn_more.png);");
    more->setFixedSize(24, 24);
    more->setIconSize(QSize(24, 24));
    more->setCursor(Qt::PointingHandCursor);
    layout->addWidget(more);
    // The lambdas copy the row's id, path and lock flag, so each row's buttons keep their own
    // folder; with this as context, they disconnect when the list is destroyed.
    connect(nameButton, &QPushButton::clicked, this, [this, devicePath] { onNameClicked(devicePath); });
    connect(more, &QPushButton::clicked, this,
            [this, fileId, devicePath, isLock] { onMoreClicked(fileId, devicePath, isLock); });
    row->adjustSize();
    return row;
}

void FileListWidget::setThirdItem(bool present)
{
    // Only two fixed items are otherwise in the menu, so a count of three means the cancel item is
    // present; the checks keep it from being added or removed twice.
    const bool shown = menu_->actions().size() == 3;
    if (present && !shown)
        menu_->addAction(cancelItem_);
    if (!present && shown)
        menu_->removeAction(cancelItem_);
    menu_->setFixedSize(kMenuWidth, present ? kThreeItemsHeight : kTwoItemsHeight);
}

// A locked folder offers no local cancel, and its menu looks up no custom root.
void FileListWidget::onMoreClicked(std::int64_t fileId, const QString& devicePath, bool isLock)
{
    currentFileId_ = fileId;
    currentPath_ = devicePath;
    custom_ = false;
    // A locked folder skips the lookup, so its root is empty, custom_ stays false and the path
    // stays the server path.
    const QString root = isLock ? QString() : customRootOf(devicePath);
    if (!root.isEmpty()) {
        currentPath_ = root;
        custom_ = true;
    }
    // setThirdItem is skipped only for an unlocked folder with no root while the item is already
    // out; in that case the menu already has two items and the two-item height.
    if (isLock || menu_->actions().size() == 3 || !root.isEmpty())
        setThirdItem(!root.isEmpty());
    showMenu();
}

void FileListWidget::onNameClicked(const QString& devicePath)
{
    currentPath_ = devicePath;
    custom_ = false;
    const QString root = customRootOf(devicePath);
    if (!root.isEmpty()) {
        currentPath_ = root;
        custom_ = true;
    }
    openSyncFolder();
}

void FileListWidget::showMenu()
{
    const QPoint cursor = QCursor::pos();
    // Places the menu's right edge at the cursor; exec returns only after the menu closes.
    menu_->exec(QPoint(cursor.x() - menu_->width(), cursor.y()));
}

void FileListWidget::openSyncFolder()
{
    QString resolved = currentPath_;
    // A non-custom folder opens the sync cache folder itself: the store's cache path, or the
    // current user's sync root when that path is empty, with its slashes turned to backslashes.
    if (!custom_) {
        std::string cache = SyncDataStore::getInstance()->getCachePath();
        if (cache.empty())
            cache = qm::qStringOf(WindowsShellExtensions().getCurrentUidSyncRoot()).toStdString();
        resolved = QString::fromStdString(toBackslashes(cache));
    }
    spdlog::info("[openSyncFolder] custom={}, devicePath={}, resolvedPath={}", custom_, currentPath_.toStdString(),
                 resolved.toStdString());
    openExplorer(qm::wideOf(resolved));
    usageEvent("file_open");
}

void FileListWidget::openWebPage()
{
    qm::openSyncSpacePage(QString::fromStdString(peekHostApiByName("electron", "baseDomain")),
                          QString::number(currentFileId_));
    usageEvent("web_open");
}

void FileListWidget::cancelLocalSync()
{
    // The command runs from a button inside the open menu, so the menu is hidden before any
    // message box or wait cursor appears.
    menu_->hide();
    if (!SyncTaskQueue::isEmpty()) {
        MessageWindow box(SyncSpaceWindow::getInstance());
        box.showMessage(0,
                        QStringLiteral("您的同步文件夹中有同步任务正在进行或发生其他问题，请在“同步已完成”状态后再进行操作。"),
                        QStringLiteral("删除同步目录出错"));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (qm::Brevan::getInstance()->deleteCustomSyncDir(qm::wideOf(currentPath_))) {
        const std::string name = qm::windowsFileName(currentPath_).toStdString();
        const std::string cache = SyncDataStore::getInstance()->getCachePath();
        // After the custom folder is deleted, only the listed folder whose filename equals the
        // last part of the custom path gets a sandbox placeholder and a fetch of its placeholders
        // under cache\filename.
        qm::NetworkManager::getInstance()->requestSyncFolderList([&](const bool&, const fileInfo_t& info) {
            if (info.filename != name)
                return;
            qm::SyncFileHandler::createSandboxPlaceholder(info);
            ThreadManager::getInstance()->startFetchPlaceholders({{info.fileId, cache + "\\" + info.filename}});
        });
    }
    QApplication::restoreOverrideCursor();
}
