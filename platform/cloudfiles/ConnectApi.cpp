/*
 * Implements the connect, disconnect and status calls of the cloud files API. Connect maps the
 * path to a registered sync root and builds a Connection from the callback table. It then claims
 * the machine-wide mark, starts the control socket and only then publishes the connection in the
 * process table. Disconnect unpublishes first, ends the connection's running requests, then stops
 * it.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/CfApi.h"
#include "platform/cloudfiles/CloudRequests.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/MoveObserver.h"
#include "platform/filter/FilterClient.h"
#include "platform/paths/PathMapping.h"

namespace {

HRESULT registeredRoot(LPCWSTR path, standin::SyncRootRecord& root)
{
    // A null or unmappable path, or one realpath cannot resolve, is reported as not under a sync
    // root.
    const std::string mapped = path == nullptr ? std::string() : standin::toLinuxPath(path);
    char resolved[PATH_MAX];
    if (mapped.empty() || ::realpath(mapped.c_str(), resolved) == nullptr)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    // The resolved path must be exactly a registered root, not a folder inside one.
    if (!standin::syncRootOf(resolved, root) || root.linuxPath != resolved)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    return S_OK;
}

// A move this process made inside one of its connected roots is the provider's own: the item
// keeps its in-sync state. Moves by other programs (or with nothing connected) do not.
void keepOwnMoveInSync(const std::string& oldLinuxPath, const std::wstring& newWindowsPath)
{
    // Only moves whose target lies under a root connected in this process keep their in-sync
    // state.
    if (standin::Connections::forPath(standin::toLinuxPath(newWindowsPath)))
        standin::keepInSyncAfterOwnMove(oldLinuxPath, newWindowsPath);
}

} // namespace

HRESULT CfConnectSyncRoot(LPCWSTR syncRootPath, const CF_CALLBACK_REGISTRATION* callbackTable,
                          LPCVOID callbackContext, CF_CONNECT_FLAGS connectFlags, CF_CONNECTION_KEY* connectionKey)
{
    if (callbackTable == nullptr || connectionKey == nullptr)
        return E_INVALIDARG;
    const DWORD known = CF_CONNECT_FLAG_REQUIRE_PROCESS_INFO | CF_CONNECT_FLAG_REQUIRE_FULL_FILE_PATH;
    if (connectFlags & ~known)
        return E_NOTIMPL;
    standin::SyncRootRecord root;
    HRESULT result = registeredRoot(syncRootPath, root);
    if (FAILED(result))
        return result;
    auto connection = std::make_shared<standin::Connection>(standin::Connections::newKey(), root, callbackContext);
    // The table ends at its CF_CALLBACK_TYPE_NONE entry; a later entry of the same type overwrites
    // an earlier one.
    for (const CF_CALLBACK_REGISTRATION* entry = callbackTable; entry->Type != CF_CALLBACK_TYPE_NONE; ++entry)
        connection->setCallback(entry->Type, entry->Callback);
    // When the claim fails, the connection never enters the table and is dropped here.
    result = connection->claimRoot();
    if (FAILED(result))
        return result;
    connection->startControl();
    // Published only after the root is claimed, so requests are routed only to connections that
    // hold the mark.
    standin::Connections::add(connection);
    standin::ensureFilter();
    standin::setMoveObserver(&keepOwnMoveInSync);
    connectionKey->Internal = connection->key();
    return S_OK;
}

HRESULT CfDisconnectSyncRoot(CF_CONNECTION_KEY connectionKey)
{
    // Removed first so new requests no longer find it, then running requests end with
    // ERROR_CLOUD_FILE_REQUEST_ABORTED, then the socket and mark go.
    auto connection = standin::Connections::remove(connectionKey.Internal);
    if (!connection)
        return E_INVALIDARG;
    standin::CloudRequests::failConnection(connectionKey.Internal, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_ABORTED));
    connection->stop();
    return S_OK;
}

HRESULT CfQuerySyncProviderStatus(CF_CONNECTION_KEY connectionKey, CF_SYNC_PROVIDER_STATUS* providerStatus)
{
    if (providerStatus == nullptr)
        return E_INVALIDARG;
    if (!standin::Connections::byKey(connectionKey.Internal))
        return E_INVALIDARG;
    *providerStatus = CF_PROVIDER_STATUS_IDLE;
    return S_OK;
}
