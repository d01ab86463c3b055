/*
 * Resolves the three known folder identifiers to Windows paths through the CSIDL table and hands
 * back a copy in COM task memory.
 */
#include "platform/shell/KnownFolderIds.h"

#include <algorithm>
#include <string>

#include "platform/base/WinError.h"
#include "platform/com/TaskMemory.h"
#include "platform/machine/MachineRoot.h"
#include "platform/shell/KnownFolders.h"

namespace {

std::wstring folderOf(REFKNOWNFOLDERID id)
{
    if (id == FOLDERID_Desktop)
        return standin::knownFolder(CSIDL_DESKTOPDIRECTORY);
    if (id == FOLDERID_Documents)
        return standin::knownFolder(CSIDL_PERSONAL);
    // No CSIDL names the downloads folder, so it is built from the profile, e.g.
    // C:\Users\tester\Downloads.
    if (id == FOLDERID_Downloads)
        return standin::knownFolder(CSIDL_PROFILE) + L"\\Downloads";
    return std::wstring();
}

} // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD, HANDLE, PWSTR* path)
{
    if (path == nullptr)
        return E_INVALIDARG;
    *path = nullptr;
    // Checked before the identifier, so with the fact set even an unknown identifier gives E_FAIL.
    const nlohmann::json fails = standin::machineFact("knownFolderFails");
    if (fails.is_boolean() && fails.get<bool>())
        return E_FAIL;
    const std::wstring folder = folderOf(id);
    if (folder.empty())
        return E_INVALIDARG;
    // One unit more than the path, for the terminating null written below.
    auto* copy = static_cast<PWSTR>(CoTaskMemAlloc((folder.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::copy(folder.begin(), folder.end(), copy);
    copy[folder.size()] = 0;
    *path = copy;
    return S_OK;
}
