/*
 * Lists a process's loaded modules by parsing /proc/<id>/maps on every call. Each distinct
 * file-backed mapping path becomes one module, whose base is the first address it is mapped at.
 * The program's own file, found through the exe link, is moved to the front. Both exported
 * functions take access through processForModules, then read the list through readModules and
 * answer from it.
 */
#include "platform/process/ProcessModules.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/paths/PathMapping.h"
#include "platform/process/Processes.h"
#include "platform/text/CodePages.h"

namespace {

struct Module {
    std::uintptr_t base;
    std::string path;
};

// Fills modules only on success; on failure it is left as it was.
bool readModules(DWORD processId, std::vector<Module>& modules)
{
    const std::string proc = "/proc/" + std::to_string(processId);
    std::ifstream maps(proc + "/maps");
    if (!maps) {
        standin::setLastErrorFromErrno();
        return false;
    }
    char target[4096];
    const ssize_t length = ::readlink((proc + "/exe").c_str(), target, sizeof(target) - 1);
    // If the exe link cannot be read, program is empty, no module matches it and the maps order
    // stands.
    const std::string program = length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();

    std::vector<Module> found;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        // Lines with fewer than five fields and anonymous mappings (inode "0") are skipped.
        if (!(fields >> range >> perms >> offset >> device >> inode) || inode == "0")
            continue;
        std::string path;
        std::getline(fields >> std::ws, path);
        // Pseudo names such as "[heap]" or "[stack]" are not absolute paths and are skipped.
        if (path.empty() || path[0] != '/')
            continue;
        bool known = false;
        // maps is in ascending address order, so the first line kept for a path holds its lowest
        // address.
        for (const Module& module : found)
            known = known || module.path == path;
        if (!known)
            found.push_back({static_cast<std::uintptr_t>(std::stoull(range.substr(0, range.find('-')), nullptr, 16)), path});
    }
    modules.clear();
    for (const Module& module : found)
        if (module.path == program)
            modules.push_back(module);
    for (const Module& module : found)
        if (module.path != program)
            modules.push_back(module);
    return true;
}

std::shared_ptr<standin::ProcessObject> processForModules(HANDLE process)
{
    auto object = standin::lookUpProcess(process);
    // Both rights are needed together; a failed lookup returns null without setting the error
    // here.
    if (object && !object->hasAccess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

} // namespace

BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded)
{
    auto object = processForModules(process);
    std::vector<Module> found;
    if (!object || !readModules(object->id(), found))
        return FALSE;
    if (bytesNeeded == nullptr || (modules == nullptr && bytes != 0)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *bytesNeeded = static_cast<DWORD>(found.size() * sizeof(HMODULE));
    const size_t room = bytes / sizeof(HMODULE);
    for (size_t i = 0; i < found.size() && i < room; ++i)
        modules[i] = reinterpret_cast<HMODULE>(found[i].base);
    return TRUE;
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size)
{
    auto object = processForModules(process);
    std::vector<Module> found;
    if (!object || !readModules(object->id(), found))
        return 0;
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const Module* match = nullptr;
    // The first match wins; a null module takes the first entry, which is the program whenever its
    // exe link could be read.
    for (const Module& candidate : found)
        if (match == nullptr && (module == nullptr || reinterpret_cast<std::uintptr_t>(module) == candidate.base))
            match = &candidate;
    if (match == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::wstring path = standin::toWindowsPath(match->path);
    // When the path has no Windows form, the Linux path is returned converted to UTF-16.
    if (path.empty())
        path = standin::utf8ToUtf16(match->path);
    // Truncation keeps room for the terminator: size 5 and "C:\\a\\b.dll" copy "C:\\a" and return
    // 4.
    if (path.size() >= size)
        path.resize(size - 1);
    std::memcpy(fileName, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(path.size());
}
