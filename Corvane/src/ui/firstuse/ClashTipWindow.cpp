/*
 * Builds the sync-location clash dialog in code: a heading, the chosen path in a red-bordered
 * field, a red merge warning, and the back and merge buttons. Merging accepts the dialog. Going
 * back, or the title's close button, closes it, and the close deletes it.
 */
#include "Corvane/src/ui/firstuse/ClashTipWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvane/src/ui/firstuse/FormLook.h"
#include "ui_DialogBase.h"

namespace {

constexpr int kContentWidth = 470;
constexpr int kContentHeight = 262;
constexpr int kTitleHeight = 40;

const char* const kPathStyle = "border-radius: 6px; background-color:#F0F3FA; color: #3A4056; border-style: "
                               "solid;border-width:1px;border-color: #FF6C6C;";

} // namespace

ClashTipWindow::ClashTipWindow(QWidget* parent) : DialogBase(parent)
{
    // buildForm must run first, because the connects below take back_ and mergeFile_, which stay
    // null until it creates them.
    buildForm();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::Tool);
    const QSize size = shadowSize(kContentWidth, kContentHeight);
    setMinimumSize(size);
    resize(size);
    setTitleHeight(kTitleHeight);
    // Window modality blocks only the parent chain, not the whole application.
    setWindowModality(Qt::WindowModal);
    setTitle(QStringLiteral("同步文件夹冲突提示"));
    setStyleSheet(qm::firstuse::kGreyLabels);
    connect(ui_->pbClose, &QPushButton::clicked, this, &QWidget::close);
    connect(mergeFile_, &QPushButton::clicked, this, &ClashTipWindow::onMergeFile);
    connect(back_, &QPushButton::clicked, this, &ClashTipWindow::onBack);
}

ClashTipWindow::~ClashTipWindow()
{
    emit signalsClose();
}

void ClashTipWindow::buildForm()
{
    using namespace qm::firstuse;
    QWidget* form = ui_->widgetBody;
    // The field's 354 pixels and the 24-pixel side margins leave 470 − 48 − 354 = 68 pixels for
    // the path label and the row's spacing.
    form->setMaximumSize(kContentWidth, kContentHeight);
    QVBoxLayout* outer = namedVBox(form, "verticalLayout", 0, {24, 0, 24, 0});
    QWidget* body = addNamedWidget(outer, form, "widgetBody");
    QVBoxLayout* column = namedVBox(body, "verticalLayout_2", 0, {0, 0, 0, 0});
    column->addWidget(namedLabel("lb_fileExistMsg", "本地同步文件夹已存在!",
                                 "color:#3A4056; font-size: 16px; font-weight: bold;"));

    QHBoxLayout* pathRow = namedHBox("horizontalLayout_2", -1, {0, 24, 0, 0});
    pathRow->addWidget(namedLabel("label_4", "同步位置", ""));
    cachePath_ = new QLineEdit;
    cachePath_->setObjectName("le_cachePath");
    cachePath_->setFixedSize(354, 32);
    cachePath_->setFont(QFont(QStringLiteral("Microsoft YaHei")));
    cachePath_->setStyleSheet(kPathStyle);
    pathRow->addWidget(cachePath_);
    column->addLayout(pathRow);

    QHBoxLayout* alertRow = namedHBox("horizontalLayout_3", 2, {0, 0, 0, 20});
    QLabel* alert = namedLabel("lb_alert", "", "image: url(:/png/alert.png);");
    alert->setMaximumSize(16, 16);
    alertRow->addWidget(alert);
    alertRow->addWidget(namedLabel("lb_redMsg", "若您继续使用此同步路径，将自动合并文件；若您不希望合并，请更换目录",
                                   "color:#FF6C6C; font-size: 12px;"));
    column->addLayout(alertRow);

    QWidget* bottom = addNamedWidget(outer, form, "widgetBottom");
    // 56 pixels hold the 32-pixel buttons above the 24-pixel bottom margin.
    bottom->setMaximumSize(kContentWidth, 56);
    QHBoxLayout* buttons = namedHBox("horizontalLayout", 16, {0, 0, 0, 24});
    bottom->setLayout(buttons);
    // The stretch pushes both buttons to the right edge.
    buttons->addStretch();
    back_ = namedButton("pb_back", "返回修改", kSecondaryButton, {104, 32});
    mergeFile_ = namedButton("pb_mergeFile", "合并文件", kPrimaryButton, {104, 32});
    buttons->addWidget(back_);
    buttons->addWidget(mergeFile_);
}

void ClashTipWindow::setCachePath(QString path)
{
    cachePath_->setText(path);
    // Long paths show their drive and first folders rather than their end.
    cachePath_->setCursorPosition(0);
}

void ClashTipWindow::onMergeFile()
{
    accept();
}

void ClashTipWindow::onBack()
{
    close();
}
