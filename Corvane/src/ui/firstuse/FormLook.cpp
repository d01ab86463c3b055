/*
 * Helpers that build the first-use forms' named layouts, labels and buttons, each with its object
 * name and style sheet applied in one call. A layout made without an owner stays unparented until
 * a caller adds it to another layout or widget, which then takes it over. Labels given an empty
 * style draw with whatever style sheet their ancestors carry.
 */
#include "Corvane/src/ui/firstuse/FormLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm::firstuse {

const char* const kGreyLabels = "QLabel { color: #7B808F; }";
const char* const kPrimaryButton = "QPushButton{border-radius: 6px; background-color: #3C80FF; color: #FFFFFF; "
                                   "font-family: \"Microsoft YaHei\";}";
const char* const kSecondaryButton = "QPushButton{border-radius: 6px; background-color: #FFFFFF; color: #6D7380; "
                                     "border-style: solid; border-width: 1px; border-color: #6D7380; "
                                     "font-family: \"Microsoft YaHei\";}";

namespace {

template <typename Layout>
Layout* shaped(Layout* layout, const char* name, int spacing, const QMargins& margins)
{
    layout->setObjectName(name);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    // Margins are always applied, so passing {} sets all four to zero instead of keeping the
    // style's margins.
    layout->setContentsMargins(margins);
    return layout;
}

} // namespace

QVBoxLayout* namedVBox(QWidget* owner, const char* name, int spacing, const QMargins& margins)
{
    // With an owner, the layout is installed on that widget at construction, so the widget must
    // not already have a layout.
    return shaped(owner != nullptr ? new QVBoxLayout(owner) : new QVBoxLayout, name, spacing, margins);
}

QHBoxLayout* namedHBox(const char* name, int spacing, const QMargins& margins)
{
    return shaped(new QHBoxLayout, name, spacing, margins);
}

QLabel* namedLabel(const char* name, const char* text, const char* style)
{
    // The text is read as UTF-8, which the non-ASCII literals of the forms need.
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setObjectName(name);
    // An empty style sets no sheet of its own; the style pointer itself must not be null, since it
    // is read.
    if (*style != '\0')
        label->setStyleSheet(style);
    return label;
}

QPushButton* namedButton(const char* name, const char* text, const char* style, const QSize& fixed)
{
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    // The default QSize is invalid, so a button is only fixed when a size is passed.
    if (fixed.isValid())
        button->setFixedSize(fixed);
    return button;
}

QWidget* addNamedWidget(QVBoxLayout* column, QWidget* parent, const char* name)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    column->addWidget(widget);
    return widget;
}

} // namespace qm::firstuse
