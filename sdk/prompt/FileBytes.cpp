/*
 * Reads whole files and replaces files by writing a temporary sibling and renaming it over the
 * target, using Win32 file calls.
 */
#include "sdk/prompt/FileBytes.h"

#include <algorithm>

#include "platform/win32.h"

namespace qm::sdk {

bool readFileBytes(const std::wstring& path, std::string& content)
{
    content.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[64 * 1024];
    DWORD read = 0;
    bool ok = true;
    // The loop stops when a read fails or when a read returns zero bytes at end of file; after a
    // failure, content keeps the bytes already read.
    while ((ok = ReadFile(file, buffer, sizeof(buffer), &read, nullptr) != FALSE) && read > 0)
        content.append(buffer, read);
    CloseHandle(file);
    return ok;
}

namespace {

bool writeAndClose(HANDLE file, const std::string& content)
{
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        DWORD written = 0;
        // Chunks are capped at 1 MiB so that each size fits a DWORD; for example, 2.5 MiB is
        // written as 1, 1 and 0.5 MiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        // A zero-byte write counts as a failure, so the loop cannot spin without making progress.
        ok = WriteFile(file, content.data() + done, chunk, &written, nullptr) != FALSE && written > 0;
        done += written;
    }
    // Flush and close run even after a failed write, so the handle is always released; all results
    // are combined.
    ok = FlushFileBuffers(file) != FALSE && ok;
    return CloseHandle(file) != FALSE && ok;
}

} // namespace

bool replaceFileBytes(const std::wstring& path, const std::string& content)
{
    const std::wstring temporary = path + L".tmp";
    // CREATE_ALWAYS truncates any leftover ".tmp" file, and share mode 0 keeps others out while it
    // is written.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (writeAndClose(file, content) && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // The error is saved because DeleteFileW may overwrite it, and restored so the caller sees the
    // cause of the failed step.
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    SetLastError(error);
    return false;
}

} // namespace qm::sdk
