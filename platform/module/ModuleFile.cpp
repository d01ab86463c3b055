/*
 * Maps between module handles, addresses and Windows-form file names using the dynamic loader's
 * own views. dladdr1 turns an address into its object's file, and dl_iterate_phdr finds an object
 * by name, or the running program, and yields its lowest loaded address as the handle. Because
 * GetModuleFileNameW resolves any address, a handle and any address inside the same module name
 * the same file. Names cross between the two forms through toWindowsPath.
 */
#include "platform/module/ModuleFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/paths/PathMapping.h"

namespace {

std::string runningProgram()
{
    char buffer[PATH_MAX];
    // readlink writes no null, so the returned length bounds the string; a failure gives empty,
    // which GetModuleFileNameW reports as ERROR_MOD_NOT_FOUND.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The Linux file of the module holding the address; empty when no module holds it.
std::string moduleFile(const void* address)
{
    // A null handle stands for the running program.
    if (address == nullptr)
        return runningProgram();
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    // The running program's link map carries no name.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == 0)
        return runningProgram();
    return map->l_name;
}

ElfW(Addr) lowestAddress(const dl_phdr_info* info)
{
    // The lowest p_vaddr among PT_LOAD segments, plus the object's load bias dlpi_addr, is where
    // its first mapped byte lies.
    ElfW(Addr) lowest = ~static_cast<ElfW(Addr)>(0);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    return info->dlpi_addr + lowest;
}

bool sameWindowsPath(const std::wstring& a, const std::wstring& b)
{
    // Only ASCII letters fold; any other differing unit makes the paths differ.
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) {
               return lower(x) == lower(y);
           });
}

struct ModuleSearch {
    std::wstring name;
    ElfW(Addr) base = 0;
    // The first object that dl_iterate_phdr reports is the running program, whose dlpi_name is
    // empty, so its file comes from /proc/self/exe.
    bool first = true;
};

// Finds the loaded object whose Windows-form file name is the searched one.
int moduleByName(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    const bool program = search->first;
    search->first = false;
    const std::string file = program ? runningProgram() : std::string(info->dlpi_name ? info->dlpi_name : "");
    // Returning 0 goes on to the next object; returning 1 stops the walk with the base stored.
    if (file.empty() || !sameWindowsPath(standin::toWindowsPath(file), search->name))
        return 0;
    search->base = lowestAddress(info);
    return 1;
}

} // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    // A null buffer is allowed only with size 0, which then ends as ERROR_INSUFFICIENT_BUFFER once
    // the module is known.
    if (fileName == nullptr && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string linuxPath = moduleFile(module);
    const std::wstring name = linuxPath.empty() ? std::wstring() : standin::toWindowsPath(linuxPath);
    if (name.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Example: for a 10-unit name, size 11 copies it with its null and returns 10, while size 10
    // copies 9 units plus a null, returns 10 and sets the error.
    if (name.size() < size) {
        std::memcpy(fileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        return static_cast<DWORD>(name.size());
    }
    std::memcpy(fileName, name.data(), (size - 1) * sizeof(wchar_t));
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    ModuleSearch search;
    if (moduleName == nullptr) {
        ::dl_iterate_phdr([](dl_phdr_info* info, size_t, void* data) {
            *static_cast<ElfW(Addr)*>(data) = lowestAddress(info);
            return 1; // the first object reported is the running program
        }, &search.base);
        return reinterpret_cast<HMODULE>(search.base);
    }
    search.name = moduleName;
    // Only names with a separator are searched.
    if (search.name.find_first_of(L"\\/") == std::wstring::npos) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED); // base names are not looked for here
        return nullptr;
    }
    ::dl_iterate_phdr(moduleByName, &search);
    // No match leaves base at 0, so null is returned.
    if (search.base == 0)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return reinterpret_cast<HMODULE>(search.base);
}

namespace standin {

HMODULE moduleOfAddress(const void* address)
{
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0)
        return nullptr;
    // dli_fbase is the base of the object that holds the address.
    return static_cast<HMODULE>(info.dli_fbase);
}

} // namespace standin
