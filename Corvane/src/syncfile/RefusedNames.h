// Local items whose name the platform refuses (a character of < > : " | ? * or a control
// character): they are left alone and never synced. The user is told why in one line per item,
// and the window shows the error state naming the item while it lies there.
#pragma once

#include <string>

namespace qm {

// The path of the topmost piece of `path` whose name the platform refuses; empty when every
// piece is allowed. The drive ("C:") and a long-path prefix are not pieces.
std::string refusedNamePiece(const std::string& path);

// False for an allowed path. Otherwise true, and the failed state (state 5) shows the piece's
// path; the first time for that piece one line names the cause.
bool reportRefusedName(const std::string& path);

// The first reported piece that still lies there; empty when none does. A piece found gone is
// forgotten: made again, it is reported with its line again.
std::string firstRefusedNameStaying();

} // namespace qm
