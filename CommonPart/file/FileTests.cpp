/*
 * Answers yes-or-no questions about a path. Most of them read attribute bits through
 * GetFileAttributesW, where a failed lookup counts as "no", and for pathExists as "does not
 * exist". isShellLink asks the shell instead. canOpenForRead and hasWriteAccess try to open the
 * item, and for a folder they pass backup semantics, which CreateFileW needs to open a directory.
 * isDirectoryEmpty lists a search pattern and stops at the first name outside a fixed set. Every
 * path gets the long-path prefix when needed before the system call.
 */
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"

#include <set>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace {

DWORD attributesOf(const std::string& path)
{
    // Gives INVALID_FILE_ATTRIBUTES when the item cannot be looked up.
    return GetFileAttributesW(utf8ToWide(toLongPath(path)).c_str());
}

bool hasAttribute(const std::string& path, DWORD bit)
{
    const DWORD attributes = attributesOf(path);
    // That value has every bit set, so without this test a missing path would pass every bit test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & bit) != 0;
}

} // namespace

bool pathExists(const std::string& path)
{
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path)
{
    return hasAttribute(path, FILE_ATTRIBUTE_DIRECTORY);
}

bool isHiddenPath(const std::string& path)
{
    return hasAttribute(path, FILE_ATTRIBUTE_HIDDEN);
}

bool isSparseFile(const std::string& path)
{
    return hasAttribute(path, FILE_ATTRIBUTE_SPARSE_FILE);
}

bool isRecallOnDataAccess(const std::string& path)
{
    return hasAttribute(path, FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
}

bool isLink(const std::string& path)
{
    // Any reparse point counts; the bit is read from the item itself, not from its target.
    return hasAttribute(path, FILE_ATTRIBUTE_REPARSE_POINT);
}

bool isShellLink(const std::string& path)
{
    SHFILEINFOW info{};
    // A return of 0 from SHGetFileInfoW means the shell could not answer, which is read as "not a
    // link".
    if (SHGetFileInfoW(utf8ToWide(toLongPath(path)).c_str(), 0, &info, sizeof(info), SHGFI_ATTRIBUTES) == 0)
        return false;
    return (info.dwAttributes & SFGAO_LINK) != 0;
}

bool canOpenForRead(const std::string& path)
{
    const std::wstring wide = utf8ToWide(toLongPath(path));
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A folder needs FILE_FLAG_BACKUP_SEMANTICS, without which CreateFileW cannot open a
    // directory.
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

bool hasWriteAccess(const std::string& path)
{
    const std::wstring wide = utf8ToWide(toLongPath(path));
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    HANDLE handle = folder ? CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                           : CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION; // another program holds it open
    bool writable = true;
    if (!folder) {
        DWORD written = 0;
        // A zero-byte write checks that the handle accepts writes without changing the file.
        writable = WriteFile(handle, "", 0, &written, nullptr) != FALSE;
    }
    CloseHandle(handle);
    return writable;
}

bool isDirectoryEmpty(const std::string& searchPattern)
{
    // A folder holding only these names counts as empty; the comparison is exact, case included.
    static const std::set<std::wstring> ignored = {L".", L"..", L"desktop.ini", L"$RECYCLE.BIN", L"Thumbs.db"};
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(utf8ToWide(toLongPath(searchPattern)).c_str(), &data);
    // A pattern that matches nothing, or a folder that is missing, reads as empty.
    if (search == INVALID_HANDLE_VALUE)
        return true;
    bool empty = true;
    do {
        // Example: ".", "..", "Thumbs.db", "a.txt" stops at "a.txt" and gives false.
        if (ignored.count(std::wstring(data.cFileName)) == 0) {
            empty = false;
            break;
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return empty;
}
