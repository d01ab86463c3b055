/*
 * Implements FindFirstFileW, FindNextFileW and FindClose. FindFirstFileW splits its argument into
 * a folder and a pattern for the last segment. It reads the whole listing at once, keeping the
 * names that match with ASCII case ignored, and gives them to a FindObject registered as a handle.
 * Each next call examines one name through the open folder descriptor, passes over names that are
 * gone, and fills a WIN32_FIND_DATAW. The first match is used before the handle is returned, so
 * FindNextFileW goes on from the second.
 */
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/files/FileFacts.h"
#include "platform/files/FileObject.h"
#include "platform/files/FilePaths.h"
#include "platform/paths/PathMapping.h"
#include "platform/paths/WindowsNames.h"
#include "platform/text/CodePages.h"

namespace {

// The names of one listing, taken when the search starts; each is examined when it is handed out,
// from the folder, which stays open for the search, and one that has gone by then is passed over.
class FindObject : public standin::HandleObject {
public:
    // Takes ownership of folderFd; the destructor closes it.
    FindObject(std::string folder, int folderFd, std::vector<std::string> names)
        : folder_(std::move(folder)), folderFd_(folderFd), names_(std::move(names))
    {
    }
    ~FindObject() override { ::close(folderFd_); }
    FindObject(const FindObject&) = delete;
    FindObject& operator=(const FindObject&) = delete;

    bool next(WIN32_FIND_DATAW& data)
    {
        // index_ moves on before the examination, so a name that fails is not tried again.
        while (index_ < names_.size()) {
            const std::string& name = names_[index_++];
            standin::FileFacts facts;
            // The root needs its own case to avoid "//name".
            const std::string path = folder_ == "/" ? "/" + name : folder_ + "/" + name;
            const bool dots = name == "." || name == "..";
            // factsAt looks the name up from the open folder descriptor; "." and ".." go through
            // the built path.
            if (!(dots ? standin::factsOfPath(path, facts) : standin::factsAt(folderFd_, name, path, facts)))
                continue;
            fill(name, facts, data);
            return true;
        }
        return false;
    }

private:
    static void fill(const std::string& name, const standin::FileFacts& facts, WIN32_FIND_DATAW& data)
    {
        // Zeroing first leaves cFileName terminated and cAlternateFileName and the reserved fields
        // empty.
        std::memset(&data, 0, sizeof(data));
        data.dwFileAttributes = facts.attributes;
        data.ftCreationTime = facts.creationTime;
        data.ftLastAccessTime = facts.lastAccessTime;
        data.ftLastWriteTime = facts.lastWriteTime;
        data.nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(facts.size);
        const std::wstring wide = standin::windowsName(name);
        // At most MAX_PATH - 1 units are copied, keeping the last one for the terminating zero.
        const size_t units = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
        std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(units), data.cFileName);
    }

    std::string folder_;
    int folderFd_;
    std::vector<std::string> names_;
    size_t index_ = 0;
};

wchar_t lowerAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Recursive wildcard match. '*' tries every split of the rest of the name, shortest first; '?'
// takes exactly one character; others compare with ASCII case ignored. "a*c" matches "abbc" and
// "AC" but not "ab".
bool matches(const wchar_t* pattern, const wchar_t* name)
{
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == L'*') {
            for (const wchar_t* rest = name;; ++rest) {
                if (matches(pattern + 1, rest))
                    return true;
                if (*rest == 0)
                    return false;
            }
        }
        if (*name == 0 || (*pattern != L'?' && lowerAscii(*pattern) != lowerAscii(*name)))
            return false;
    }
    // The name must be used up too: pattern "ab" does not match "abc".
    return *name == 0;
}

bool matchesName(const std::wstring& pattern, const std::string& name)
{
    // "*.*" counts as every name, including names without a dot, which matches() would refuse.
    if (pattern == L"*" || pattern == L"*.*")
        return true;
    return matches(pattern.c_str(), standin::windowsName(name).c_str());
}

// True when the folder maps back to a three-character form such as "C:\". Drive roots list no "."
// or "..".
bool isDriveRoot(const std::string& linuxFolder)
{
    const std::string windows = standin::toWindowsPathUtf8(linuxFolder);
    return windows.size() == 3 && windows[1] == ':';
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData)
{
    std::string checked;
    if (!standin::resolveFilePath(fileName, checked, true))
        return INVALID_HANDLE_VALUE;
    const std::wstring text(fileName);
    // Both separators count. "C:\dir\*.txt" gives folder "C:\dir\" and pattern "*.txt"; a bare
    // "*.txt" searches ".".
    const size_t separator = text.find_last_of(L"\\/");
    const std::wstring pattern = separator == std::wstring::npos ? text : text.substr(separator + 1);
    std::wstring folderText = separator == std::wstring::npos ? L"." : text.substr(0, separator + 1);
    const std::string folder = standin::toLinuxPath(folderText);
    // A trailing separator leaves an empty pattern, reported as ERROR_FILE_NOT_FOUND.
    if (folder.empty() || pattern.empty()) {
        SetLastError(pattern.empty() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The listing gets a duplicate because closedir closes the descriptor given to fdopendir,
    // while folderFd must stay open for the FindObject.
    const int listingFd = folderFd < 0 ? -1 : ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listingFd < 0 ? nullptr : ::fdopendir(listingFd);
    if (listing == nullptr) {
        const int error = errno;
        if (listingFd >= 0)
            ::close(listingFd);
        if (folderFd >= 0)
            ::close(folderFd);
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : standin::win32ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    // The dots are added first, by hand, and skipped in the readdir loop, so they always lead the
    // list and drive roots leave them out.
    if (!isDriveRoot(folder)) {
        for (const char* dots : {".", ".."})
            if (matchesName(pattern, dots))
                names.emplace_back(dots);
    }
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && matchesName(pattern, name))
            names.push_back(name);
    }
    ::closedir(listing);

    // The search owns folderFd from here. If no name survives, dropping the shared pointer closes
    // it.
    auto search = std::make_shared<FindObject>(folder, folderFd, std::move(names));
    WIN32_FIND_DATAW first{};
    if (!search->next(first)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (findData)
        *findData = first;
    // Success sets ERROR_SUCCESS as the last error.
    SetLastError(ERROR_SUCCESS);
    return standin::registerHandle(search);
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData)
{
    auto search = standin::lookUpHandleAs<FindObject>(findFile);
    if (!search)
        return FALSE;
    WIN32_FIND_DATAW data{};
    if (!search->next(data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    if (findData)
        *findData = data;
    return TRUE;
}

BOOL FindClose(HANDLE findFile)
{
    // Checked as a search handle first, so FindClose refuses every other kind of handle before
    // reaching CloseHandle.
    if (!standin::lookUpHandleAs<FindObject>(findFile))
        return FALSE;
    return CloseHandle(findFile);
}
