// The pieces the first-use path's forms are built from: named layouts, labels and buttons in
// the program's recurring looks.
#pragma once

#include <QMargins>
#include <QSize>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace qm::firstuse {

// Labels without a style of their own are grey.
extern const char* const kGreyLabels;
// The main button (blue, white text) and the secondary one (white, grey border and text).
extern const char* const kPrimaryButton;
extern const char* const kSecondaryButton;

// A layout of that object name; on the widget when one is given. A spacing below 0 keeps the
// style's default.
QVBoxLayout* namedVBox(QWidget* owner, const char* name, int spacing, const QMargins& margins);
QHBoxLayout* namedHBox(const char* name, int spacing, const QMargins& margins);
QLabel* namedLabel(const char* name, const char* text, const char* style);
// A button with the pointing-hand cursor; fixed to the size when one is given.
QPushButton* namedButton(const char* name, const char* text, const char* style, const QSize& fixed = {});
// A widget of that name made in the parent and added to the column.
QWidget* addNamedWidget(QVBoxLayout* column, QWidget* parent, const char* name);

} // namespace qm::firstuse
