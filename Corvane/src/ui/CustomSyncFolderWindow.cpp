/*
 * Builds and fills the dialog that confirms turning one local folder into its own sync folder. The
 * form is built once in the constructor. Each onShowCustomFolderWindow call first restores the
 * full layout (size, path row, status row, heading), and then layOutForType adjusts it for the
 * window type, so one type's layout never carries into the next show. For a folder that can be
 * created, the status line depends on calcFolderSize, a recursive walk that stops once the running
 * total reaches kLargeFolderBytes. The OK button only hides the window.
 */
#include "Corvane/src/ui/CustomSyncFolderWindow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/model/MetaTypes.h"
#include "ui_MainWindowBase.h"

namespace qm {

namespace {

constexpr int kContentWidth = 460;
constexpr int kContentHeight = 290;
constexpr int kStartedHeight = 200;
// Total at or above which the large-folder text replaces the ready text; calcFolderSize also stops
// counting once it is reached.
constexpr std::int64_t kLargeFolderBytes = 262144000;

const char* const kHeading = "创建同步文件夹";
const char* const kLargeFolderText = "该文件有超过250MB的内容，同步它将花费较长时间，确定同步？";

QString textStyle(const char* colour, int pixels)
{
    return QString("font-family: \"Microsoft YaHei\"; color: %1; font-size: %2px; font-weight: 400;")
        .arg(colour)
        .arg(pixels);
}

// A fixedHeight of 0 or below leaves the label's height to the layout.
QLabel* styledLabel(const QString& text, const QString& style, int fixedHeight)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(style);
    if (fixedHeight > 0)
        label->setFixedHeight(fixedHeight);
    return label;
}

// Returns the row widget and hands back its horizontal layout through the reference, so the caller
// can fill the row and later show or hide it as one widget.
QWidget* rowWidget(QHBoxLayout*& layout, int spacing, int topMargin)
{
    auto* row = new QWidget;
    layout = new QHBoxLayout(row);
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, topMargin, 0, 0);
    return row;
}

// The part after the last backslash; the whole text when there is none.
QString lastPiece(const QString& path)
{
    // Only backslashes count: "C:\Work\Docs" gives "Docs", "C:/Work/Docs" comes back whole, and a
    // path ending in a backslash gives an empty text.
    const int slash = path.lastIndexOf(QChar('\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

CustomSyncFolderWindow::CustomSyncFolderWindow() : MainWindowBase(nullptr)
{
    buildForm();
    raise();
    registerCustomFolderWindowMetaType();
    setContentSize(kContentWidth, kContentHeight);
    setTitle(QStringLiteral("同步文件夹"));
    setTitleHeight(40);
    // The button's only handler; see onBtnOk.
    connect(okButton_, &QPushButton::clicked, this, &CustomSyncFolderWindow::onBtnOk);
}

void CustomSyncFolderWindow::buildForm()
{
    auto* layout = new QVBoxLayout(ui_->widgetBody);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 0, 24, 24);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 24, 0, 0);
    auto* folderIcon = new QLabel;
    folderIcon->setFixedSize(56, 56);
    folderIcon->setStyleSheet("border-image:url(:/png/customFolder.png);");
    top->addWidget(folderIcon);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(4);
    headings->setContentsMargins(16, 0, 0, 0);
    heading_ = styledLabel(QString::fromUtf8(kHeading), textStyle("#3C80FF", 16), 24);
    headings->addWidget(heading_);
    headings->addWidget(styledLabel(QStringLiteral("一键同步文件到云端，轻松提高工作效率"), textStyle("#3A4056", 14), 24));
    top->addLayout(headings);
    layout->addLayout(top);

    QHBoxLayout* pathLayout = nullptr;
    // The path and status rows are widgets rather than bare layouts, so layOutForType can hide
    // each one for the started form.
    pathRow_ = rowWidget(pathLayout, 12, 24);
    pathLayout->addWidget(styledLabel(QStringLiteral("本地路径"), textStyle("#7B808F", 14), 0));
    pathField_ = new QLineEdit;
    pathField_->setObjectName("le_folderPath");
    pathField_->setMinimumHeight(32);
    // The path comes only from onShowCustomFolderWindow; the user can read it but not edit it.
    pathField_->setReadOnly(true);
    pathField_->setStyleSheet("padding-left: 12px; border-radius: 6px; background-color:#F0F3FA; color: #3A4056; "
                              "font-size: 14px; font-weight: 400;");
    pathLayout->addWidget(pathField_);
    layout->addWidget(pathRow_);

    QHBoxLayout* statusLayout = nullptr;
    statusRow_ = rowWidget(statusLayout, 4, 10);
    statusIcon_ = new QLabel;
    statusIcon_->setFixedSize(24, 24);
    // Its visibility is set per type in layOutForType, and only the warning types show it.
    statusIcon_->setStyleSheet("border-image:url(:/png/stop_sync_alert.png);");
    statusLayout->addWidget(statusIcon_);
    // The large-folder text is only the initial status; layOutForType replaces it on every show.
    status_ = styledLabel(QString::fromUtf8(kLargeFolderText), textStyle("#7B808F", 14), 24);
    statusLayout->addWidget(status_);
    layout->addWidget(statusRow_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 24, 0, 0);
    buttons->addStretch();
    okButton_ = new QPushButton(QStringLiteral("完成"));
    okButton_->setObjectName("pb_ok");
    okButton_->setFixedSize(76, 32);
    okButton_->setCursor(Qt::PointingHandCursor);
    okButton_->setStyleSheet("QPushButton{border-radius: 6px; background-color: #3C80FF; color: #FFFFFF; "
                             "font-family: \"Microsoft YaHei\";}");
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    layout->addStretch();
}

void CustomSyncFolderWindow::setContentSize(int width, int height)
{
    const QSize size = shadowSize(width, height);
    setMinimumSize(size);
    resize(size);
}

void CustomSyncFolderWindow::onShowCustomFolderWindow(QString path, customFolderWindowType type, QString message)
{
    // The started form shrinks the window, hides both rows and changes the heading. Each show
    // therefore puts all of these back before the new type is applied.
    setContentSize(kContentWidth, kContentHeight);
    show();
    type_ = type;
    path_ = path.toStdString();
    pathField_->setText(path);
    // The cursor goes to the start, so a long path shows its beginning rather than its end.
    pathField_->setCursorPosition(0);
    pathRow_->setVisible(true);
    statusRow_->setVisible(true);
    heading_->setText(QString::fromUtf8(kHeading));
    layOutForType(type, path, message);
    showToFront();
}

void CustomSyncFolderWindow::layOutForType(customFolderWindowType type, const QString& path, const QString& message)
{
    // A server conflict, a refusal and a backup are warnings, shown in red text with the alert
    // icon; the ready and large-folder texts stay grey without the icon.
    const bool warning = type == CustomFolderExistsOnServer || type == CustomFolderRefused || type == CustomFolderUnderBackup;
    statusIcon_->setVisible(warning);
    // The started form hides the status row, so its style is left as it was. The backup text is
    // set at 12 px and every other text at 14 px.
    if (type != CustomFolderSyncStarted)
        status_->setStyleSheet(textStyle(warning ? "#FF6C6C" : "#7B808F", type == CustomFolderUnderBackup ? 12 : 14));
    switch (type) {
    case CustomFolderCanCreate: {
        status_->setText(QStringLiteral("同步准备就绪"));
        std::int64_t total = 0;
        // The walk runs here on the calling thread, so a large tree holds up this call until the
        // walk ends or the total reaches the limit.
        calcFolderSize(path, total);
        // Example: files of 200000000 and 100000000 bytes total 300000000, which is at or above
        // the limit, so the warning replaces the ready text. A total of 262143999 keeps the ready
        // text.
        if (total >= kLargeFolderBytes)
            status_->setText(QString::fromUtf8(kLargeFolderText));
        break;
    }
    case CustomFolderExistsOnServer:
        status_->setText(QStringLiteral("您已有一个名为“") + lastPiece(path) + QStringLiteral("”的同步文件夹"));
        break;
    case CustomFolderRefused:
        // An empty server message falls back to the fixed limit text; any other message is shown
        // as received.
        status_->setText(message.isEmpty() ? QStringLiteral("同步文件夹已超出最大数量限制") : message);
        break;
    case CustomFolderUnderBackup:
        status_->setText(QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试"));
        break;
    case CustomFolderSyncStarted:
        // Uses the shorter height; the next show restores kContentHeight.
        setContentSize(kContentWidth, kStartedHeight);
        pathRow_->setVisible(false);
        statusRow_->setVisible(false);
        heading_->setText(QStringLiteral("文件夹已开始同步"));
        break;
    }
}

void CustomSyncFolderWindow::calcFolderSize(const QString& path, std::int64_t& total)
{
    for (auto& entry : DirIterator(path.toStdString())) {
        // Checked before each entry, so the last file counted can carry total past the limit. Once
        // the limit is reached, each level of the recursion returns at its next entry. Total is
        // never reset here, so callers start it at 0.
        if (total >= kLargeFolderBytes)
            return;
        const std::string name = entry.name();
        // The "." and ".." entries lead back into this folder or its parent, and following them
        // would never end.
        if (name == "." || name == "..")
            continue;
        // The recursion shares the same total, so the limit holds across the whole tree and not
        // per subfolder.
        if (isDirectory(entry.path()))
            calcFolderSize(QString::fromStdString(entry.path()), total);
        else
            total += getFileSize(entry.path());
    }
}

// Starting the folder's own sync root comes with the provider (issue of the sync provider
// lifecycle); until then the button closes the window.
void CustomSyncFolderWindow::onBtnOk()
{
    // The window is hidden, not destroyed, and the single instance is reused by the next
    // onShowCustomFolderWindow.
    hide();
}

} // namespace qm
