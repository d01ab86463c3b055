// The sync root the cloud-files benchmarks work in: a folder of drive C registered for a
// provider named "Bench".
#pragma once

#include "platform/cloudfiles/CfApi.h"

namespace qmbench {

inline HRESULT registerBenchRoot(LPCWSTR path)
{
    CF_SYNC_REGISTRATION registration{};
    registration.StructSize = sizeof(registration);
    registration.ProviderName = L"Bench";
    registration.ProviderVersion = L"1";
    CF_SYNC_POLICIES policies{};
    policies.StructSize = sizeof(policies);
    return CfRegisterSyncRoot(path, &registration, &policies, CF_REGISTER_FLAG_NONE);
}

} // namespace qmbench
