// A fault switched on for one endpoint: what the server does instead of (or to) the reply of
// the endpoint's handler.
#pragma once

#include <cstddef>
#include <string>

#include "tools/localcloud/server/HttpMessage.h"

namespace qm::localcloud {

struct Fault {
    enum class Kind {
        Status,   // the HTTP status `status` (200 unless set) with `body` as given
        JsonCode, // HTTP 200 with {"code": code, "message": message}
        Hang,     // never answer
        Truncate, // the handler's reply (or `body` when set), cut after `keepBytes` bytes
        Slow,     // the handler's reply, its body sent at `bytesPerSecond`
        Drop,     // close the connection without answering
        Hold,     // the handler's reply, sent once no hold fault is set for the endpoint any more
        Stall,    // the handler's reply (or `body`) declared whole, sent up to `keepBytes` bytes of
                  // its body, then nothing more while the connection stays open
    };

    Kind kind = Kind::Status;
    int status = 200;
    long long code = 0;
    std::string message;
    std::string body;
    size_t keepBytes = 0;
    size_t bytesPerSecond = 0;

    // Kinds by their names in the control interface ("status", "json", "hang", "truncate",
    // "slow", "drop", "hold", "stall"; "body" is "status" with a body of the test's); false for an
    // unknown name.
    static bool kindFromName(const std::string& name, Kind& kind);
    // Whether the handler's reply is needed to play the fault.
    bool needsHandlerReply() const;
    // The reply to send: built from the fault alone, or from the handler's reply.
    HttpReply apply(HttpReply handlerReply) const;
};

} // namespace qm::localcloud
