// Talking to the maintenance service: liveness tests and the direct send (the plain send is
// PipeMessenger::sendMaintenanceService).
#pragma once

#include <string>

namespace qm::sdk {

// The liveness test on the upgrade service's pipe; "Upgrade Service is not running" when it
// fails.
bool isUpgradeServiceLive();

enum class DirectSend { NotOpened, RefusedPeer, WriteFailed, Sent };

// Opens the maintenance pipe, writes the whole message (its ending included) and closes the
// pipe. With `serviceOnly`, the message goes only to a server that runs as the service account
// (the message carries a secret); another server is refused without a byte written.
DirectSend sendDirect(const std::string& message, bool serviceOnly, const char* sentLine = nullptr);

} // namespace qm::sdk
