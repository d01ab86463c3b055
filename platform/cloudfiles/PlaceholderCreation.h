// Creating placeholders in a folder, for CfCreatePlaceholders and TRANSFER_PLACEHOLDERS alike.
#pragma once

#include <string>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/cloudfiles/PlaceholderState.h"

namespace standin {

// Creates each entry in the folder and sets its Result; processed counts the entries handled.
// Returns the first failure (S_OK when every entry was created).
HRESULT createPlaceholderEntries(const std::string& folderLinuxPath, CF_PLACEHOLDER_CREATE_INFO* entries,
                                 DWORD count, DWORD& processed);

// Switches on-demand population of a folder (a placeholder folder or a sync root's folder).
bool setFolderPopulation(int folderFd, bool onDemand);

// Whether a listing of the folder must first ask the provider.
bool folderAwaitsPopulation(int folderFd, bool isSyncRoot);

} // namespace standin
