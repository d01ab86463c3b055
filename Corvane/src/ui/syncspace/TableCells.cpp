/*
 * Builds the widgets that fill the cells of the sync space tables and reads typed values out of
 * the entries of a reply. Each builder returns a new widget without a parent, which the table or
 * layout it is placed in then owns. The three readers share one rule: a missing or null key gives
 * the default, a value of the expected JSON type gives that value, and anything else gives
 * nullopt. Paging and startReply together decide whether a reply refills a table or adds to it:
 * nextPageAt switches to appending at the scroll bottom, and startReply clears only when not
 * appending.
 */
#include "Corvane/src/ui/syncspace/TableCells.h"

#include <cmath>

#include <QHBoxLayout>
#include <QVariant>

namespace qm::syncspace {

// A vertical bar 8 px wide on a transparent track, with a grey rounded handle at least 40 px tall
// that darkens on hover or press; the page and arrow areas draw nothing.
const char* const kScrollBarStyle =
    "QScrollBar:vertical{width:8px;background:transparent;padding:0px;}"
    "QScrollBar::handle:vertical{width:8px;background:#BBBBBB;min-height:40px;border-radius:4px;border:1px;}"
    "QScrollBar::handle:vertical:hover,QScrollBar::handle:vertical:pressed{background:rgba(0,0,0,30%);}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{background:none;}";

QPushButton* nameButton(const QString& text, const char* extraStyle)
{
    auto* button = new QPushButton;
    // A button draws no markup ("<b>" stays text); "&" would mark a shortcut, so it is doubled.
    button->setText(QString(text).replace('&', QStringLiteral("&&")));
    button->setCursor(Qt::PointingHandCursor);
    // %1 lands inside the QPushButton rule's braces, so extraStyle must be declarations such as
    // "color:red;", and since it comes last it overrides the base ones.
    button->setStyleSheet(QStringLiteral("QPushButton{text-align: left; border: none; font-family: \"Microsoft YaHei\"; "
                                         "color: #3A4056; font-size: 14px; font-weight: 400;%1}"
                                         "QPushButton:hover{text-decoration: underline;}")
                              .arg(QString::fromLatin1(extraStyle)));
    return button;
}

QLabel* iconLabel(const QString& icon, int size)
{
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    // The image property scales the picture into the fixed square.
    label->setStyleSheet(QStringLiteral("image: url(:/png/file/%1);").arg(icon));
    return label;
}

QLabel* greyLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text, so a name holding "<" is not taken for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("font-family: \"Microsoft YaHei\"; color: #9BA0AD; font-size: 14px; font-weight: 400;"));
    return label;
}

QWidget* centredCell(QWidget* child, int left, int right)
{
    auto* cell = new QWidget;
    // Built with cell as parent, the layout installs itself on cell, and adding child reparents it
    // there.
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(left, 0, right, 0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(child, 0, Qt::AlignCenter);
    return cell;
}

std::optional<QString> textOf(const QJsonObject& entry, const char* key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    // Null counts as missing, so both give an empty string.
    if (value.isUndefined() || value.isNull())
        return QString();
    // No conversion: 5 or true here gives nullopt, not "5".
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<std::int64_t> integerOf(const QJsonObject& entry, const char* key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return 0;
    // A whole number within 64 bits is kept as such by the parser: read it without a double.
    const QVariant exact = value.toVariant();
    // Exact path: 9007199254740993 stays exact here, while a double would round it to ...992.
    if (exact.userType() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value.toDouble();
    // Fallback for a double: it must be whole and below 9e18 in size, inside the 64-bit range, so
    // 2.5, 1e19 and NaN (which fails the comparison) give nullopt, as do strings and bools.
    if (!value.isDouble() || !(std::fabs(number) < 9.0e18) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<bool> flagOf(const QJsonObject& entry, const char* key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return false;
    // Strict: 1 or "true" gives nullopt.
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

bool Paging::nextPageAt(int value, int maximum)
{
    // A maximum of 0 means the rows fit without scrolling; otherwise only the exact bottom counts,
    // e.g. value 500 of maximum 500 moves page 1 to 2.
    if (maximum <= 0 || value != maximum)
        return false;
    // Only reset clears this again; startReply leaves it set.
    append = true;
    ++page;
    return true;
}

void startReply(QTableWidget& table, Paging& paging)
{
    // An appending reply keeps the rows and the page already asked for.
    if (paging.append)
        return;
    // clearContents deletes the cell widgets, and setRowCount(0) removes the emptied rows.
    table.clearContents();
    table.setRowCount(0);
    paging.page = 1;
}

void appendRow(QTableWidget& table, QWidget* first, QWidget* second, QWidget* third)
{
    // The row goes at the end; the table must have at least three columns and takes ownership of
    // the widgets.
    const int row = table.rowCount();
    table.setRowCount(row + 1);
    table.setCellWidget(row, 0, first);
    table.setCellWidget(row, 1, second);
    table.setCellWidget(row, 2, third);
    table.setRowHeight(row, 46);
}

} // namespace qm::syncspace
