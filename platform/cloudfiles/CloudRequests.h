// Raising requests with the connected provider, independent of how the need was detected
// (CfHydratePlaceholder, the control socket, or any later front): FETCH_DATA for a dehydrated
// file, FETCH_PLACEHOLDERS for a folder with on-demand population, and cancellations. Every
// call blocks its caller until the request ends; callbacks run on threads of their own.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/cloudfiles/ItemAccess.h"

namespace standin {

class CloudRequests {
public:
    // S_OK once every byte is present (at once when the file is not dehydrated).
    static HRESULT fetchData(const CloudItem& item, bool explicitHydration);
    // S_OK once the provider has answered (at once when nothing is to be asked for).
    static HRESULT fetchPlaceholders(const CloudItem& item);
    // Cancels the running data requests of an item, or one request by its key.
    static HRESULT cancelFor(const CloudItem& item);
    static HRESULT cancelKey(LONGLONG transferKey);
    // Ends every request of a connection that goes away.
    static void failConnection(LONGLONG connectionKey, HRESULT result);

    // CfExecute and CfReportProviderProgress.
    static HRESULT execute(const CF_OPERATION_INFO& info, CF_OPERATION_PARAMETERS& parameters);
    static HRESULT reportProgress(LONGLONG connectionKey, LONGLONG transferKey, LONGLONG total, LONGLONG completed);

    // Running and recently ended requests, for inspection.
    static nlohmann::json describe();
};

// The request time-out of the machine ("cloudFilesRequestTimeoutMs", 60 s when unset).
long long requestTimeoutMs();

} // namespace standin
