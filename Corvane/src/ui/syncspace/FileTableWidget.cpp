/*
 * Shows the server's search results for the sync folders as rows of name, creation time and server
 * path, appending each reply's page to the table. Replies arrive through the network manager's
 * search signal, which the constructor connects. Scrolling asks paging_ whether the next page is
 * due and, if so, requests it with the stored keyword. A name click shows the file in Explorer
 * when its server path maps to an existing local path; otherwise it opens the file's web location.
 */
#include "Corvane/src/ui/syncspace/FileTableWidget.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QScrollBar>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/ui/syncspace/FileIcons.h"
#include "Corvane/src/ui/syncspace/OpenWebPath.h"
#include "Corvane/src/ui/syncspace/RevealInExplorer.h"

using namespace qm::syncspace;

namespace {

// The server's createAt must match this format exactly; the time column shows the time without
// seconds.
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss";

struct SearchEntry {
    QString filename;
    QString devicePath;
    // A type of 0 is a file and gets its suffix icon; any other value gets the folder icon, and
    // only 1 adds the id to the web path.
    std::int64_t type = 0;
    std::int64_t fileId = 0;
    QString dirPath;
    QString createAt;
};

// A missing key reads as an empty text or 0; an entry that is no object, or a key of another
// type, skips the entry.
std::optional<SearchEntry> searchEntryOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject entry = value.toObject();
    const auto filename = textOf(entry, "filename");
    const auto devicePath = textOf(entry, "devicePath");
    const auto type = integerOf(entry, "type");
    const auto fileId = integerOf(entry, "fileId");
    const auto dirPath = textOf(entry, "dirPath");
    const auto createAt = textOf(entry, "createAt");
    if (!filename || !devicePath || !type || !fileId || !dirPath || !createAt)
        return std::nullopt;
    return SearchEntry{*filename, *devicePath, *type, *fileId, *dirPath, *createAt};
}

} // namespace

FileTableWidget::FileTableWidget(QWidget* parent) : QTableWidget(parent)
{
    initConnections();
}

FileTableWidget::~FileTableWidget() = default;

void FileTableWidget::initConnections()
{
    connect(qm::NetworkManager::getInstance(), &qm::NetworkManager::signalSearchSyncFolder, this,
            &FileTableWidget::updateSearchResult);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FileTableWidget::onScrollValueChanged);
}

// Not run by the constructor. Column 0 (name) and column 2 (path) stretch over the width left by
// the fixed 160-pixel time column 1.
void FileTableWidget::initStyle()
{
    setStyleSheet("border: none;");
    verticalHeader()->hide();
    horizontalHeader()->hide();
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    setColumnWidth(1, 160);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalScrollBar()->setStyleSheet(kScrollBarStyle);
}

void FileTableWidget::setSearchText(const QString& text)
{
    // The text is only stored, for the page requests made when scrolling; it neither clears rows
    // nor asks for results.
    keyword_ = text;
}

void FileTableWidget::clearTable()
{
    paging_.reset();
    clearContents();
    setRowCount(0);
}

void FileTableWidget::updateSearchResult(QJsonObject data)
{
    // startReply receives the table and paging_ before this reply's rows are appended; entries
    // that searchEntryOf rejects are logged and leave no row.
    startReply(*this, paging_);
    for (const QJsonValue& value : data.value("fileInfoList").toArray()) {
        const std::optional<SearchEntry> entry = searchEntryOf(value);
        if (!entry)
            spdlog::warn("Search result entry skipped, a member of another type");
        else
            appendRow(*this,
                      createNameWidget(entry->fileId, entry->filename, entry->devicePath,
                                       static_cast<int>(entry->type), entry->dirPath),
                      createTimeWidget(entry->createAt), createPathWidget(entry->devicePath));
    }
}

int FileTableWidget::readableEntries(const QJsonObject& data)
{
    // Uses the same test as updateSearchResult, so the count equals the number of rows that reply
    // would add.
    int count = 0;
    for (const QJsonValue& value : data.value("fileInfoList").toArray())
        count += searchEntryOf(value) ? 1 : 0;
    return count;
}

void FileTableWidget::onScrollValueChanged(int value)
{
    // paging_ decides from the scroll value and the bar's maximum whether the next page is due;
    // its page number and the stored keyword form the request.
    if (paging_.nextPageAt(value, verticalScrollBar()->maximum()))
        qm::NetworkManager::getInstance()->requestSearchSyncFolder(static_cast<std::uint64_t>(paging_.page),
                                                                   keyword_.toStdString());
}

QWidget* FileTableWidget::createNameWidget(std::int64_t fileId, const QString& fileName, const QString& devicePath,
                                           int type, const QString& dirPath)
{
    auto* cell = new QWidget;
    cell->setFixedHeight(46);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(12, 0, 20, 0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(iconLabel(type == 0 ? getFileIconBySuffix(devicePath) : getFolderIcon(devicePath), 24));
    QPushButton* name = nameButton(fileName);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    name->adjustSize();
    layout->addWidget(name);
    // The lambda holds copies of the values and no pointer to the table, since openResult is
    // static.
    connect(name, &QPushButton::clicked, this,
            [fileId, devicePath, type, dirPath] { openResult(fileId, devicePath, type, dirPath); });
    return cell;
}

void FileTableWidget::openResult(std::int64_t fileId, const QString& devicePath, int type, const QString& dirPath)
{
    const std::string local = SyncDataStore::getInstance()->localPathFromServerPath(devicePath.toStdString());
    if (!local.empty() && pathExists(local)) {
        revealInExplorer(QString::fromStdString(local));
        return;
    }
    // An empty mapping, or a local path not on the disk, ends here. A type-1 folder opens dirPath,
    // a comma and its id, so "/Docs" and 42 give "/Docs,42"; any other type opens dirPath alone.
    openWebPath(type == 1 ? dirPath + "," + QString::number(fileId) : dirPath);
}

QWidget* FileTableWidget::createTimeWidget(const QString& createAt)
{
    const QDateTime time = QDateTime::fromString(createAt, kTimeFormat);
    // A createAt that does not match the format, such as one without seconds, parses as invalid
    // and leaves the label empty.
    QLabel* label = greyLabel(time.isValid() ? time.toString("yyyy-MM-dd hh:mm") : QString());
    label->setAlignment(Qt::AlignCenter);
    return centredCell(label, 20, 20);
}

QWidget* FileTableWidget::createPathWidget(const QString& devicePath)
{
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(20, 0, 15, 0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Drops the first character, the leading slash of a server path, so "/Docs/a.txt" shows as
    // "Docs/a.txt".
    QLabel* label = greyLabel(devicePath.mid(1));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    return cell;
}
