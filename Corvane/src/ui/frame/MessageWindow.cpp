/*
 * Runs a blocking notice or confirmation box. showMessage fills in the title and the first
 * message, applies one entry of kLayouts, centres the box on the owner, fades it in and then spins
 * loop_ until endWait quits it. OK, cancel and the close button all go through finish, which
 * records the answer and closes the window. closeEvent catches any other close while waiting_ is
 * set. waiting_ and result_ are the state shared between the nested loop and these slots, and
 * result() reads the answer once showMessage has returned.
 */
#include "Corvane/src/ui/frame/MessageWindow.h"

#include <QCloseEvent>

#include "ui_MainWindowBase.h"
#include "ui_MessageWindow.h"

namespace {

constexpr int kTitleHeight = 40;

const char* const kOkStyle = "QPushButton{border-radius: 6px; background-color: #3C80FF; color: #FFFFFF; "
                             "font-family: \"Microsoft YaHei\";}";
const char* const kCancelStyle = "QPushButton{border-radius: 6px; background-color: #FFFFFF; color: #6D7380; "
                                 "border: 1px solid #6D7380; font-family: \"Microsoft YaHei\";}";
const char* const kMessageStyle = "color:#3A4056; font-size: 14px; font-weight: 415;";
const char* const kWarningStyle = "font-family: \"Microsoft YaHei\"; color: #FF6C6C; font-size: 14px; font-weight: 400;";

// One type's layout: content size, first-row icon (empty: hidden) and whether it asks.
struct TypeLayout {
    int width;
    int height;
    int iconSize;
    const char* iconStyle;
    bool confirmation;
};

// Indexed by the type passed to showMessage. For example, type 2 gives a 310 by 168 content size,
// an 18-pixel icon showing stop_sync_succeed and no cancel button. Type 1 has no icon but shows
// the second message row and the cancel button.
const TypeLayout kLayouts[] = {
    {463, 192, 0, "", false},
    {478, 204, 0, "", true},
    {310, 168, 18, "border-image: url(:/png/stop_sync_succeed.png);", false},
    {310, 168, 20, "border-image: url(:/png/statusIcon.png);", false},
};

} // namespace

// The base gets no parent, so the box is a top-level window; owner is kept only as the widget to
// centre on.
MessageWindow::MessageWindow(QWidget* owner) : MainWindowBase(nullptr), form_(new Ui::MessageWindow)
{
    form_->setupUi(ui_->widgetBody);
    setWindowFlags(windowFlags() | Qt::Tool);
    owner_ = owner;
    setTitleHeight(kTitleHeight);
    setStyleSheet("QLabel { color: #7B808F; }");
    form_->pb_ok->setStyleSheet(kOkStyle);
    form_->pb_cancel->setStyleSheet(kCancelStyle);
    form_->lb_messageFirst->setStyleSheet(kMessageStyle);
    form_->lb_messageSecond->setStyleSheet(kMessageStyle);
    QFont messageFont = form_->lb_messageFirst->font();
    messageFont.setStyleStrategy(QFont::PreferAntialias);
    form_->lb_messageFirst->setFont(messageFont);
    // The close button is rewired from a plain hide to onCancel, because hide sends no close event
    // and would leave loop_ running with no answer.
    disconnect(ui_->pbClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui_->pbClose, &QPushButton::clicked, this, &MessageWindow::onCancel);
    connect(form_->pb_ok, &QPushButton::clicked, this, &MessageWindow::onOk);
    connect(form_->pb_cancel, &QPushButton::clicked, this, &MessageWindow::onCancel);
}

MessageWindow::~MessageWindow()
{
    delete form_;
}

void MessageWindow::layOut(int type)
{
    // An out-of-range type changes nothing, so the window keeps whatever layout and size it had
    // before and is still shown.
    if (type < 0 || type >= static_cast<int>(std::size(kLayouts)))
        return;
    const TypeLayout& layout = kLayouts[type];
    form_->lb_iconFirst->setVisible(layout.iconSize > 0);
    if (layout.iconSize > 0) {
        form_->lb_iconFirst->setFixedSize(layout.iconSize, layout.iconSize);
        form_->lb_iconFirst->setStyleSheet(layout.iconStyle);
    }
    form_->widgetMessageSecond->setVisible(layout.confirmation);
    form_->pb_cancel->setVisible(layout.confirmation);
    if (layout.confirmation) {
        form_->lb_iconSecond->setFixedSize(24, 24);
        form_->lb_iconSecond->setStyleSheet("image: url(:/png/stop_sync_alert.png);");
        form_->lb_messageSecond->setText(QStringLiteral("停用同步后，本台电脑文件的操作将不再进行同步"));
        form_->lb_messageSecond->setStyleSheet(kWarningStyle);
        form_->pb_ok->setText(QStringLiteral("确定停用"));
        form_->pb_ok->setFixedSize(104, 32);
    }
    // The minimum is set as well as the size, so the window cannot be made smaller than the
    // layout's size.
    const QSize size = shadowSize(layout.width, layout.height);
    setMinimumSize(size);
    resize(size);
}

void MessageWindow::showMessage(int type, const QString& message, const QString& title)
{
    setWindowModality(Qt::ApplicationModal);
    setTitle(title);
    form_->lb_messageFirst->setText(message);
    // Layout runs before moveToCenter, so the window already has its new size when it is placed.
    layOut(type);
    moveToCenter(owner_);
    showWithFadeIn();
    waiting_ = true;
    // Blocks here in a nested event loop until endWait quits it, while the window's own events
    // keep being handled.
    loop_.exec();
}

void MessageWindow::endWait(bool accepted)
{
    waiting_ = false;
    // quit only makes exec return once control gets back to the loop, so result_, set on the next
    // line, is already in place when showMessage returns.
    loop_.quit();
    result_ = accepted;
}

void MessageWindow::finish(bool accepted)
{
    endWait(accepted);
    // close sends a close event, but endWait has already cleared waiting_, so closeEvent does not
    // record a second, false answer over this one.
    close();
}

void MessageWindow::onOk()
{
    finish(true);
}

void MessageWindow::onCancel()
{
    finish(false);
}

void MessageWindow::closeEvent(QCloseEvent* event)
{
    // A close by any other means (the system's close command) must end the wait too.
    if (waiting_)
        endWait(false);
    MainWindowBase::closeEvent(event);
}
