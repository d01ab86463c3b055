// Registering and unregistering sync roots with the Cloud Files API, and their queries.
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/PlaceholderCalls.h"

namespace CloudFiles {
namespace {

// This version string is passed with every registration.
const std::wstring kProviderVersion = L"1.0.0";
// {99E069EC-2087-4EE1-82A4-DB4A2DABD00E}
constexpr GUID kProviderId = {0x99E069EC, 0x2087, 0x4EE1, {0x82, 0xA4, 0xDB, 0x4A, 0x2D, 0xAB, 0xD0, 0x0E}};

CF_SYNC_POLICIES syncPolicies(bool alwaysFull)
{
    CF_SYNC_POLICIES policies{};
    policies.StructSize = 24;
    policies.Hydration.Primary = CF_HYDRATION_POLICY_FULL;
    policies.Hydration.Modifier = CF_HYDRATION_POLICY_MODIFIER_NONE;
    // alwaysFull selects CF_POPULATION_POLICY_ALWAYS_FULL instead of CF_POPULATION_POLICY_FULL.
    // Every other policy is the same for all roots.
    policies.Population.Primary = alwaysFull ? CF_POPULATION_POLICY_ALWAYS_FULL : CF_POPULATION_POLICY_FULL;
    policies.Population.Modifier = CF_POPULATION_POLICY_MODIFIER_NONE;
    policies.InSync = CF_INSYNC_POLICY_PRESERVE_INSYNC_FOR_SYNC_ENGINE;
    policies.HardLink = CF_HARDLINK_POLICY_NONE;
    policies.PlaceholderManagement = CF_PLACEHOLDER_MANAGEMENT_POLICY_DEFAULT;
    return policies;
}

} // namespace

HRESULT registerSyncRoot(const std::string& syncRootPath, bool alwaysFull)
{
    CF_SYNC_REGISTRATION registration{};
    // 72 plus two bytes for each wide character of name and version. For example, a 7-character
    // name and "1.0.0" give 72 + 2 × 12 = 96.
    registration.StructSize = static_cast<ULONG>(72 + 2 * (kProviderName.size() + kProviderVersion.size()));
    registration.ProviderName = kProviderName.c_str();
    registration.ProviderVersion = kProviderVersion.c_str();
    registration.ProviderId = kProviderId;
    const CF_SYNC_POLICIES policies = syncPolicies(alwaysFull);
    // CF_REGISTER_FLAG_UPDATE lets a repeat call update an existing registration of the same path.
    const HRESULT result =
        CfRegisterSyncRoot(utf8ToWide(syncRootPath).c_str(), &registration, &policies, CF_REGISTER_FLAG_UPDATE);
    if (FAILED(result))
        spdlog::error("Register syncroot failed. {}", resultText(result));
    else
        spdlog::critical("Register syncroot = S_OK. {}", syncRootPath);
    return result;
}

bool unregisterSyncRoot(const std::string& syncRootPath)
{
    // The result is logged and reduced to a bool.
    const HRESULT result = CfUnregisterSyncRoot(utf8ToWide(syncRootPath).c_str());
    if (FAILED(result)) {
        spdlog::error("Unregister syncroot failed. path={},{}", syncRootPath, resultText(result));
        return false;
    }
    spdlog::critical("Unregister syncroot = S_OK. {}", syncRootPath);
    return true;
}

HRESULT isSyncRoot(const std::wstring& path, bool& isRoot)
{
    CF_SYNC_ROOT_BASIC_INFO info{};
    DWORD returned = 0;
    // The path goes through UTF-8 to get its long-path form, then back to wide for the call.
    const HRESULT result = CfGetSyncRootInfoByPath(utf8ToWide(toLongPath(wideToUtf8(path))).c_str(),
                                                   CF_SYNC_ROOT_INFO_BASIC, &info, sizeof(info), &returned);
    // A failed query counts as not a root, and a root needs a non-zero file id. S_OK is returned
    // in every case.
    isRoot = SUCCEEDED(result) && info.SyncRootFileId.QuadPart != 0;
    return S_OK;
}

CF_SYNC_PROVIDER_STATUS querySyncProviderStatus(CF_CONNECTION_KEY connectionKey)
{
    // A failed query reports CF_PROVIDER_STATUS_ERROR rather than the initial DISCONNECTED.
    CF_SYNC_PROVIDER_STATUS status = CF_PROVIDER_STATUS_DISCONNECTED;
    if (FAILED(CfQuerySyncProviderStatus(connectionKey, &status))) {
        spdlog::error("query syncprovider status failed. key= ");
        return CF_PROVIDER_STATUS_ERROR;
    }
    return status;
}

} // namespace CloudFiles
