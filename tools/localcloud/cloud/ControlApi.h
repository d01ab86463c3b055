// The control interface of the local cloud (loopback, plain HTTP, JSON bodies):
//   GET  /control/info                      addresses, account, cppPath
//   POST /control/tree                      {"op": "add"|"change"|"rename"|"move"|"delete", "path",
//                                            "folder", "content", "name", "to", "syncFolder", "lock"};
//                                           each change is also pushed over the WSS channel
//   POST /control/traffic, /control/space   {"total", "used"}
//   POST /control/fault                     {"method", "path", "kind", "status", "code", "message",
//                                            "body", "keep", "rate"} (kinds as Fault names them)
//   POST /control/sync-disk                 {"shortPage", "zeroIds", "backupDirs", "syncFolderLimit"}
//   POST /control/wss-fault                 {"refused": bool, "dropAfter": frames, "silent": bool}
//   POST /control/push                      {"message": object}, sent over the WSS channel as it is
//   POST /control/certificate               {"valid": false} for a certificate the CA did not sign
//   POST /control/clear-faults              also resets the sync-disk switches
// Replies: {"ok": true, ...} or HTTP 400 {"ok": false, "error": text}.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::localcloud {

class LocalCloud;
class RawServer;

void addControlHandlers(RawServer& control, LocalCloud& cloud);

// The control address of the service serving from a data folder (from its "service.json");
// empty, with a message in `error`, when none has written it.
std::string controlUrlOf(const std::string& dataFolder, std::string& error);

// Sends one control request to a running service; nullopt (with a message in `error`) when
// the service cannot be reached or refuses the request.
std::optional<nlohmann::json> controlRequest(const std::string& controlUrl, const std::string& method,
                                             const std::string& path, const nlohmann::json& body,
                                             std::string& error);

} // namespace qm::localcloud
