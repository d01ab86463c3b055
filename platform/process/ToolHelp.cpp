/*
 * Serves snapshots of the process list. CreateToolhelp32Snapshot copies the process table once,
 * through listProcesses, into a ProcessSnapshot and registers it as a handle. Process32FirstW and
 * Process32NextW find that object by handle and walk the copy with one cursor: First resets the
 * cursor to zero, and Next continues from where the last call stopped. Entries come in the order
 * listProcesses gave them, and a snapshot never sees processes that start after it was taken.
 */
#include "platform/process/ToolHelp.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/process/ProcessTable.h"
#include "platform/text/CodePages.h"

namespace {

class ProcessSnapshot : public standin::HandleObject {
public:
    explicit ProcessSnapshot(std::vector<standin::ProcessRecord> processes) : processes_(std::move(processes)) {}

    BOOL entry(bool first, LPPROCESSENTRY32W out)
    {
        // Every call on the same handle shares the one cursor, so the lock keeps each
        // read-and-advance whole.
        std::lock_guard<std::mutex> lock(mutex_);
        if (first)
            next_ = 0;
        if (next_ >= processes_.size()) {
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        fill(processes_[next_++], out);
        return TRUE;
    }

private:
    static void fill(const standin::ProcessRecord& process, LPPROCESSENTRY32W out)
    {
        // The record is zeroed except for dwSize, which is put back as the caller set it.
        const DWORD size = out->dwSize;
        std::memset(out, 0, sizeof(*out));
        out->dwSize = size;
        out->th32ProcessID = process.id;
        out->th32ParentProcessID = process.parentId;
        out->cntThreads = 1;
        std::wstring name = standin::utf8ToUtf16(process.exeName);
        // The name is cut to MAX_PATH - 1 characters so that its terminating null still fits; a
        // 300-character name keeps 259.
        if (name.size() >= MAX_PATH)
            name.resize(MAX_PATH - 1);
        std::memcpy(out->szExeFile, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    }

    std::mutex mutex_;
    std::vector<standin::ProcessRecord> processes_;
    size_t next_ = 0;
};

BOOL snapshotEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first)
{
    // The size check comes before the handle lookup, so a short record gives ERROR_BAD_LENGTH even
    // when the handle is bad.
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    auto object = standin::lookUpHandleAs<ProcessSnapshot>(snapshot);
    return object ? object->entry(first, entry) : FALSE;
}

} // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    if (flags != TH32CS_SNAPPROCESS) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    return standin::registerHandle(std::make_shared<ProcessSnapshot>(standin::listProcesses()));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return snapshotEntry(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return snapshotEntry(snapshot, entry, false);
}
