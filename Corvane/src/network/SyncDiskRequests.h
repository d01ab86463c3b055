// The network manager's requests that keep the server's side of the sync folders in step with
// local changes. Callers include this header.
//
//   qm::NetworkManager::requestSyncFileDelete(std::list<FileChangeEvent>& events)
//       tells the server that these items were deleted locally;
//   qm::NetworkManager::requestSyncFileRename(const std::string& newPath)
//       tells the server the new name of the placeholder at that local path.
#pragma once

#include <list>
#include <string>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/network/NetworkManager.h"
