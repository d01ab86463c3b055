// Walks a fresh Tool Help snapshot of the processes.
#pragma once

#include <functional>

#include "platform/win32.h"

namespace shellreg {

enum class SnapshotResult { Walked, Empty, Failed };

// Calls the visitor for each process, in snapshot order, while it returns true.
SnapshotResult walkProcesses(const std::function<bool(const PROCESSENTRY32W& entry)>& visit);

} // namespace shellreg
