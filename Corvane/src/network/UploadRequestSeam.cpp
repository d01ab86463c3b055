// SEAM, removed when the upload request lands: until then an upload is handed to the task
// queue, where the sync task thread sends it.
#include "Corvane/src/network/UploadRequest.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {

int requestUpload(const SyncTask& task)
{
    SyncTaskQueue::push(task);
    return 0;
}

} // namespace qm
