// What the list and the tables of the sync space window share: the scroll-bar style, the name
// button and the grey labels of their cells, the reading of a reply's entries, and the paging of
// a table that appends further pages once the user scrolled to its bottom.
#pragma once

#include <cstdint>
#include <optional>

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTableWidget>

namespace qm::syncspace {

extern const char* const kScrollBarStyle;

// A pointing-hand button with the text as plain text, left-aligned, underlined on hover.
QPushButton* nameButton(const QString& text, const char* extraStyle = "");
// A label of the given size showing ":/png/file/<icon>".
QLabel* iconLabel(const QString& icon, int size);
// The grey text of the time and location cells, shown as plain text.
QLabel* greyLabel(const QString& text);
// A plain widget whose horizontal layout holds only `child`, centred.
QWidget* centredCell(QWidget* child, int left = 0, int right = 0);

// Typed reads of one entry of a reply: a missing key gives the default, a key of another JSON
// type gives nothing (the entry is skipped).
std::optional<QString> textOf(const QJsonObject& entry, const char* key);
std::optional<std::int64_t> integerOf(const QJsonObject& entry, const char* key);
std::optional<bool> flagOf(const QJsonObject& entry, const char* key);

// The paging of a table: the last page asked for, and whether replies are appended.
struct Paging {
    std::int64_t page = 1;
    bool append = false;

    void reset() { *this = Paging(); }
    // At the bottom of a scroll range above 0: append from now on and move to the next page.
    bool nextPageAt(int value, int maximum);
};

// A reply that does not append empties the table and starts again at page 1.
void startReply(QTableWidget& table, Paging& paging);
// Adds a row of three cells, 46 pixels high.
void appendRow(QTableWidget& table, QWidget* first, QWidget* second, QWidget* third);

} // namespace qm::syncspace
