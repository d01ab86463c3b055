// Local items whose name the platform refuses (a character of < > : " | ? * or a control
// character): they are left alone and never synced, and the user is told why once per item.
#pragma once

#include <string>

namespace qm {

// The path of the topmost piece of `path` whose name the platform refuses; empty when every
// piece is allowed. The drive ("C:") and a long-path prefix are not pieces.
std::string refusedNamePiece(const std::string& path);

// False for an allowed path. Otherwise true; the first time for that piece one line names the
// cause and the failed state (state 5) shows its path.
bool reportRefusedName(const std::string& path);

} // namespace qm
