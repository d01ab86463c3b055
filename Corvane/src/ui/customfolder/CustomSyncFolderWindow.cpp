/*
 * Shows the window that confirms making a picked folder into a sync folder of its own, laid out
 * according to the server's answer about it. Each showing resets the size, heading and middle
 * rows, stores the folder and answer type, and then lets layOutForType set the icon, status style
 * and text. onBtnOk acts on the stored type and path. It only hides the window unless creation is
 * allowed; otherwise it starts the folder, requests a new folder list and re-shows the window in
 * its started layout.
 */
#include "Corvane/src/ui/customfolder/CustomSyncFolderWindow.h"

#include <vector>

#include <QApplication>
#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/model/MetaTypes.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/ui/common/QtPathPair.h"
#include "ui_CustomSyncFolderWindow.h"
#include "ui_MainWindowBase.h"

namespace qm {

namespace {

constexpr int kContentWidth = 460;
constexpr int kContentHeight = 290;
constexpr int kStartedHeight = 200;
// 250 × 1024 × 1024 bytes, the 250MB that the large-folder notice names.
constexpr std::int64_t kLargeFolderBytes = 262144000;
// Entries the size count leaves out: links (they may loop) and what the user does not see.
constexpr DWORD kUncounted = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

const char* const kHeading = "创建同步文件夹";
const char* const kLargeFolderText = "该文件有超过250MB的内容，同步它将花费较长时间，确定同步？";

QString textStyle(const char* colour, int pixels)
{
    return QString("font-family: \"Microsoft YaHei\"; color: %1; font-size: %2px; font-weight: 400;")
        .arg(colour)
        .arg(pixels);
}

} // namespace

CustomSyncFolderWindow::CustomSyncFolderWindow() : MainWindowBase(nullptr), form_(new Ui::CustomSyncFolderWindow)
{
    // The generated form fills the base window's body. form_ is owned here and deleted in the
    // destructor.
    form_->setupUi(ui_->widgetBody);
    raise();
    registerCustomFolderWindowMetaType();
    setContentSize(kContentWidth, kContentHeight);
    setTitle(QStringLiteral("同步文件夹"));
    setTitleHeight(40);
    applyStyles();
    connect(form_->pb_ok, &QPushButton::clicked, this, &CustomSyncFolderWindow::onBtnOk);
}

CustomSyncFolderWindow::~CustomSyncFolderWindow()
{
    delete form_;
}

void CustomSyncFolderWindow::applyStyles()
{
    ui_->lbTitle->setStyleSheet(textStyle("#7B808F", 14));
    form_->lb_iconFolder->setStyleSheet("border-image:url(:/png/customFolder.png);");
    form_->lb_icon2->setStyleSheet("border-image:url(:/png/stop_sync_alert.png);");
    form_->lb_text1->setStyleSheet(textStyle("#3C80FF", 16));
    form_->lb_text2->setStyleSheet(textStyle("#3A4056", 14));
    form_->lb_text3->setStyleSheet(textStyle("#7B808F", 14));
    form_->lb_text4->setStyleSheet(textStyle("#7B808F", 14));
    form_->le_folderPath->setStyleSheet("padding-left: 12px; border-radius: 6px; background-color:#F0F3FA; "
                                        "color: #3A4056; font-size: 14px; font-weight: 400;");
    form_->pb_ok->setStyleSheet("QPushButton{border-radius: 6px; background-color: #3C80FF; color: #FFFFFF; "
                                "font-family: \"Microsoft YaHei\";}");
}

QString CustomSyncFolderWindow::pathText() const
{
    return form_->le_folderPath->text();
}

bool CustomSyncFolderWindow::pathIsReadOnly() const
{
    return form_->le_folderPath->isReadOnly();
}

QString CustomSyncFolderWindow::statusText() const
{
    return form_->lb_text4->text();
}

QString CustomSyncFolderWindow::headingText() const
{
    return form_->lb_text1->text();
}

void CustomSyncFolderWindow::setContentSize(int width, int height)
{
    // Minimum and current size are both set, so the window neither opens nor can be dragged
    // smaller than its content.
    const QSize size = shadowSize(width, height);
    setMinimumSize(size);
    resize(size);
}

void CustomSyncFolderWindow::onShowCustomFolderWindow(QString path, customFolderWindowType type, QString message)
{
    // The started layout shrinks the window, hides the middle rows and changes the heading, so
    // every showing undoes those changes first.
    setContentSize(kContentWidth, kContentHeight);
    show();
    // type_ and path_ are what onBtnOk acts on; path_ is also what a running start compares
    // against.
    type_ = type;
    path_ = path.toStdString();
    form_->le_folderPath->setText(path);
    form_->le_folderPath->setCursorPosition(0);
    form_->hWidgetMiddle->setVisible(true);
    form_->hWidgetMiddle2->setVisible(true);
    form_->lb_text1->setText(QString::fromUtf8(kHeading));
    layOutForType(type, path, message);
    showToFront();
}

void CustomSyncFolderWindow::layOutForType(customFolderWindowType type, const QString& path, const QString& message)
{
    const bool warning = type == CustomFolderExistsOnServer || type == CustomFolderRefused || type == CustomFolderUnderBackup;
    form_->lb_icon2->setVisible(warning);
    // The started layout keeps the status label's previous style.
    if (type != CustomFolderSyncStarted)
        form_->lb_text4->setStyleSheet(textStyle(warning ? "#FF6C6C" : "#7B808F", type == CustomFolderUnderBackup ? 12 : 14));
    QLabel* status = form_->lb_text4;
    switch (type) {
    case CustomFolderCanCreate: {
        status->setText(QStringLiteral("同步准备就绪"));
        std::int64_t total = 0;
        // This runs on the GUI thread, starting from 0. The walk stops at the limit, so a huge
        // folder is counted only until it passes 250MB.
        calcFolderSize(path, total);
        if (total >= kLargeFolderBytes)
            status->setText(QString::fromUtf8(kLargeFolderText));
        break;
    }
    case CustomFolderExistsOnServer:
        status->setText(QStringLiteral("您已有一个名为“") + windowsFileName(path) + QStringLiteral("”的同步文件夹"));
        break;
    case CustomFolderRefused:
        // A refusal text from the server wins over the default limit notice.
        status->setText(message.isEmpty() ? QStringLiteral("同步文件夹已超出最大数量限制") : message);
        break;
    case CustomFolderUnderBackup:
        status->setText(QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试"));
        break;
    case CustomFolderSyncStarted:
        setContentSize(kContentWidth, kStartedHeight);
        form_->hWidgetMiddle->setVisible(false);
        form_->hWidgetMiddle2->setVisible(false);
        form_->lb_text1->setText(QStringLiteral("文件夹已开始同步"));
        break;
    }
}

// Folders wait in a list of their own, so a deep tree costs memory, never stack.
void CustomSyncFolderWindow::calcFolderSize(const QString& path, std::int64_t& total)
{
    // total is only ever added to, so callers pass it in at 0. A total already at the limit
    // returns without walking.
    std::vector<std::string> folders{path.toStdString()};
    while (!folders.empty() && total < kLargeFolderBytes) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        for (auto& entry : DirIterator(folder)) {
            const std::string name = entry.name();
            if (name == "." || name == ".." || (entry.attributes() & kUncounted) != 0)
                continue;
            // Sub-folders wait on the list and are walked last in, first out; files add their
            // size.
            if (entry.attributes() & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back(entry.path());
            else
                total += entry.size();
            // Checking after each file means total can end above the limit by at most that file:
            // 249MB followed by a 10MB file returns with 259MB.
            if (total >= kLargeFolderBytes)
                return;
        }
    }
}

// The start lets events through while it waits for the server, so a second press, or a new
// showing for another folder, can arrive meanwhile: the press is ignored, and the "started"
// notice only replaces the folder it belongs to.
void CustomSyncFolderWindow::onBtnOk()
{
    if (starting_)
        return;
    if (type_ != CustomFolderCanCreate) {
        hide();
        return;
    }
    starting_ = true;
    // The folder is copied before the wait, because a new showing can replace path_ during it.
    const std::string started = path_;
    // The wait cursor is restored on both outcomes, before starting_ is cleared.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = Brevan::getInstance()->startCustomSyncDir(started, -1, true);
    // The folder list is requested only after a successful start.
    if (ok)
        NetworkManager::getInstance()->requestSyncFolderList();
    QApplication::restoreOverrideCursor();
    starting_ = false;
    if (!ok) {
        spdlog::info("Custom sync folder not started: {}", started);
        if (path_ == started)
            hide();
        return;
    }
    if (path_ == started)
        onShowCustomFolderWindow(QString::fromStdString(started), CustomFolderSyncStarted);
}

} // namespace qm
