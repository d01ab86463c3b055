// The copy-and-delete part of MoveFileExW with MOVEFILE_COPY_ALLOWED, for a file whose new path
// lies on another Linux file system.
#pragma once

#include <string>

namespace standin {

// Copies content, mode and times to the new path (replacing an existing file only when asked),
// then removes the old file. 0, or the errno of the step that failed; a failed copy leaves no
// partial file behind.
int moveByCopy(const std::string& from, const std::string& to, bool replace);

} // namespace standin
