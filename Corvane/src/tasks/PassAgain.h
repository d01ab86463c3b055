// A pass over the sync roots (the start's listing and what waits for it) that met a passing
// failure (no answer, a 5xx status, the stall bound, a full disk) is run again after a growing
// pause until it goes through, as a start of the program would run it. From its first failure
// until it went through or was stopped, the window shows the error state naming the pass's root.
#pragma once

#include <functional>
#include <string>

namespace qm {

// Runs the pass, and again while one of its requests (or its disk) failed for a passing cause;
// `stopped` ends the waits and the repeats. The first failure and the try that went through are
// logged once each, named by `what`; `root` is the path the window names meanwhile.
void passUntilThrough(const char* what, const std::string& root, const std::function<void()>& pass,
                      const std::function<bool()>& stopped);

// The root of a pass that met a passing failure and has not gone through since; empty when none.
std::string passWaitingOutAFailure();

} // namespace qm
