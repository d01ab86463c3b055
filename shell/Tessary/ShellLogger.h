// The module's log: "Brevan.Shell.log" in the per-user data folder, made the default logger
// when the module is loaded.
#pragma once

namespace qm::shell {

void initShellLogger();

} // namespace qm::shell
