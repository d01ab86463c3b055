// Uploads the service took whose follow-up of the engine's own could not be written: the file's
// row, its conversion to a placeholder or its in-sync mark (a database that cannot be written, a
// full disk). The reply is kept by path and the upload waits as a change failed for a passing
// cause (RetryScheduler); its next run applies the kept reply again instead of sending the file,
// so the version the upload left on the service is never taken for another device's.
// Process-wide, never destroyed.
#pragma once

#include <optional>
#include <string>

#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/UploadRequest.h"
#include "Corvane/src/network/UploadedFile.h"

namespace qm {

// What the service's reply said and what the upload handed over.
struct UploadReply {
    UploadedIdentity identity;
    UploadedFile sent;
};

class UploadsToFinish {
public:
    // Keeps the reply for the task's path (in place of one kept before) and schedules the task to
    // run again after a growing pause; the item shows as waiting meanwhile. The first failure of
    // a path is logged, with the path, until it is written.
    static void keep(const SyncTask& task, const UploadReply& reply);
    // The reply kept for the path, if any.
    static std::optional<UploadReply> find(const std::string& path);
    // The path's follow-up is written, or its reply is outdated: the reply is no longer kept.
    // False when none was.
    static bool done(const std::string& path);
    // Whether a reply waits to be applied at the path.
    static bool holds(const std::string& path);
};

} // namespace qm
