// One upload to the upload service, from the moment the engine takes the item up until what came
// back has been applied (syncfile/UploadsToSend weighs the item and applies the reply). The
// Syncing state shows from the start; an endUploadWait from then on ends its request. Its note in
// the own change table stays until the object goes; then, once a reply was read, an empty queue
// ends the upload in progress. Defined with the manager's upload members (UploadRequests.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/UploadedFile.h"
#include "Corvane/src/store/OwnChangeTable.h"

namespace qm {

// The identity the service gave the uploaded item.
struct UploadedIdentity {
    std::int64_t id = 0;
    std::string etag;
};

class UploadRequest {
public:
    // A reply read. code 0: the service took the item, named by `identity`; 4015: held by the
    // service; -1: nothing usable; else the service's refusal. Every code but 0 comes after its
    // line (and a refusal's mark on the file).
    struct Reply {
        int code = -1;
        UploadedIdentity identity;
    };

    explicit UploadRequest(const SyncTask& task);
    ~UploadRequest();
    UploadRequest(const UploadRequest&) = delete;
    UploadRequest& operator=(const UploadRequest&) = delete;

    // The item's server path; empty after its line for a path outside every sync root.
    std::string serverPath() const;
    // Posts the upload of the item to `serverPath` and reads the reply; nullopt when none was
    // read (after the failure's line).
    std::optional<Reply> send(const std::string& serverPath);
    // The file as it was taken right before the request went out.
    const UploadedFile& sent() const { return sent_; }

private:
    Reply readReply(const std::string& reply);

    SyncTask task_;
    std::string localPath_;
    // How often the path's wait had been ended when the upload began.
    std::uint64_t ended_ = 0;
    UploadedFile sent_;
    std::optional<OwnChangeTable::SeqRange> note_;
    bool replied_ = false;
};

} // namespace qm
