// The user's deletes weighed item by item before they go to the service: only an item the engine
// keeps a row of under exactly that path, whose version the service still holds, is named in the
// request (SyncDiskRequests::sendSyncFileDelete). A newer version comes back locally, a name that
// holds an item again goes up as an edit, an item the service no longer holds loses its row.
#pragma once

#include <list>

#include "Corvane/src/model/FileChangeEvent.h"

namespace qm {

class ServiceEntryLook;

// Tells the server that the items were deleted locally; on success their rows go. Only
// items with a row under exactly that path, whose version the service still holds, are
// named; a newer version comes back locally. A refused batch is sent again item by item. An
// item whose rename or move the service has not taken yet is deleted at its old path, which its
// event names from then on.
void sendLocalDeletes(std::list<FileChangeEvent>& events);
// The same, on the listings a caller has already read to weigh the items.
void sendLocalDeletes(std::list<FileChangeEvent>& events, ServiceEntryLook& look);

} // namespace qm
