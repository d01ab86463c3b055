/*
 * Walks a Tool Help process snapshot, handing each entry to the visitor until it returns false.
 * Failed means no snapshot was made, and Empty means it had no first entry. The snapshot handle is
 * closed on both paths that opened it.
 */
#include "CommonPart/shellreg/ProcessSnapshot.h"

namespace shellreg {

SnapshotResult walkProcesses(const std::function<bool(const PROCESSENTRY32W& entry)>& visit)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return SnapshotResult::Failed;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot, &entry)) {
        CloseHandle(snapshot);
        return SnapshotResult::Empty;
    }
    do {
        if (!visit(entry))
            break;
    } while (Process32NextW(snapshot, &entry));
    CloseHandle(snapshot);
    return SnapshotResult::Walked;
}

} // namespace shellreg
