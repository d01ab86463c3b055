/*
 * Implements CreateProcessW on Linux. The Windows command line is split into arguments, and the
 * program file comes either from applicationName mapped to a Linux path or from a search for the
 * first argument through findProgram. The current directory is mapped and the standard descriptors
 * are gathered from the startup info, then everything goes to startProgram. startProgram converts
 * the arguments and environment to UTF-8 and calls posix_spawn with dup2 and chdir file actions.
 * It then wraps a pidfd of the child, plus a duplicate of it, as the process and thread handles;
 * every failure leaves a Windows error code as the last error.
 */
#include "platform/process/CreateProcess.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <spawn.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/PathMapping.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Processes.h"
#include "platform/text/CodePages.h"

// environmentWith walks this array to copy the running environment into the child's.
extern char** environ;

namespace standin {
namespace {

// Needs an existing regular file (stat follows symlinks); execute permission is not checked here,
// so posix_spawn reports that later. An empty path is false without calling stat.
bool isProgramFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The dot must come after the last separator: "C:\\dir.v1\\tool" has none, while "tool.exe" and
// ".profile" both count as having one.
bool hasExtension(const std::wstring& name)
{
    const auto dot = name.find_last_of(L'.');
    const auto separator = name.find_last_of(L"\\/");
    return dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator);
}

std::vector<std::string> searchFolders()
{
    std::vector<std::string> folders;
    char self[4096];
    // readlink writes no terminator, so the string is built from the returned length; the
    // program's own folder is searched first.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0) {
        std::string path(self, static_cast<size_t>(length));
        folders.push_back(path.substr(0, path.find_last_of('/')));
    }
    folders.push_back(".");
    const char* path = std::getenv("PATH");
    // When PATH is unset this fixed list is searched instead.
    std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Empty segments are skipped, so "/usr/bin::/bin:" yields "/usr/bin" and "/bin". A trailing
    // ':' leaves start at list.size(), whose empty substring ends the loop through the npos break.
    while (start <= list.size()) {
        const size_t end = list.find(':', start);
        const std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty())
            folders.push_back(folder);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return folders;
}

std::vector<std::string> toUtf8(const std::vector<std::wstring>& arguments)
{
    std::vector<std::string> converted;
    for (const auto& argument : arguments)
        converted.push_back(utf16ToUtf8(argument));
    return converted;
}

// This process's environment with the additions, each replacing an entry of its name.
std::vector<std::string> environmentWith(const std::vector<std::string>& additions)
{
    std::vector<std::string> entries;
    // An entry's name runs up to its first '='; an entry without '=' uses the whole text as its
    // name.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& addition : additions)
            replaced = replaced || addition.compare(0, addition.find('='), name) == 0;
        if (!replaced)
            entries.emplace_back(text);
    }
    // Additions come after the kept entries in their given order; duplicate additions are all
    // kept.
    entries.insert(entries.end(), additions.begin(), additions.end());
    return entries;
}

DWORD spawnError(int err)
{
    // ENOEXEC, a file the kernel cannot execute, is mapped here; every other errno goes through
    // the general table.
    return err == ENOEXEC ? ERROR_BAD_EXE_FORMAT : win32ErrorFromErrno(err);
}

} // namespace

std::string findProgram(const std::wstring& name)
{
    // Candidates are tried in order. For "notepad", "notepad.exe" is looked for in every folder
    // before "notepad" is tried at all.
    std::vector<std::wstring> candidates;
    if (!hasExtension(name))
        candidates.push_back(name + L".exe");
    candidates.push_back(name);
    // A backslash, slash or drive colon makes the name a path, which is mapped and checked
    // directly with no folder search.
    const bool isPath = name.find_first_of(L"\\/:") != std::wstring::npos;
    for (const auto& candidate : candidates) {
        if (isPath) {
            const std::string path = toLinuxPath(candidate);
            if (isProgramFile(path))
                return path;
            continue;
        }
        for (const auto& folder : searchFolders()) {
            const std::string path = folder + "/" + utf16ToUtf8(candidate);
            if (isProgramFile(path))
                return path;
        }
    }
    // The last error is set only here; every success returns without touching it.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
}

bool startProgram(const std::string& program, const std::vector<std::wstring>& arguments, const int stdDescriptors[3],
                  const std::string& folder, PROCESS_INFORMATION& started,
                  const std::vector<std::string>& environmentAdditions)
{
    // argv and envp point into these owned strings, which live until the function returns, after
    // posix_spawn has copied them.
    const std::vector<std::string> environment8 = environmentWith(environmentAdditions);
    std::vector<char*> envp;
    for (const auto& entry : environment8)
        envp.push_back(const_cast<char*>(entry.c_str()));
    // posix_spawn needs both arrays ended by a null pointer.
    envp.push_back(nullptr);

    const std::vector<std::string> argv8 = toUtf8(arguments);
    std::vector<char*> argv;
    for (const auto& argument : argv8)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A -1 entry adds no action, so the child keeps the descriptor it inherits for that slot.
    for (int target = 0; target < 3; ++target)
        if (stdDescriptors[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdDescriptors[target], target);
    // The chdir action runs in the child after the dup2 actions; a folder that cannot be entered
    // makes posix_spawn fail with that errno.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, so err feeds spawnError
    // directly.
    const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        SetLastError(spawnError(err));
        return false;
    }
    const int processFd = openPidfd(static_cast<DWORD>(pid));
    // A separate descriptor gives the thread handle one of its own, since each ProcessObject
    // closes its pidfd when destroyed; CLOEXEC keeps it out of later children.
    const int threadFd = processFd >= 0 ? ::fcntl(processFd, F_DUPFD_CLOEXEC, 0) : -1;
    if (threadFd < 0) {
        if (processFd >= 0)
            ::close(processFd);
        setLastErrorFromErrno();
        return false; // the child runs on unwatched; this does not happen while pidfds work
    }
    started.dwProcessId = static_cast<DWORD>(pid);
    // A Linux process's main thread has the process id as its thread id.
    started.dwThreadId = static_cast<DWORD>(pid);
    // Only the process object is marked as a child, so only closing it reaps the process; the
    // thread object just watches the same process.
    started.hProcess = registerHandle(std::make_shared<ProcessObject>(started.dwProcessId, processFd, PROCESS_ALL_ACCESS, true));
    started.hThread = registerHandle(std::make_shared<ProcessObject>(started.dwProcessId, threadFd, PROCESS_ALL_ACCESS, false));
    return true;
}

} // namespace standin

namespace {

// The descriptors for the child's standard input, output and error; false with the last
// error set when a handle has no descriptor.
bool standardDescriptors(const STARTUPINFOW* info, BOOL inherit, int descriptors[3], int& nullDevice)
{
    // All three start at -1, so without STARTF_USESTDHANDLES and inheritance the child shares this
    // process's standard streams.
    descriptors[0] = descriptors[1] = descriptors[2] = -1;
    if (info == nullptr || !inherit || (info->dwFlags & STARTF_USESTDHANDLES) == 0)
        return true;
    const HANDLE handles[3] = {info->hStdInput, info->hStdOutput, info->hStdError};
    for (int i = 0; i < 3; ++i) {
        if (handles[i] == nullptr || handles[i] == INVALID_HANDLE_VALUE) {
            // One /dev/null descriptor is opened on first need and shared by every null slot. The
            // caller closes it whether or not this succeeds; the child gets its own duplicate.
            if (nullDevice < 0)
                nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            descriptors[i] = nullDevice;
            continue;
        }
        auto object = standin::lookUpHandle(handles[i]);
        if (!object || object->descriptor() < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        descriptors[i] = object->descriptor();
    }
    return true;
}

} // namespace

// Both security attribute arguments are ignored.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation)
{
    if (processInformation == nullptr || startupInfo == nullptr ||
        (applicationName == nullptr && commandLine == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every other creation flag is accepted and ignored.
    if (environment != nullptr || (creationFlags & CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    std::vector<std::wstring> arguments =
        standin::splitCommandLine(commandLine != nullptr ? std::wstring_view(commandLine) : std::wstring_view());
    std::string program;
    // An application name is used exactly as given: no ".exe" is added and no folders are
    // searched.
    if (applicationName != nullptr) {
        program = standin::toLinuxPath(applicationName);
        if (!standin::isProgramFile(program)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        // With no command-line arguments, the application name becomes the child's argv[0].
        if (arguments.empty())
            arguments.push_back(applicationName);
    } else {
        if (arguments.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // findProgram sets ERROR_FILE_NOT_FOUND itself when this comes back empty.
        program = standin::findProgram(arguments[0]);
        if (program.empty())
            return FALSE;
    }
    std::string folder;
    // An empty directory string counts as no directory; an empty mapping result means the path
    // could not be mapped.
    if (currentDirectory != nullptr && *currentDirectory != 0) {
        folder = standin::toLinuxPath(currentDirectory);
        if (folder.empty()) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    int descriptors[3];
    int nullDevice = -1;
    PROCESS_INFORMATION started{};
    // startProgram runs only after all three descriptors resolve; the caller's structure is
    // written only on success.
    const bool ok = standardDescriptors(startupInfo, inheritHandles, descriptors, nullDevice) &&
                    standin::startProgram(program, arguments, descriptors, folder, started);
    if (nullDevice >= 0)
        ::close(nullDevice);
    if (!ok)
        return FALSE;
    *processInformation = started;
    return TRUE;
}
