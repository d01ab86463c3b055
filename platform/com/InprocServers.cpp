/*
 * Creates COM objects from in-process servers named in the registry. registeredServerPath reads
 * the default value of HKEY_CLASSES_ROOT\CLSID\{guid}\InprocServer32, and the result is mapped to
 * a Linux path. loadServer dlopens that path once and caches the handle by path.
 * createRegisteredObject then gets a class factory from the module's DllGetClassObject and calls
 * its CreateInstance. unloadUnusedServers walks the same cache and closes modules that agree to
 * go; it and loadServer both hold the table mutex while touching the cache.
 */
#include "platform/com/InprocServers.h"

#include <map>
#include <mutex>
#include <string>

#include <dlfcn.h>

#include "platform/com/GuidText.h"
#include "platform/paths/PathMapping.h"
#include "platform/registry/Registry.h"

namespace standin {
namespace {

// A function-local static is built on first use, so it does not depend on the order in which files
// initialise their statics.
std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Loaded server modules by Linux path.
std::map<std::string, void*>& loadedServers()
{
    static std::map<std::string, void*> servers;
    return servers;
}

// The module path registered for the class; empty when there is none.
std::wstring registeredServerPath(REFCLSID clsid)
{
    // Forty units hold the 38-character braced text plus its null.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    const std::wstring keyPath = L"CLSID\\" + std::wstring(text) + L"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::wstring path;
    // The first query passes no buffer and learns only the value's type and byte size. A
    // non-string value, or one shorter than a single UTF-16 unit, leaves the path empty.
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= 2) {
        // The size is in bytes, two per UTF-16 unit, so a 40-byte value gets 20 units.
        std::u16string units(size / 2, u'\0');
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(units.data()), &size) ==
            ERROR_SUCCESS) {
            // This uses the byte count written back by the second query, then drops trailing
            // nulls. For example, the 4 bytes of "a" plus its null give "a".
            units.resize(size / 2);
            while (!units.empty() && units.back() == u'\0')
                units.pop_back();
            path.assign(units.begin(), units.end());
        }
    }
    RegCloseKey(key);
    return path;
}

// The module's handle, loading it when this process has not yet done so.
void* loadServer(const std::string& linuxPath)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    auto& servers = loadedServers();
    if (auto it = servers.find(linuxPath); it != servers.end())
        return it->second;
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here rather than at
    // the first call. RTLD_LOCAL keeps each server's exports apart, so several servers can each
    // export DllGetClassObject.
    void* module = ::dlopen(linuxPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load is not cached, so a later request tries dlopen again.
    if (module != nullptr)
        servers.emplace(linuxPath, module);
    return module;
}

} // namespace

HRESULT createRegisteredObject(REFCLSID clsid, IUnknown* outer, REFIID riid, void** object)
{
    const std::wstring serverPath = registeredServerPath(clsid);
    if (serverPath.empty())
        return REGDB_E_CLASSNOTREG;
    const std::string linuxPath = toLinuxPath(serverPath);
    // An empty mapped path is treated like a module that did not load.
    void* module = linuxPath.empty() ? nullptr : loadServer(linuxPath);
    if (module == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(module, kDllGetClassObjectName));
    if (getClassObject == nullptr)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result))
        return result;
    if (factory == nullptr)
        return E_UNEXPECTED;
    result = factory->CreateInstance(outer, riid, object);
    // The factory is released whether CreateInstance succeeds or not. The module stays cached
    // until unloadUnusedServers removes it.
    factory->Release();
    return result;
}

void unloadUnusedServers()
{
    std::lock_guard<std::mutex> lock(tableMutex());
    auto& servers = loadedServers();
    for (auto it = servers.begin(); it != servers.end();) {
        // A module without DllCanUnloadNow, or whose answer is anything but S_OK (S_FALSE
        // included), stays loaded.
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(it->second, kDllCanUnloadNowName));
        if (canUnload != nullptr && canUnload() == S_OK) {
            ::dlclose(it->second);
            // erase returns the next entry, which keeps the walk valid after removal.
            it = servers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace standin

void CoFreeUnusedLibraries()
{
    standin::unloadUnusedServers();
}
