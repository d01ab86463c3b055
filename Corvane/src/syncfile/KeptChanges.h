// The user's unsent changes kept when the service's word would replace or remove them: the
// item becomes a new item of the user's, and goes up as one.
#pragma once

#include <string>

#include <QDateTime>

namespace qm {

// The name of a conflict copy of the file made at the local time `at`: the stem, then
// " (冲突副本 yyyy-MM-dd HHmmss)", then the extension ("a.txt" -> "a (冲突副本 2026-12-14 150102).txt").
std::string conflictCopyName(const std::string& fileName, const QDateTime& at);

// The item drops its cloud identity and its upload is queued: it goes up as a new item at its
// path. False after a line when the identity could not be dropped.
bool keepAsNewItem(const std::string& path);

// Both sides changed the file: the user's version moves beside it under its conflict-copy name
// and goes up as a new item, leaving the path to the service's version. The copy's path, or
// empty after a line when the file stays where it is.
std::string keepConflictCopy(const std::string& path);

} // namespace qm
