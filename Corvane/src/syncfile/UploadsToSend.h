// The user's new and changed items weighed before they go up, and the service's reply applied
// after (the request itself is network/UploadRequest's).
#pragma once

#include "Corvane/src/model/SyncTask.h"

namespace qm {

// Hands the task's item to the upload service and waits for its answer (up to the stall bound
// while no byte moves), unless it is not to go up: a link, an unfilled placeholder, a case twin,
// a file whose conflict copy is still to be made, or bytes that do not start from the service's
// version at the name (they move aside as a conflict copy). `code` is written only when a reply
// was read or the item's outcome is settled without one: 0 uploaded or settled, 4015 held by the
// service, -1 nothing usable, else the service's refusal. An upload the service took whose row or
// mark could not be written waits on its own (UploadsToFinish); its next call writes them instead
// of sending the file again.
void sendUpload(int* code, const SyncTask& task);

} // namespace qm
