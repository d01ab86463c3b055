// Moving, copying and deleting the extension's files once no one holds them.
#include "CommonPart/shellreg/ShellExtensionInstaller.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"

namespace {

// With 500 ms polls, the 5000 ms wait checks up to 11 times, and the 10000 ms wait up to 21 times.
constexpr int kMoveWaitMs = 5000;
constexpr int kDeleteWaitMs = 10000;
constexpr int kPollMs = 500;

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool ShellExtensionInstaller::isFileFree(std::wstring path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Opening for read while sharing only reading fails when another handle has write access or
    // does not share reading. It also fails when the path is missing, so false covers both cases.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

void ShellExtensionInstaller::waitUntilFileFree(std::wstring path, int timeoutMs)
{
    // A missing file is not free, but no wait will make it so: there is nothing to wait for.
    for (int elapsed = 0; elapsed <= timeoutMs; elapsed += kPollMs) {
        if (!exists(path) || isFileFree(path))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

bool ShellExtensionInstaller::moveFileWhenFree(std::wstring source, std::wstring destination)
{
    waitUntilFileFree(source, kMoveWaitMs);
    // A destination that does not exist yet returns from the wait at once.
    waitUntilFileFree(destination, kMoveWaitMs);
    std::error_code error;
    // The error_code overload reports failure in error instead of throwing. Paths are first
    // converted by toLinuxPath.
    std::filesystem::rename(standin::toLinuxPath(source), standin::toLinuxPath(destination), error);
    if (error) {
        spdlog::error("Failed to move file. {}", error.message());
        return false;
    }
    spdlog::info("move file succeed. {}", wideToUtf8(source));
    return true;
}

bool ShellExtensionInstaller::copyFileWhenFree(std::wstring source, std::wstring destination)
{
    waitUntilFileFree(source, kMoveWaitMs);
    waitUntilFileFree(destination, kMoveWaitMs);
    std::error_code error;
    // With the default options, copy_file fails when the destination already exists.
    std::filesystem::copy_file(standin::toLinuxPath(source), standin::toLinuxPath(destination), error);
    if (error) {
        spdlog::error("Failed to copy file. {}", error.message());
        return false;
    }
    spdlog::info("copy file succeed. {}", wideToUtf8(source));
    return true;
}

bool ShellExtensionInstaller::deleteFileWhenFree(std::wstring path)
{
    // A file that is already gone counts as deleted, with no wait and no log line.
    if (!exists(path))
        return true;
    waitUntilFileFree(path, kDeleteWaitMs);
    std::error_code error;
    std::filesystem::remove(standin::toLinuxPath(path), error);
    if (error) {
        spdlog::error("delete file failed. {}", error.message());
        return false;
    }
    spdlog::info("delete file succeed. {}", wideToUtf8(path));
    return true;
}
