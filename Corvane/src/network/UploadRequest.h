// The upload request of a local file, sent by the reconciliation threads directly.
#pragma once

#include "Corvane/src/model/SyncTask.h"

namespace qm {

// Uploads the task's file; the result code is the request's.
int requestUpload(const SyncTask& task);

} // namespace qm
