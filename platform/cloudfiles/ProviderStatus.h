// What a provider's completion status becomes for the program that waits on the request.
#pragma once

#include "platform/cloudfiles/CfTypes.h"

namespace standin {

// A failure of the cloud-file family (0xC000CFxx) keeps its meaning (the matching
// ERROR_CLOUD_FILE_* code as HRESULT); any other failure becomes ERROR_CLOUD_FILE_UNSUCCESSFUL.
HRESULT hresultFromProviderStatus(NTSTATUS status);

} // namespace standin
