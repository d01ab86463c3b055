// Starting another program without waiting for it. Explorer ("explorer.exe") is the
// desktop's own: it is handed to the shell, which records it and starts nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// The command line is built by the Windows quoting rules. False with one log line on failure.
bool startDetached(const QString& program, const QStringList& arguments);

} // namespace qm
