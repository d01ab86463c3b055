/*
 * Shows sync-history entries as rows of name, operation badge and relative time, for two feeds
 * that share the table: the history list and a history search. Each feed has its own Paging
 * (history_ or search_), is fed by updateHistory or updateSearchHistory, and is advanced by its
 * own scroll slot, which requests that feed's next page. Both kinds of reply go through showReply,
 * which reads the infoList array and appends one row per readable entry.
 */
#include "Corvane/src/ui/syncspace/HistoryTableWidget.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QScrollBar>
#include <spdlog/spdlog.h>

#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/ui/syncspace/FileIcons.h"
#include "Corvane/src/ui/syncspace/RevealInExplorer.h"

using namespace qm::syncspace;

namespace {

const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss";
const char* const kBlue = "background-color:#F0F3FA; color: #597DFC;";
const char* const kRed = "background-color:#FFE7E7; color: #FF6C6C;";
const char* const kGreen = "background-color:#F4FFE8; color: #52C41A;";

// One badge per operation; a text ending in a kind word names folders and files apart.
struct Badge {
    const char* operation;
    const char* text;
    bool withKind;
    const char* rule;
    int folderWidth;
    int fileWidth;
};

// Each width is 14 pixels per character of the 14-pixel badge text plus 16. A four-character text
// is 72 wide, and the folder kind word is one character longer than the file word, so the kind
// rows are 86 against 72.
const Badge kBadges[] = {
    {"ADD", "创建", true, " background-color:#F0F3FA; color: #597DFC;", 86, 72},
    {"DELETE", "删除", true, kRed, 86, 72},
    {"RENAME", "重命名", false, kBlue, 58, 58},
    {"MOVE", "移动", false, kBlue, 44, 44},
    {"COVER", "编辑文件", false, kGreen, 72, 72},
    {"RECYCLE", "恢复文件", false, kGreen, 72, 72},
};

struct HistoryEntry {
    QString fileName;
    QString newFilePath;
    // 0 is a file; showReply turns any other value into 1, a folder.
    std::int64_t fileType = 0;
    QString createAt;
    QString operationType;
};

// A missing key reads as an empty text or 0; an entry that is no object, or a key of another
// type, skips the entry.
std::optional<HistoryEntry> historyEntryOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject entry = value.toObject();
    const auto fileName = textOf(entry, "fileName");
    const auto newFilePath = textOf(entry, "newFilePath");
    const auto fileType = integerOf(entry, "fileType");
    const auto createAt = textOf(entry, "createAt");
    const auto operationType = textOf(entry, "operationType");
    if (!fileName || !newFilePath || !fileType || !createAt || !operationType)
        return std::nullopt;
    return HistoryEntry{*fileName, *newFilePath, *fileType, *createAt, *operationType};
}

} // namespace

// Connects nothing: replies and scroll positions reach the table through the public methods its
// owner calls.
HistoryTableWidget::HistoryTableWidget(QWidget* parent) : QTableWidget(parent) {}

HistoryTableWidget::~HistoryTableWidget() = default;

void HistoryTableWidget::initStyle()
{
    setStyleSheet("border: none;");
    verticalHeader()->hide();
    // Unlike the search table, this header stays visible; the name column stretches, and the
    // operation and time columns are fixed at 160 pixels.
    horizontalHeader()->setStyleSheet(
        "QHeaderView::section { border-bottom: 0px; border-top:0px;border-left:0px;border-right:0px;"
        "background-color:white;}QTableWidget::item:selected { background-color: white; }QHeaderView { color: "
        "#9BA0AD; font-size: 14px; font-weight: 400; max-height: 43px; min-height:43px;}");
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    setColumnWidth(1, 160);
    setColumnWidth(2, 160);
    // horizontalHeaderItem gives null while no header item is set for column 0, and then nothing
    // is aligned.
    if (QTableWidgetItem* first = horizontalHeaderItem(0))
        first->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalScrollBar()->setStyleSheet(kScrollBarStyle);
}

void HistoryTableWidget::setSearchText(const QString& text)
{
    keyword_ = text;
}

void HistoryTableWidget::resetHistoryPage()
{
    // Resets only the history paging and keeps the rows, unlike clearSearchTable, which also
    // empties the table.
    history_.reset();
}

void HistoryTableWidget::clearSearchTable()
{
    search_.reset();
    clearContents();
    setRowCount(0);
}

void HistoryTableWidget::updateHistory(QJsonObject data)
{
    showReply(data, history_);
}

void HistoryTableWidget::updateSearchHistory(QJsonObject data)
{
    showReply(data, search_);
}

void HistoryTableWidget::showReply(const QJsonObject& data, Paging& paging)
{
    // startReply receives the table and the feed's paging before the rows are appended; rejected
    // entries are logged and skipped.
    startReply(*this, paging);
    for (const QJsonValue& value : data.value("infoList").toArray()) {
        const std::optional<HistoryEntry> entry = historyEntryOf(value);
        if (!entry) {
            spdlog::warn("History entry skipped, a member of another type");
            continue;
        }
        // Any nonzero type, such as 2, counts as a folder for the icon, the kind word and the
        // badge width.
        const int fileType = entry->fileType == 0 ? 0 : 1;
        appendRow(*this, createNameWidget(entry->fileName, entry->newFilePath, fileType),
                  createOperationWidget(entry->operationType, fileType), createTimeWidget(entry->createAt));
    }
}

int HistoryTableWidget::readableEntries(const QJsonObject& data)
{
    // Uses the same test as showReply, so the count equals the number of rows that reply would
    // add.
    int count = 0;
    for (const QJsonValue& value : data.value("infoList").toArray())
        count += historyEntryOf(value) ? 1 : 0;
    return count;
}

void HistoryTableWidget::onHistoryScrollValueChanged(int value)
{
    // The history feed requests only a page number; the search feed also sends the stored keyword.
    if (history_.nextPageAt(value, verticalScrollBar()->maximum()))
        qm::NetworkManager::getInstance()->requestSyncHistoryList(static_cast<std::uint64_t>(history_.page));
}

void HistoryTableWidget::onSearchScrollValueChanged(int value)
{
    if (search_.nextPageAt(value, verticalScrollBar()->maximum()))
        qm::NetworkManager::getInstance()->requestSearchSyncHistory(static_cast<std::uint64_t>(search_.page),
                                                                    keyword_.toStdString());
}

QWidget* HistoryTableWidget::createNameWidget(const QString& fileName, const QString& newFilePath, int fileType)
{
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    // The icon comes from the suffix of the new file path, so a renamed file shows its new type.
    layout->addWidget(iconLabel(fileType == 0 ? getFileIconBySuffix(newFilePath) : getFolderIcon(newFilePath), 24));
    QPushButton* name = nameButton(fileName);
    layout->addWidget(name);
    // No web fallback: a file that is not on the disk is not revealed.
    connect(name, &QPushButton::clicked, this, [newFilePath] {
        revealInExplorer(QString::fromStdString(
            SyncDataStore::getInstance()->localPathFromServerPath(newFilePath.toStdString())));
    });
    return cell;
}

QWidget* HistoryTableWidget::createOperationWidget(const QString& operationType, int fileType)
{
    auto* button = new QPushButton;
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QString style = "border-radius: 6px; border: none; font-family: \"Microsoft YaHei\"; font-size: 14px; "
                    "font-weight: 400;";
    // The loop does not stop at a match, but the operation keys are distinct, so at most one badge
    // applies. An unknown operation leaves an empty button with only the base style and no fixed
    // size. For example, DELETE on a folder gives the red badge with the folder word, 86 by 24.
    for (const Badge& badge : kBadges) {
        if (operationType != QLatin1String(badge.operation))
            continue;
        const QString kind = fileType != 0 ? QStringLiteral("文件夹") : QStringLiteral("文件");
        button->setText(QString::fromUtf8(badge.text) + (badge.withKind ? kind : QString()));
        style += QString::fromLatin1(badge.rule);
        button->setFixedSize(fileType != 0 ? badge.folderWidth : badge.fileWidth, 24);
    }
    button->setStyleSheet(style);
    return centredCell(button);
}

QWidget* HistoryTableWidget::createTimeWidget(const QString& createAt)
{
    // The time is measured against the local date at the moment the row is built.
    return centredCell(greyLabel(relativeTimeText(createAt, QDate::currentDate())));
}

// Today and any later day (a server clock ahead of this one) read "今天"; an unreadable time too.
QString HistoryTableWidget::relativeTimeText(const QString& createAt, const QDate& today)
{
    const QDateTime time = QDateTime::fromString(createAt, kTimeFormat);
    // daysTo counts calendar days, so a createAt late yesterday already gives 1.
    const qint64 days = time.isValid() ? time.date().daysTo(today) : 0;
    if (days <= 0)
        return QStringLiteral("今天");
    // One to seven days give the number followed by the days suffix, so three days gives "3" plus
    // that suffix; eight or more days give the full time in the server format.
    if (days <= 7)
        return QString::number(days) + QStringLiteral("天前");
    return time.toString(kTimeFormat);
}
