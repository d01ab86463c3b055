// The folder picker of the windows: a Qt folder dialog whose answer comes back in Windows
// form. The machine fact "folderPickerAnswer", when set, answers at once without a dialog
// (unattended runs). Every pick is recorded in the shell event log as
// {"event": "FolderPicker", "caption", "start", "answer"}.
#pragma once

#include <QString>

class QWidget;

namespace qm {

// The chosen folder in Windows form; empty when the user cancelled or the folder lies on no
// drive of this machine (which counts as a cancel).
QString pickFolder(QWidget* parent, const QString& caption, const QString& startFolder);

} // namespace qm
