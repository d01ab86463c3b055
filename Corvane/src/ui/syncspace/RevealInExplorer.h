// Selects a file of the disk in an Explorer window of its folder.
#pragma once

#include <QString>

// Starts "explorer.exe /select, <path>" detached when the Windows-form path exists; nothing
// otherwise. Shows the wait cursor meanwhile.
void revealInExplorer(const QString& path);
