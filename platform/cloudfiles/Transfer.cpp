/*
 * Entry points of the cloud-files API for transfers: each checks or unpacks its arguments and
 * hands the work to standin::CloudRequests.
 */
#include "platform/cloudfiles/CfApi.h"
#include "platform/cloudfiles/CloudRequests.h"

HRESULT CfExecute(const CF_OPERATION_INFO* opInfo, CF_OPERATION_PARAMETERS* opParams)
{
    // Both pointers are dereferenced below, so null is refused first.
    if (opInfo == nullptr || opParams == nullptr)
        return E_INVALIDARG;
    return standin::CloudRequests::execute(*opInfo, *opParams);
}

HRESULT CfReportProviderProgress(CF_CONNECTION_KEY connectionKey, CF_TRANSFER_KEY transferKey,
                                 LARGE_INTEGER providerProgressTotal, LARGE_INTEGER providerProgressCompleted)
{
    // The key and count structs are unwrapped to their integer fields.
    return standin::CloudRequests::reportProgress(connectionKey.Internal, transferKey.QuadPart,
                                                  providerProgressTotal.QuadPart, providerProgressCompleted.QuadPart);
}
