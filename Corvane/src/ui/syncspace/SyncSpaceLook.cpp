/*
 * Styles the sync space window. A table of image buttons becomes per-state border-image rules, the
 * title bar and body controls get fixed styles and alignments, and each search edit gets a
 * magnifier and a hidden clear button. applyBodyLook dereferences the form's widgets, so it needs
 * a form already built by setupUi. It also calls each list's initStyle.
 */
#include "Corvane/src/ui/syncspace/SyncSpaceLook.h"

#include <QHBoxLayout>
#include <QTabBar>
#include <QWidgetAction>

#include "ui_MainWindowBase.h"
#include "ui_SyncSpaceWindow.h"

namespace qm::syncspace {

namespace {

// One border-image rule per state of an image button, the images under ":/png/".
struct ImageButton {
    // A pointer to member, so one table row names the same button in whichever form instance is
    // passed.
    QPushButton* Ui_SyncSpaceWindow::*button;
    // Image base names under ":/png/"; a null entry gives that state no rule.
    const char* normal;
    const char* hover;
    const char* pressed;
    const char* checked;
};

// pb_syncControl is styled separately below: its checked state swaps play images for pause images,
// each with its own hover and press image, which one checked image per row cannot hold.
const ImageButton kImageButtons[] = {
    {&Ui_SyncSpaceWindow::pb_syncFolderList, "sync_floder_default", "sync_floder_hover", nullptr, "sync_floder_selected"},
    {&Ui_SyncSpaceWindow::pb_history, "sync_record_default", "sync_record_hover", nullptr, "sync_record_press"},
    {&Ui_SyncSpaceWindow::pb_goCachePath, "sync_local_file_default", "sync_local_file_hover", "sync_local_file_press",
     nullptr},
    {&Ui_SyncSpaceWindow::pb_goWeb, "sync_global_default", "sync_global_hover", "sync_global_press", nullptr},
    {&Ui_SyncSpaceWindow::pb_openSettingWindow, "sync_setting_default", "sync_setting_hover", "sync_setting_press",
     nullptr},
    {&Ui_SyncSpaceWindow::pb_syncControl2, "btn_restore", "btn_restore_hover", "btn_restore_press", nullptr},
};

const char* const kPlayPauseStyle =
    "QPushButton{border-image:url(:/png/play.png);}QPushButton::hover{border-image:url(:/png/play_hover.png);}"
    "QPushButton::pressed{border-image:url(:/png/play_press.png);}QPushButton::checked{border-image:url(:/png/"
    "pause.png);}QPushButton::checked::hover{border-image:url(:/png/pause_hover.png);}QPushButton::checked::pressed{"
    "border-image:url(:/png/pause_press.png);}";

QString imageRule(const char* state, const char* image)
{
    // Example: ("::hover", "sync_global_hover") gives
    // QPushButton::hover{border-image:url(:/png/sync_global_hover.png);}. A null image gives an
    // empty string, so the concatenation simply leaves that state out.
    return image == nullptr ? QString()
                            : QStringLiteral("QPushButton%1{border-image:url(:/png/%2.png);}").arg(state, image);
}

void applyImageButtons(Ui_SyncSpaceWindow& form)
{
    for (const ImageButton& row : kImageButtons)
        (form.*row.button)
            ->setStyleSheet(imageRule("", row.normal) + imageRule("::hover", row.hover) +
                            imageRule("::pressed", row.pressed) + imageRule("::checked", row.checked));
    form.pb_syncControl->setStyleSheet(kPlayPauseStyle);
}

} // namespace

void applyTitleLook(Ui::MainWindowBase& frame)
{
    frame.widgetTitle->setStyleSheet(
        "#widgetTitle{background: qlineargradient(cx: 0.5, cy: 0.5,radius: 0.5, x2: 1, y2: 1, stop: 0.5 #3C80FF, "
        "stop: 1 #3DD3FF ); border-top-right-radius: 5px;border-top-left-radius: 5px;}");
    // The logo is drawn as a fixed 104×24 border image and takes the place of the text title
    // hidden below.
    frame.lbLogo->setFixedSize(104, 24);
    frame.lbLogo->show();
    frame.lbLogo->setStyleSheet("border-image:url(:/png/sync_title.png);");
    frame.lbTitle->hide();
    frame.widgetBackupIcon->show();
    frame.lb_backup->setStyleSheet("color: #FFFFFF; font-size: 14px; font-weight: 400;padding-bottom: 2px;");
    frame.lb_icon->setStyleSheet("border-image:url(:/png/exclamation_mark.png);");
    frame.lbFlow->setStyleSheet("color: #FFFFFF; font-size: 14px; font-weight: 400;");
    // Plain text, so the label shows its text literally and interprets no markup.
    frame.lbFlow->setTextFormat(Qt::PlainText);
}

void applyBodyLook(Ui_SyncSpaceWindow& form)
{
    form.widgetLeft->setStyleSheet("#widgetLeft{background-color: #F7F8FA; border-bottom-left-radius: 5px;}");
    form.twParent->setStyleSheet("QTabWidget::pane { border: none; }");
    // With the tab bar hidden, pages change only through currentIndex, which the left buttons set.
    form.twParent->tabBar()->hide();
    form.lineBottom->setStyleSheet("border: none;border-bottom: 1px solid #EDEFF3;");
    for (QLabel* icon : {form.lb_syncFolderNothingIcon, form.lb_historyNothingIcon})
        icon->setStyleSheet("image: url(:/png/nothing_icon.png);");
    for (QLabel* text : {form.lb_syncFolderNothing, form.lb_historyNothing})
        text->setStyleSheet("font-family: \"Microsoft YaHei\"; color: #7B808F; font-size: 14px; font-weight: 400;");
    form.lbState2->setTextFormat(Qt::PlainText);
    applyImageButtons(form);
    // Each list applies its own style; these calls rely on the form's widgets being those list
    // classes.
    form.lw_syncFolder->initStyle();
    form.tw_syncFolderSearch->initStyle();
    form.tw_history->initStyle();
    form.tw_historySearch->initStyle();
    form.vLayout_leftTop->setAlignment(Qt::AlignHCenter);
    form.vLayout_leftBottom->setAlignment(Qt::AlignHCenter);
    // The layout alignment places the whole column; these per-widget alignments also centre each
    // button within its own row.
    for (QPushButton* button : {form.pb_syncFolderList, form.pb_history})
        form.vLayout_leftTop->setAlignment(button, Qt::AlignHCenter);
    for (QPushButton* button : {form.pb_goCachePath, form.pb_goWeb, form.pb_openSettingWindow})
        form.vLayout_leftBottom->setAlignment(button, Qt::AlignHCenter);
    form.verticalLayout_3->setAlignment(Qt::AlignCenter);
    form.verticalLayout_5->setAlignment(Qt::AlignCenter);
    // Precondition: each of these labels has a parent widget with a layout.
    for (QLabel* label : {form.lb_syncFolderNothingIcon, form.lb_syncFolderNothing, form.lb_historyNothingIcon,
                          form.lb_historyNothing})
        label->parentWidget()->layout()->setAlignment(label, Qt::AlignCenter);
}

QPushButton* decorateSearchEdit(QLineEdit* edit)
{
    edit->addAction(QIcon(":/png/magnifying_glass.png"), QLineEdit::LeadingPosition);
    // It starts without a parent. Adding it to the holder's layout makes the holder its parent,
    // and the QWidgetAction, a child of the edit, takes ownership of the holder.
    auto* clear = new QPushButton;
    clear->setFixedSize(16, 16);
    clear->setStyleSheet("QPushButton{border-image:url(:/png/not_accept.png);border: none;}QPushButton:hover "
                         "{border-image: url(:/png/not_accept_hover.png);}");
    clear->setCursor(Qt::PointingHandCursor);
    auto* holder = new QWidget;
    // The 16×18 holder with a 1-pixel top margin places the 16×16 button one pixel lower in the
    // edit.
    holder->setFixedSize(16, 18);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 1, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(clear);
    auto* action = new QWidgetAction(edit);
    action->setDefaultWidget(holder);
    edit->addAction(action, QLineEdit::TrailingPosition);
    QObject::connect(clear, &QPushButton::clicked, edit, &QLineEdit::clear);
    // It starts hidden; the window shows it only while the edit holds text.
    clear->hide();
    edit->setStyleSheet("QLineEdit {border-radius: 6px; background-color:#FFFFFF; border: 1px solid #E3E6EF; color: "
                        "#3A4056}QLineEdit:hover {border: 1px solid #3C80FF;}QLineEdit:focus { border: 1px solid "
                        "#3C80FF;}");
    QPalette palette = edit->palette();
    // The placeholder colour is set through the palette role.
    palette.setColor(QPalette::PlaceholderText, QColor("#9BA0AD"));
    edit->setPalette(palette);
    // The window keeps this pointer to toggle the button's visibility and deletes it in its
    // destructor.
    return clear;
}

} // namespace qm::syncspace
