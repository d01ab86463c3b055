// The look of the sync space window: its title bar, the styles of its controls, and the two
// search edits with their magnifier and clear button.
#pragma once

#include <QLineEdit>
#include <QPushButton>

class Ui_SyncSpaceWindow;
namespace Ui {
class MainWindowBase;
}

namespace qm::syncspace {

// The blue title bar with the logo, the white badge and the white traffic label.
void applyTitleLook(Ui::MainWindowBase& frame);
// The styles, images and alignments of the window's own controls, and the lists' own styles.
void applyBodyLook(Ui_SyncSpaceWindow& form);
// The magnifier and the clear button (hidden; a click empties the edit) and the edit's style.
// Returns the clear button.
QPushButton* decorateSearchEdit(QLineEdit* edit);

} // namespace qm::syncspace
