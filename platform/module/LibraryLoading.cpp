/*
 * Implements library loading over dlopen, with each library named by its load base taken from its
 * link map. A process-wide table, guarded by one mutex, maps each base to the first dlopen handle
 * and a count of loads. LoadLibraryW adds an entry or counts one more load, GetProcAddress looks
 * symbols up only through handles in the table, and freeLoadedLibrary drops one count and closes
 * the library at zero.
 */
#include "platform/module/ModuleFile.h"

#include <map>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <link.h>

#include "platform/base/LastError.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"

namespace {

struct Loaded {
    void* handle;
    // Loads through LoadLibraryW not yet freed.
    int references;
};

std::mutex& tableLock()
{
    static std::mutex lock;
    return lock;
}

std::map<HMODULE, Loaded>& loadedLibraries()
{
    static std::map<HMODULE, Loaded> libraries;
    return libraries;
}

std::string libraryFile(const std::wstring& name)
{
    // A name with '\\', '/' or ':' is taken as a path and mapped as given.
    if (name.find_first_of(L"\\/:") != std::wstring::npos)
        return standin::toLinuxPath(name);
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring program(self, length);
    // A bare name joins the program's folder: "C:\app\run.exe" and "x.so" give "C:\app\x.so". With
    // no backslash, npos + 1 is 0 and the name stands alone.
    return standin::toLinuxPath(program.substr(0, program.find_last_of(L'\\') + 1) + name);
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    const std::string path = fileName != nullptr ? libraryFile(fileName) : std::string();
    // RTLD_NOW makes an unresolved symbol fail the load here; RTLD_LOCAL keeps the library's
    // symbols out of global lookup. A null or unmapped name never reaches dlopen.
    void* handle = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    if (handle == nullptr || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        if (handle != nullptr)
            ::dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // l_addr is the library's load address, used as its module handle.
    const auto module = reinterpret_cast<HMODULE>(map->l_addr);
    std::lock_guard<std::mutex> guard(tableLock());
    auto [entry, added] = loadedLibraries().try_emplace(module, Loaded{handle, 0});
    if (!added)
        ::dlclose(handle); // dlopen counted it again; the table keeps the count
    // A new entry starts at 0, so its first load counts 1.
    ++entry->second.references;
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    std::lock_guard<std::mutex> guard(tableLock());
    const auto found = loadedLibraries().find(module);
    if (found == loadedLibraries().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A null name fails as an unknown procedure.
    void* symbol = procName != nullptr ? ::dlsym(found->second.handle, procName) : nullptr;
    if (symbol == nullptr)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

namespace standin {

bool freeLoadedLibrary(HMODULE module)
{
    std::lock_guard<std::mutex> guard(tableLock());
    const auto found = loadedLibraries().find(module);
    if (found == loadedLibraries().end())
        return false;
    // dlclose runs only when the last load is freed, after which the handle is no longer valid
    // here.
    if (--found->second.references == 0) {
        ::dlclose(found->second.handle);
        loadedLibraries().erase(found);
    }
    return true;
}

} // namespace standin
