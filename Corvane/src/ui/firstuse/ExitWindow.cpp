/*
 * Builds the leave-sync-space question in code and maps its three ways out. "开始使用" accepts. "退出"
 * hides the dialog and sends a quit request to the maintenance service over its pipe. The title's
 * close button hides the dialog after noting that it was used, which lets the caller tell this
 * exit apart from "退出" once its run returns.
 */
#include "Corvane/src/ui/firstuse/ExitWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "CommonPart/pipe/PipeMessenger.h"
#include "Corvane/src/ui/firstuse/FormLook.h"
#include "ui_DialogBase.h"

namespace {

constexpr int kContentWidth = 368;
constexpr int kContentHeight = 376;
constexpr int kTitleHeight = 40;

const char* const kTitleStyle = "font-family: \"Microsoft YaHei\"; color: #3A4056; font-size: 14px; font-weight: bold;";
const char* const kMessageStyle = "font-family: \"Microsoft YaHei\"; color: #3A4056; font-size: 14px; font-weight: 400;";

} // namespace

ExitWindow::ExitWindow(QWidget* parent) : DialogBase(parent)
{
    // buildForm creates ok_ and exit_, which the connects below need.
    buildForm();
    setWindowFlags(windowFlags() | Qt::Tool);
    const QSize size = shadowSize(kContentWidth, kContentHeight);
    setMinimumSize(size);
    resize(size);
    setTitle(QStringLiteral("提示"));
    setWindowModality(Qt::WindowModal);
    setTitleHeight(kTitleHeight);
    setTitleLineVisible(false);
    setStyleSheet(qm::firstuse::kGreyLabels);
    connect(ok_, &QPushButton::clicked, this, &ExitWindow::onOk);
    connect(exit_, &QPushButton::clicked, this, &ExitWindow::onCancel);
    connect(ui_->pbClose, &QPushButton::clicked, this, &ExitWindow::onClose);
}

void ExitWindow::buildForm()
{
    using namespace qm::firstuse;
    QWidget* form = ui_->widgetBody;
    QVBoxLayout* outer = namedVBox(form, "verticalLayout", 0, {0, 0, 0, 0});
    QWidget* body = addNamedWidget(outer, form, "widgetBody");
    // 280 for the body, 56 for the bottom and the 40-pixel title add up to kContentHeight's 376.
    body->setFixedSize(kContentWidth, 280);
    body->setLayoutDirection(Qt::LeftToRight);
    QVBoxLayout* column = namedVBox(body, "verticalLayout_2", 0, {24, 0, 24, 24});
    QLabel* picture = namedLabel("lb_icon", "", "border-image: url(:/png/sync_exit_pic.png);");
    // 320 pixels plus the 24-pixel side margins fill the 368-pixel body exactly.
    picture->setFixedSize(320, 158);
    column->addWidget(picture);
    QLabel* title = namedLabel("lb_title", "确定要退出同步空间吗？", kTitleStyle);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* message = namedLabel("lb_msg", "退出使用，文件将无法多端自动同步。\n立刻开启随时随地高效办公，轻松提升工作效率",
                                 kMessageStyle);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);

    QWidget* bottom = addNamedWidget(outer, form, "widgetBottom");
    bottom->setFixedSize(kContentWidth, 56);
    // 86 + 76 + 16 + 104 + 86 = 368, so the equal side margins leave room for exactly the two
    // buttons and their spacing.
    QHBoxLayout* buttons = namedHBox("horizontalLayout", 16, {86, 0, 86, 24});
    bottom->setLayout(buttons);
    exit_ = namedButton("pb_exit", "退出", kSecondaryButton, {76, 32});
    ok_ = namedButton("pb_ok", "开始使用", kPrimaryButton, {104, 32});
    buttons->addWidget(exit_);
    buttons->addWidget(ok_);
}

void ExitWindow::onOk()
{
    accept();
}

// The program itself ends only when the maintenance service's quit reaches its own pipe; a
// failed send is logged by the sender and nothing more is shown.
void ExitWindow::onCancel()
{
    // Hiding first removes the window before the quit request goes out; hiding also ends a running
    // exec.
    hide();
    PipeMessenger::sendMaintenanceService(L"quitBrevan");
}

void ExitWindow::onClose()
{
    // Set before hiding, so the flag is already true when the caller's exec returns.
    closedByTitle_ = true;
    hide();
}
