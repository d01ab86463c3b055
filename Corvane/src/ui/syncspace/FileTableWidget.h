// The results of a file search in the sync folders: name with its type icon, creation time and
// server location, one page of the server's search after another as the user scrolls down. A
// click selects the file in Explorer, or opens it on the web page when it is not on the disk.
#pragma once

#include <cstdint>

#include <QJsonObject>
#include <QString>
#include <QTableWidget>

#include "Corvane/src/ui/syncspace/TableCells.h"

class FileTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit FileTableWidget(QWidget* parent = nullptr);
    ~FileTableWidget() override;

    void initConnections();
    void initStyle();
    void setSearchText(const QString& text);
    void clearTable();
    void updateSearchResult(QJsonObject data);
    void onScrollValueChanged(int value);

    QWidget* createNameWidget(std::int64_t fileId, const QString& fileName, const QString& devicePath, int type,
                              const QString& dirPath);
    QWidget* createTimeWidget(const QString& createAt);
    QWidget* createPathWidget(const QString& devicePath);

    // The entries of a reply that make rows (the others are skipped).
    static int readableEntries(const QJsonObject& data);
    // The click on a result's name: reveal it when it is on the disk, else its web page.
    static void openResult(std::int64_t fileId, const QString& devicePath, int type, const QString& dirPath);

    const QString& keyword() const { return keyword_; }
    const qm::syncspace::Paging& paging() const { return paging_; }

private:
    QString keyword_;
    qm::syncspace::Paging paging_;
};
