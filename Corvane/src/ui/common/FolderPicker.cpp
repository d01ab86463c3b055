/*
 * Asks the user for a folder and returns it in Windows form. askUser either takes a preset answer
 * or runs a Qt dialog that starts at the Linux form of the start folder, then converts its result
 * back. pickFolder records each call's caption, start folder and answer in the shell event log,
 * empty answers included.
 */
#include "Corvane/src/ui/common/FolderPicker.h"

#include <QFileDialog>
#include <spdlog/spdlog.h>

#include "Corvane/src/ui/common/QtPathPair.h"
#include "platform/machine/MachineRoot.h"
#include "platform/shelllog/ShellEventLog.h"

namespace qm {

namespace {

QString askUser(QWidget* parent, const QString& caption, const QString& startFolder)
{
    // A preset string is returned exactly as given, with no conversion or drive check. Any other
    // JSON value falls through to the dialog.
    const nlohmann::json preset = standin::machineFact("folderPickerAnswer");
    if (preset.is_string())
        return QString::fromStdString(preset.get<std::string>());
    const QString picked = QFileDialog::getExistingDirectory(parent, caption, qtPathOf(startFolder));
    if (picked.isEmpty())
        return {};
    const QString windowsForm = windowsPathOf(picked);
    if (windowsForm.isEmpty())
        spdlog::warn("The picked folder lies on no drive: {}", picked.toStdString());
    return windowsForm;
}

} // namespace

QString pickFolder(QWidget* parent, const QString& caption, const QString& startFolder)
{
    const QString answer = askUser(parent, caption, startFolder);
    standin::recordShellEvent({{"event", "FolderPicker"},
                               {"caption", caption.toStdString()},
                               {"start", startFolder.toStdString()},
                               {"answer", answer.toStdString()}});
    return answer;
}

} // namespace qm
