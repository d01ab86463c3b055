/*
 * Registers, unregisters and queries sync roots on top of the stored registration records.
 * Registration resolves the given path to a real Linux folder, fills a record from the
 * registration and the primary policies, stores it, and only after a successful store calls
 * ensureFilter. Unregistration is refused while a provider of any process is connected to the
 * root; otherwise it removes the record and then releases the root's placeholders. The info query
 * opens the item, finds its root record and reports the root folder's current inode as the root's
 * file id.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/base/LastError.h"
#include "platform/cloudfiles/CfApi.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/ItemAccess.h"
#include "platform/cloudfiles/RootRelease.h"
#include "platform/cloudfiles/SyncRoots.h"
#include "platform/filter/FilterClient.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"

namespace {

// A null text reads as empty, so a registration without a provider name or version stores "".
std::wstring textOf(LPCWSTR text)
{
    return text == nullptr ? std::wstring() : std::wstring(text);
}

std::string guidText(const GUID& id)
{
    char text[40];
    // Braces, 32 hex digits and four hyphens make 38 characters, which fit the 40-byte buffer with
    // its terminator.
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                  id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// The resolved Linux folder of a registration path; fails for a missing path or a file.
HRESULT rootFolder(LPCWSTR path, std::string& linuxPath, std::uint64_t& inode)
{
    // A null path and a path that maps to no Linux path both give ERROR_PATH_NOT_FOUND.
    const std::string mapped = path == nullptr ? std::string() : standin::toLinuxPath(path);
    if (mapped.empty())
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    char resolved[PATH_MAX];
    // realpath resolves links and relative parts, so the stored linuxPath is the canonical form
    // that later exact and prefix comparisons rely on; ENOENT becomes ERROR_FILE_NOT_FOUND, and
    // other errno values are mapped.
    if (::realpath(mapped.c_str(), resolved) == nullptr)
        return HRESULT_FROM_WIN32(errno == ENOENT ? ERROR_FILE_NOT_FOUND : standin::win32ErrorFromErrno(errno));
    struct stat st {};
    if (::stat(resolved, &st) != 0)
        return standin::hresultFromErrno(errno);
    if (!S_ISDIR(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    // The outputs are written only on success, so a caller's fallback values survive a failure.
    linuxPath = resolved;
    inode = st.st_ino;
    return S_OK;
}

// Whether a provider (of any process) is connected to the root.
bool connectedAnywhere(const std::string& linuxPath)
{
    for (const auto& connection : standin::machineConnections()) {
        // An exact string match against each connection's "linuxPath"; a connection without that
        // field reads "" and matches no resolved path.
        if (connection.value("linuxPath", std::string()) == linuxPath)
            return true;
    }
    return false;
}

} // namespace

HRESULT CfRegisterSyncRoot(LPCWSTR syncRootPath, const CF_SYNC_REGISTRATION* registration,
                           const CF_SYNC_POLICIES* policies, CF_REGISTER_FLAGS registerFlags)
{
    if (registration == nullptr || policies == nullptr)
        return E_INVALIDARG;
    // Any flag other than CF_REGISTER_FLAG_UPDATE is refused with E_NOTIMPL rather than ignored.
    if (registerFlags & ~static_cast<DWORD>(CF_REGISTER_FLAG_UPDATE))
        return E_NOTIMPL;
    standin::SyncRootRecord record;
    const HRESULT found = rootFolder(syncRootPath, record.linuxPath, record.rootInode);
    if (FAILED(found))
        return found;
    record.windowsPath = syncRootPath;
    record.providerName = standin::utf16ToUtf8(textOf(registration->ProviderName));
    record.providerVersion = standin::utf16ToUtf8(textOf(registration->ProviderVersion));
    record.providerId = guidText(registration->ProviderId);
    // Only the primary policies are kept; the modifier parts of the hydration and population
    // policies are not stored.
    record.hydrationPolicy = policies->Hydration.Primary;
    record.populationPolicy = policies->Population.Primary;
    record.inSyncPolicy = policies->InSync;
    // With the update flag an existing record for the same folder is replaced; without it,
    // storeSyncRoot fails with ERROR_ALREADY_EXISTS.
    const HRESULT stored = standin::storeSyncRoot(record, registerFlags & CF_REGISTER_FLAG_UPDATE);
    if (SUCCEEDED(stored))
        standin::ensureFilter();
    return stored;
}

HRESULT CfUnregisterSyncRoot(LPCWSTR syncRootPath)
{
    std::string linuxPath;
    std::uint64_t inode = 0;
    if (FAILED(rootFolder(syncRootPath, linuxPath, inode))) {
        // A root whose folder has gone is still unregistered by the path it was registered with.
        linuxPath = syncRootPath == nullptr ? std::string() : standin::toLinuxPath(syncRootPath);
    }
    if (linuxPath.empty())
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
    // A root still served by any process's provider fails with ERROR_CLOUD_FILE_INVALID_REQUEST,
    // and its record is left untouched.
    if (connectedAnywhere(linuxPath))
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST);
    const HRESULT removed = standin::removeSyncRoot(linuxPath);
    // The placeholders are released only after the record is gone; a failed removal leaves every
    // item as it was.
    if (SUCCEEDED(removed))
        standin::releasePlaceholders(linuxPath);
    return removed;
}

HRESULT CfGetSyncRootInfoByPath(LPCWSTR filePath, CF_SYNC_ROOT_INFO_CLASS infoClass, PVOID infoBuffer,
                                DWORD infoBufferLength, DWORD* returnedLength)
{
    if (infoClass != CF_SYNC_ROOT_INFO_BASIC)
        return E_NOTIMPL;
    if (infoBuffer == nullptr)
        return E_INVALIDARG;
    // The buffer size is checked before anything is opened.
    if (infoBufferLength < sizeof(CF_SYNC_ROOT_BASIC_INFO))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    standin::OwnedItem owned;
    HRESULT result = owned.open(textOf(filePath));
    if (FAILED(result))
        return result;
    standin::SyncRootRecord root;
    result = standin::rootOfItem(owned.item(), root);
    if (FAILED(result))
        return result;
    struct stat st {};
    // The id is the root folder's inode as stat reports it now, not the rootInode stored at
    // registration.
    if (::stat(root.linuxPath.c_str(), &st) != 0)
        return standin::hresultFromErrno(errno);
    auto* info = static_cast<CF_SYNC_ROOT_BASIC_INFO*>(infoBuffer);
    info->SyncRootFileId.QuadPart = static_cast<LONGLONG>(st.st_ino);
    if (returnedLength != nullptr)
        *returnedLength = sizeof(CF_SYNC_ROOT_BASIC_INFO);
    return S_OK;
}
