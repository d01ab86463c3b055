// The user's unsent changes kept when the service's word would replace or remove them: the
// item becomes a new item of the user's, and goes up as one.
#pragma once

#include <string>

#include <QDateTime>

namespace qm {

// The name of a conflict copy of the file made at the local time `at`: the stem, then
// " (冲突副本 yyyy-MM-dd HHmmss)", then the extension ("a.txt" -> "a (冲突副本 2026-12-14 150102).txt").
// A `number` above 1 follows the parentheses: "a (冲突副本 2026-12-14 150102) 2.txt".
std::string conflictCopyName(const std::string& fileName, const QDateTime& at, int number = 1);

// The item drops its cloud identity (a placeholder becomes a plain item). False after a line
// when it could not.
bool dropCloudIdentity(const std::string& path);

// The item drops its cloud identity and its upload is queued: it goes up as a new item at its
// path. False after a line when the identity could not be dropped.
bool keepAsNewItem(const std::string& path);

// Both sides changed the file: the user's version moves beside it under a free conflict-copy
// name, leaving the path to the service's version. `asNewItem`: the copy goes up as a new item;
// otherwise it keeps its cloud identity (an item the user renamed onto the name, whose rename
// then names the copy). The copy's path; empty after a line when no copy could be made: the
// file then stays where it is, and its bytes do not go up over the service's version
// (waitsForConflictCopy) until a copy is made.
std::string keepConflictCopy(const std::string& path, bool asNewItem = true);

// Whether the file at the path holds the user's version of a conflict whose copy could not be
// made in this run: it is not uploaded to its path (one line says so).
bool waitsForConflictCopy(const std::string& path);

} // namespace qm
