// The operation history of the sync folders, and the results of a search in it: the file with
// its type icon, a coloured badge naming the operation and when it happened. Further pages
// are asked for when the user scrolls to the bottom; a click on a name selects the file in
// Explorer.
#pragma once

#include <cstdint>

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QTableWidget>

#include "Corvane/src/ui/syncspace/TableCells.h"

class HistoryTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit HistoryTableWidget(QWidget* parent = nullptr);
    ~HistoryTableWidget() override;

    void initStyle();
    void setSearchText(const QString& text);
    void resetHistoryPage();
    void clearSearchTable();
    void updateHistory(QJsonObject data);
    void updateSearchHistory(QJsonObject data);
    void onHistoryScrollValueChanged(int value);
    void onSearchScrollValueChanged(int value);

    QWidget* createNameWidget(const QString& fileName, const QString& newFilePath, int fileType);
    QWidget* createOperationWidget(const QString& operationType, int fileType);
    QWidget* createTimeWidget(const QString& createAt);

    // The entries of a reply that make rows (the others are skipped).
    static int readableEntries(const QJsonObject& data);
    // "今天", "3天前" or the time itself, counted in calendar days up to `today`.
    static QString relativeTimeText(const QString& createAt, const QDate& today);

    const QString& keyword() const { return keyword_; }
    const qm::syncspace::Paging& historyPaging() const { return history_; }
    const qm::syncspace::Paging& searchPaging() const { return search_; }

private:
    void showReply(const QJsonObject& data, qm::syncspace::Paging& paging);

    QString keyword_;
    qm::syncspace::Paging history_;
    qm::syncspace::Paging search_;
};
