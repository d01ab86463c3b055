// Renaming and copying local items for the server. Moves go through the system's move, which
// keeps the in-sync state of the engine's own placeholders.
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/syncfile/LocalItems.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

constexpr DWORD kCopyChunk = 1 << 20;

HANDLE openFile(const std::string& path, DWORD access, DWORD share, DWORD disposition)
{
    return CreateFileW(utf8ToWide(toLongPath(path)).c_str(), access, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool copyContent(HANDLE from, HANDLE to)
{
    std::string chunk(kCopyChunk, '\0');
    while (true) {
        DWORD read = 0;
        if (!ReadFile(from, &chunk[0], kCopyChunk, &read, nullptr))
            return false;
        if (read == 0)
            return true;
        DWORD written = 0;
        if (!WriteFile(to, chunk.data(), read, &written, nullptr) || written != read)
            return false;
    }
}

// Copies into a new file; false when the target exists or a step fails. The bytes go to a
// partial file first (a temporary name, never uploaded) that takes the target's name only once
// it is complete: a copy cut short by a kill is never taken for the user's file.
bool copyNewFile(const std::string& source, const std::string& target)
{
    if (pathExists(target))
        return false;
    HANDLE from = openFile(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (from == INVALID_HANDLE_VALUE)
        return false;
    const std::string partial = partialCopyPath(target);
    HANDLE to = openFile(partial, GENERIC_WRITE, 0, CREATE_ALWAYS);
    bool copied = to != INVALID_HANDLE_VALUE && copyContent(from, to);
    CloseHandle(from);
    if (to != INVALID_HANDLE_VALUE)
        copied = CloseHandle(to) && copied;
    copied = copied && MoveFileExW(utf8ToWide(toLongPath(partial)).c_str(), utf8ToWide(toLongPath(target)).c_str(), 0);
    if (!copied && to != INVALID_HANDLE_VALUE)
        DeleteFileW(utf8ToWide(toLongPath(partial)).c_str());
    return copied;
}

} // namespace

std::string partialCopyPath(const std::string& target)
{
    return target + kPartialCopySuffix;
}

bool SyncFileHandler::renameLocal(const std::string& oldPath, const std::string& newPath)
{
    if (!acceptRootPath(oldPath) || !acceptRootPath(newPath))
        return false;
    if (!pathExists(oldPath)) {
        spdlog::error("Failed to rename file, srcPath does not exist.");
        return false;
    }
    // An item already at the new path is never replaced: it may be a local file that the
    // server does not know yet.
    const DWORD flags = MOVEFILE_COPY_ALLOWED | (oldPath == newPath ? MOVEFILE_REPLACE_EXISTING : 0);
    const OwnChangeKind kind = getParentPath(oldPath) == getParentPath(newPath) ? OwnChangeKind::Rename
                                                                               : OwnChangeKind::Move;
    const OwnChange own(kind, newPath, oldPath, getPlaceholderFileId(oldPath));
    if (MoveFileExW(utf8ToWide(toLongPath(oldPath)).c_str(), utf8ToWide(toLongPath(newPath)).c_str(), flags))
        return true;
    spdlog::error("Failed to rename file:{}", trim(lastErrorText(GetLastError())));
    return false;
}

bool SyncFileHandler::copyLocalFile(const std::string& source, const std::string& target)
{
    if (!acceptRootPath(source) || !acceptRootPath(target))
        return false;
    if (!setWritable(source))
        return false;
    if (copyNewFile(source, target))
        return true;
    spdlog::error("copy file failed.");
    return false;
}

} // namespace qm
