/*
 * Creates and removes files and folders. createDirectories turns separators into '\' and adds the
 * long-path prefix when needed. It then recurses up the parent chain, so each missing ancestor is
 * made before its child, and a folder already in place counts as success. removePath hands the
 * tree to a removal routine that reports each item it fails on through a callback, which logs it.
 * deleteFile clears the item's attributes before deleting it. createEmptyFile creates a file only
 * when nothing is at the path. Every failure returns false; most are logged.
 */
#include "CommonPart/file/FileUtil.h"

#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/files/TreeRemoval.h"
#include "platform/win32.h"

namespace {

void logCreateFailure(DWORD error, const std::string& path)
{
    // Common CreateDirectoryW errors get their own message; any other error is logged with the
    // system's text for it.
    switch (error) {
    case ERROR_PATH_NOT_FOUND: spdlog::error("Path not found: {}", path); break;
    case ERROR_ACCESS_DENIED: spdlog::error("Access denied when creating directory: {}", path); break;
    case ERROR_DISK_FULL: spdlog::error("Disk is full when creating directory: {}", path); break;
    case ERROR_INVALID_NAME: spdlog::error("Invalid directory name: {}", path); break;
    case ERROR_ALREADY_EXISTS: spdlog::error("Directory already exists: {}", path); break;
    default: spdlog::error("Failed to create directory: {}, error: {}", path, lastErrorText(error)); break;
    }
}

} // namespace

bool createDirectories(const std::string& path)
{
    // Example: "C:/a/b" becomes "C:\a\b"; a path over 260 bytes also gains "\\?\".
    const std::string target = toLongPath(toBackslashes(path));
    if (pathExists(target)) {
        if (isDirectory(target))
            return true;
        spdlog::error("Path exists but is not a directory: {}", target);
        return false;
    }
    const std::string parent = getParentPath(target);
    // Creating "C:\a\b" first creates "C:\a" when it is missing; the recursion stops at an
    // existing ancestor or at a path with no '\'.
    if (!parent.empty() && !pathExists(parent) && !createDirectories(parent)) {
        spdlog::error("Failed to create parent directory: {}", parent);
        return false;
    }
    if (CreateDirectoryW(utf8ToWide(target).c_str(), nullptr)) {
        spdlog::info("Directory created successfully: {}", target);
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && isDirectory(target)) {
        // Another process created it in the meantime: the folder is there, as asked.
        spdlog::info("Directory already exists: {}", target);
        return true;
    }
    logCreateFailure(error, target);
    return false;
}

bool removePath(const std::string& path)
{
    // Nothing at the path counts as already removed.
    if (!pathExists(path))
        return true;
    // The tree is walked by handle, so an entry swapped for a link meanwhile is never followed.
    return standin::removeTree(utf8ToWide(path), [](const std::wstring& item, bool folder, DWORD error) {
        // The callback receives the item, whether it is a folder, and the system error code.
        const char* text = folder ? "Failed to remove directory: {}, error: {}" : "Failed to delete file: {}, error: {}";
        spdlog::error(fmt::runtime(text), wideToUtf8(item), lastErrorText(error));
    });
}

bool deleteFile(const std::string& path)
{
    // Unlike removePath, this treats a missing file as a failure.
    if (!pathExists(path))
        return false;
    const std::wstring wide = utf8ToWide(path);
    // Resets attributes such as read-only, which would otherwise make DeleteFileW refuse the file.
    if (!SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL))
        return false;
    if (!DeleteFileW(wide.c_str())) {
        spdlog::error("Failed to delete file: {}, {}", path, lastErrorText(GetLastError()));
        return false;
    }
    return true;
}

bool createEmptyFile(const std::string& path)
{
    if (pathExists(path))
        return true;
    // CREATE_NEW fails rather than truncate when something appears between the test and the call.
    HANDLE file = CreateFileW(utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        spdlog::error("Failed to create file: {}, {}", path, lastErrorText(GetLastError()));
        return false;
    }
    // The handle is closed at once, leaving a file of zero length.
    CloseHandle(file);
    return true;
}
