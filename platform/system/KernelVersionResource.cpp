/*
 * Serves LoadLibraryExW for kernel32.dll as a data file by building a version resource in memory
 * from the windowsVersion fact. Each load allocates a DataFileModule whose address is the returned
 * handle, registers its single resource row with the resource calls, and records the pointer in a
 * global set under a mutex. FreeLibrary first offers the handle to freeLoadedLibrary, and only if
 * that declines looks it up in the set, unregisters the resources and deletes the module, so one
 * handle is released at most once.
 */
#include "platform/system/KernelVersionResource.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/machine/MachineRoot.h"
#include "platform/module/ModuleFile.h"
#include "platform/text/CodePages.h"

namespace {

// A library loaded as a data file: the bytes of its one resource.
struct DataFileModule {
    std::vector<BYTE> versionResource;
    // The row points into versionResource, so the vector must not be resized after the row is
    // registered.
    standin::ModuleResource row{"#16", VS_VERSION_INFO, nullptr, 0};
};

std::mutex& modulesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<const DataFileModule*>& liveModules()
{
    // Heap-allocated and never destroyed, so the set stays valid while other static objects are
    // being destroyed.
    static std::set<const DataFileModule*>* modules = new std::set<const DataFileModule*>();
    return *modules;
}

bool isKernel32(LPCWSTR fileName)
{
    // Only the part after the last backslash or slash is compared, lowercased in ASCII:
    // "C:\Windows\System32\KERNEL32.DLL" matches, "kernel32" without the extension does not.
    std::string name = standin::utf16ToUtf8(fileName);
    const auto separator = name.find_last_of("\\/");
    if (separator != std::string::npos)
        name = name.substr(separator + 1);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name == "kernel32.dll";
}

DWORD versionPart(const nlohmann::json& version, const char* name)
{
    const auto it = version.find(name);
    // The built-in default holds signed numbers, a fact read back from its file unsigned ones.
    if (it == version.end() || !it->is_number_integer() || it->get<long long>() < 0)
        return 0;
    // Each part is masked to 16 bits: 70000 becomes 4464.
    return static_cast<DWORD>(it->get<long long>()) & 0xFFFFu;
}

void putWord(std::vector<BYTE>& bytes, size_t offset, WORD value)
{
    bytes[offset] = static_cast<BYTE>(value & 0xFF);
    bytes[offset + 1] = static_cast<BYTE>(value >> 8);
}

// VS_VERSIONINFO with the fixed file information and no children.
std::vector<BYTE> versionResource(const nlohmann::json& version)
{
    // The header holds 6 bytes of lengths and type plus 32 bytes for the 16 UTF-16 units of the
    // key with its null, 38 in all, padded to 40 for 4-byte alignment; the zeroed vector supplies
    // the padding.
    constexpr size_t kValueOffset = 40;
    std::vector<BYTE> bytes(kValueOffset + sizeof(VS_FIXEDFILEINFO), 0);
    // Total length 92 (40 + 52); the value length is 52, and type 0 marks binary data.
    putWord(bytes, 0, static_cast<WORD>(bytes.size()));
    putWord(bytes, 2, static_cast<WORD>(sizeof(VS_FIXEDFILEINFO)));
    putWord(bytes, 4, 0);
    const char key[] = "VS_VERSION_INFO";
    // sizeof(key) counts the terminating null, so 16 units are written.
    for (size_t i = 0; i < sizeof(key); ++i)
        putWord(bytes, 6 + 2 * i, static_cast<WORD>(key[i]));
    // Example: 10.0.19045.3930 gives ms 0x000A0000 and ls 0x4A650F5A.
    const DWORD ms = versionPart(version, "major") << 16 | versionPart(version, "minor");
    const DWORD ls = versionPart(version, "build") << 16 | versionPart(version, "revision");
    // File and product versions are set equal; flags, subtype and date stay zero.
    const VS_FIXEDFILEINFO info{VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, ms, ls, ms, ls, VS_FFI_FILEFLAGSMASK, 0,
                                VOS_NT_WINDOWS32, VFT_DLL, 0, 0, 0};
    std::memcpy(bytes.data() + kValueOffset, &info, sizeof(info));
    return bytes;
}

} // namespace

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Either data-file flag is enough; without one, or for another library, the load fails.
    if ((flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) == 0 || !isKernel32(fileName)) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    auto* module = new DataFileModule();
    const nlohmann::json version = standin::machineFact("windowsVersion");
    // Without an object fact the vector stays empty and the module registers zero rows, so
    // resource lookups on it find nothing.
    if (version.is_object()) {
        module->versionResource = versionResource(version);
        module->row.bytes = module->versionResource.data();
        module->row.size = module->versionResource.size();
    }
    const auto handle = reinterpret_cast<HMODULE>(module);
    standin::registerModuleResources(handle, &module->row, module->versionResource.empty() ? 0 : 1);
    std::lock_guard<std::mutex> lock(modulesMutex());
    liveModules().insert(module);
    return handle;
}

BOOL FreeLibrary(HMODULE module)
{
    // Handles of other loaded libraries are released by freeLoadedLibrary; only when it returns
    // false is the handle treated as a data-file module.
    if (standin::freeLoadedLibrary(module))
        return TRUE;
    std::lock_guard<std::mutex> lock(modulesMutex());
    auto* candidate = reinterpret_cast<DataFileModule*>(module);
    // The module is deleted only if it is found in the set, so an unknown or already freed handle
    // fails with ERROR_INVALID_HANDLE.
    if (liveModules().erase(candidate) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    standin::unregisterModuleResources(module);
    delete candidate;
    return TRUE;
}
