/*
 * Selects a local file in Explorer, showing a wait cursor meanwhile and skipping empty or absent
 * paths.
 */
#include "Corvane/src/ui/syncspace/RevealInExplorer.h"

#include <QApplication>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/ui/common/DetachedStart.h"

void revealInExplorer(const QString& path)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string local = path.toStdString();
    // The path is checked in the form it was given; Explorer receives its backslash form.
    if (!local.empty() && pathExists(local))
        qm::startDetached(QStringLiteral("explorer.exe"),
                          {QStringLiteral("/select,"), QString::fromStdString(toBackslashes(local))});
    QApplication::restoreOverrideCursor();
}
