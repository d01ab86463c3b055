/*
 * Builds the explanation window from the kSections table and shows it in one of two sizes.
 * buildForm lays out each section as a question label followed by its four lines, then adds a
 * centred OK button. showTips and slotShowPopup both go through showForm, and the two differ only
 * in whether the button shows and in the window height. OK closes the window and then emits
 * signalsShowFirstWindow.
 */
#include "Corvane/src/ui/IntroduceWindow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui_MainWindowBase.h"

namespace {

constexpr int kContentWidth = 528;
constexpr int kTipHeight = 368;
constexpr int kPopupHeight = 424;

const char* const kQuestionStyle = "font-family: \"Microsoft YaHei\"; font-weight: 400; padding-left: 8px; "
                                   "border-radius: 6px; background-color: #E8F3FF; color: #597DFC; font-size: 14px;";
const char* const kLineStyle = "font-family: \"Microsoft YaHei\"; font-weight: 400; color: #3A4056; font-size: 12px;";
const char* const kExplanationStyle =
    "font-family: \"Microsoft YaHei\"; font-weight: 400; color: #7B808F; font-size: 12px;";
const char* const kOkStyle = "QPushButton{border-radius: 6px; background-color: #3C80FF; color: #FFFFFF; "
                             "font-family: \"Microsoft YaHei\";}";

// One question and its two numbered answers, each with its explanation.
struct Section {
    const char* question;
    // Even slots hold the numbered answers and odd slots their explanations; buildForm styles them
    // by this order. A "\n" inside a text sets its line break.
    const char* lines[4];
};

const Section kSections[] = {
    {"同步盘和备份盘的区别是什么？",
     {"1、同步盘是双向实时同步，主要用于文件/文件夹内容的存储服务：",
      "当用户在设备A上修改、删除或新增文件时，其他同步的设备（如云端或者设备B）上的内\n容也会同步更新，以确保多个设备之间文件的一致性。",
      "2、备份盘是单向增量同步，主要用于备份数据的工具：",
      "当用户在本地设备上修改、新增文件时，云端会同步修改、新增。但当云端新增、修改文件\n时，本地不会变化。"}},
    {"同步盘和备份盘的使用场景是什么?",
     {"1、同步盘适用于需要在多台设备间文件保持同步更新的场景",
      "如：跨设备办公、与团队成员共享文件、协同办公等。同步盘单个上传文件不可超过5GB。",
      "2、备份盘适用于需要保存备份大量数据，以防数据丢失或损坏的场景", "如：企业数据备份、个人重要文件存档等。"}},
};

QLabel* styledLabel(const char* text, const char* style)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setStyleSheet(style);
    return label;
}

} // namespace

IntroduceWindow::IntroduceWindow() : MainWindowBase(nullptr)
{
    buildForm();
    setTitle(QStringLiteral("同步空间"));
    // The window has no title row, but with the whole window draggable it can still be moved.
    setTitleHeight(0);
    setWholeWindowDraggable(true);
    connect(okButton_, &QPushButton::clicked, this, &IntroduceWindow::onOk);
}

void IntroduceWindow::buildForm()
{
    // This is the same width showForm gives shadowSize, so the body is never narrower than the
    // window's content.
    ui_->widgetBody->setMinimumWidth(kContentWidth);
    auto* layout = new QVBoxLayout(ui_->widgetBody);
    layout->setSpacing(24);
    layout->setContentsMargins(24, 24, 24, 24);
    for (const Section& section : kSections) {
        auto* block = new QVBoxLayout;
        block->setSpacing(12);
        QLabel* question = styledLabel(section.question, kQuestionStyle);
        question->setFixedHeight(32);
        block->addWidget(question);
        // line % 2 picks the style: indexes 0 and 2 get kLineStyle (dark) and indexes 1 and 3 get
        // kExplanationStyle (grey).
        for (int line = 0; line < 4; ++line)
            block->addWidget(styledLabel(section.lines[line], line % 2 == 0 ? kLineStyle : kExplanationStyle));
        layout->addLayout(block);
    }
    okButton_ = new QPushButton(QStringLiteral("知道了"));
    okButton_->setObjectName("pb_ok");
    okButton_->setMinimumSize(138, 32);
    okButton_->setCursor(Qt::PointingHandCursor);
    okButton_->setStyleSheet(kOkStyle);
    auto* buttonRow = new QHBoxLayout;
    // The stretches on both sides centre the button in its row.
    buttonRow->addStretch();
    buttonRow->addWidget(okButton_);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    layout->addStretch();
}

void IntroduceWindow::showForm(bool withOkButton, int contentHeight)
{
    okButton_->setVisible(withOkButton);
    // The size is also set as the minimum, so the window cannot be made smaller than the form.
    const QSize size = shadowSize(kContentWidth, contentHeight);
    setMinimumSize(size);
    resize(size);
    showWithFadeIn();
}

void IntroduceWindow::showTips()
{
    // The tip form has no button and the smaller height.
    showForm(false, kTipHeight);
}

void IntroduceWindow::slotShowPopup()
{
    showForm(true, kPopupHeight);
}

// The first-use dialog that follows comes with its own window.
void IntroduceWindow::onOk()
{
    // The window is closed before the signal, so it is already gone when a directly connected
    // receiver opens the next dialog.
    close();
    emit signalsShowFirstWindow();
}
