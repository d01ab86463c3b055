/*
 * Builds the explanation form once from a static table of questions and answers and shows it at
 * one of two heights: the tip form without the OK button, the popup with it. The badge's hook,
 * installed on the first getInstance, reaches the window only through getInstance, so it survives
 * destroyInstance. OK closes this window and then emits the signal wired in the constructor to the
 * first-use dialog's slotShowWindow.
 */
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/src/ui/firstuse/FirstUseWindow.h"
#include "Corvane/src/ui/firstuse/FormLook.h"
#include "Corvane/src/ui/frame/NonBackupTipsWidget.h"
#include "ui_MainWindowBase.h"

namespace {

// One width for both forms; shadowSize adds 40, so the popup window is 568 x 464 and the tip
// window 568 x 408.
constexpr int kContentWidth = 528;
constexpr int kTipHeight = 368;
constexpr int kPopupHeight = 424;

const char* const kQuestionStyle = "font-family: \"Microsoft YaHei\"; font-weight: 400; padding-left: 8px; "
                                   "border-radius: 6px; background-color: #E8F3FF; color: #597DFC; font-size: 14px;";
const char* const kLineStyle = "font-family: \"Microsoft YaHei\"; font-weight: 400; color: #3A4056; font-size: 12px;";
const char* const kExplanationStyle =
    "font-family: \"Microsoft YaHei\"; font-weight: 400; color: #7B808F; font-size: 12px;";

// One question and its two numbered answers, each with its explanation, under the form's names.
struct Section {
    const char* layoutName;
    const char* question;
    const char* questionName;
    // Ordered per answer: its line, then its explanation; lineNames runs parallel, so answer 1
    // uses entries 2 and 3.
    const char* lines[4];
    const char* lineNames[4];
    const char* answerLayoutNames[2];
};

// Each entry becomes one block of the form, in table order; the embedded newlines break the
// explanation labels at fixed places.
const Section kSections[] = {
    {"vLayout1", "同步盘和备份盘的区别是什么？", "lb_diff",
     {"1、同步盘是双向实时同步，主要用于文件/文件夹内容的存储服务：",
      "当用户在设备A上修改、删除或新增文件时，其他同步的设备（如云端或者设备B）上的内\n容也会同步更新，以确保多个设备之间文件的一致性。",
      "2、备份盘是单向增量同步，主要用于备份数据的工具：",
      "当用户在本地设备上修改、新增文件时，云端会同步修改、新增。但当云端新增、修改文件\n时，本地不会变化。"},
     {"lb_diffSync1", "lb_diffSync2", "lb_diffBackup1", "lb_diffBackup2"},
     {"vLayout3", "vLayout4"}},
    {"vLayout2", "同步盘和备份盘的使用场景是什么?", "lb_scene",
     {"1、同步盘适用于需要在多台设备间文件保持同步更新的场景",
      "如：跨设备办公、与团队成员共享文件、协同办公等。同步盘单个上传文件不可超过5GB。",
      "2、备份盘适用于需要保存备份大量数据，以防数据丢失或损坏的场景", "如：企业数据备份、个人重要文件存档等。"},
     {"lb_sceneSync1", "lb_sceneSync2", "lb_scenebackup1", "lb_scenebackup2"},
     {"verticalLayout_2", "verticalLayout_4"}},
};

// The badge reaches the window through its hook, asking for the instance each time: after the
// first start destroyed the window, the next hover builds a fresh one.
void installBadgeHook()
{
    NonBackupTipsWidget::IntroductionHook hook;
    hook.showTipsAt = [](const QPoint& topLeft) {
        IntroduceWindow* window = IntroduceWindow::getInstance();
        window->move(topLeft);
        window->showTips();
    };
    hook.hide = [] { IntroduceWindow::getInstance()->hide(); };
    hook.showToFront = [] { IntroduceWindow::getInstance()->showToFront(); };
    // The hook is moved into the badge; it is installed once, by the static guard in getInstance.
    NonBackupTipsWidget::setIntroductionHook(std::move(hook));
}

} // namespace

IntroduceWindow* IntroduceWindow::getInstance()
{
    // A function-local static is initialised once, so the comma expression runs installBadgeHook
    // only on the first call, even after destroyInstance.
    static const bool hookInstalled = (installBadgeHook(), true);
    (void)hookInstalled;
    return SingletonInstance<IntroduceWindow>::getInstance();
}

void IntroduceWindow::destroyInstance()
{
    if (IntroduceWindow* window = releaseInstance()) {
        // Hidden at once, while the deletion waits for the event loop.
        window->hide();
        window->deleteLater();
    }
}

IntroduceWindow::IntroduceWindow() : MainWindowBase(nullptr)
{
    // The form must be built first: it creates okButton_, which the connect below would otherwise
    // receive as null.
    buildForm();
    setTitle(QStringLiteral("同步空间"));
    // A zero-height title leaves no drag strip, so the whole window is made draggable instead.
    setTitleHeight(0);
    setWholeWindowDraggable(true);
    // When the first-use dialog has no instance, no connection is made and OK only closes this
    // window.
    if (FirstUseWindow* firstUse = FirstUseWindow::getInstance())
        connect(this, &IntroduceWindow::signalsShowFirstWindow, firstUse, &FirstUseWindow::slotShowWindow);
    connect(okButton_, &QPushButton::clicked, this, &IntroduceWindow::onOk);
}

void IntroduceWindow::buildForm()
{
    using namespace qm::firstuse;
    ui_->widgetBody->setMinimumWidth(kContentWidth);
    // Installed on the body widget; the blocks below are parentless until added to it.
    QVBoxLayout* layout = namedVBox(ui_->widgetBody, "verticalLayout", 24, {24, 24, 24, 24});
    for (const Section& section : kSections) {
        QVBoxLayout* block = namedVBox(nullptr, section.layoutName, 12, {});
        QLabel* question = namedLabel(section.questionName, section.question, kQuestionStyle);
        question->setFixedHeight(32);
        block->addWidget(question);
        // For answer 0 the labels take entries 0 and 1, for answer 1 entries 2 and 3.
        for (int answer = 0; answer < 2; ++answer) {
            QVBoxLayout* lines = namedVBox(nullptr, section.answerLayoutNames[answer], 4, {});
            lines->addWidget(namedLabel(section.lineNames[2 * answer], section.lines[2 * answer], kLineStyle));
            lines->addWidget(
                namedLabel(section.lineNames[2 * answer + 1], section.lines[2 * answer + 1], kExplanationStyle));
            block->addLayout(lines);
        }
        layout->addLayout(block);
    }
    okButton_ = namedButton("pb_ok", "知道了", kPrimaryButton);
    // A minimum size only, so the button can still grow with its text.
    okButton_->setMinimumSize(138, 32);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setObjectName("horizontalLayout");
    // The stretches on both sides keep the button centred.
    buttonRow->addStretch();
    buttonRow->addWidget(okButton_);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    // The trailing stretch takes any extra height, keeping the content at the top.
    layout->addStretch();
}

void IntroduceWindow::showForm(bool withOkButton, int contentHeight)
{
    // The tip form hides the button, which lets its content fit the lower height.
    okButton_->setVisible(withOkButton);
    const QSize size = shadowSize(kContentWidth, contentHeight);
    // The minimum equals the new size, so the window cannot be shrunk below content plus shadow
    // margin.
    setMinimumSize(size);
    resize(size);
    showWithFadeIn();
}

void IntroduceWindow::showTips()
{
    showForm(false, kTipHeight);
}

void IntroduceWindow::slotShowPopup()
{
    showForm(true, kPopupHeight);
}

// The first-use dialog that follows runs modally inside this slot.
void IntroduceWindow::onOk()
{
    // Closed before the emit, so this window is already hidden while the first-use dialog runs.
    close();
    emit signalsShowFirstWindow();
}
