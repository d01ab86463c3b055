/*
 * Answers resource calls from tables that modules register under their handles. Each module's
 * generated table is stored as a row pointer and a count. FindResourceW scans it for a matching
 * type and numeric id and hands back a pointer to the row itself as the resource handle.
 * LoadResource and SizeofResource accept only a handle that points inside the same module's table.
 * One mutex guards the map; the rows are referenced rather than copied, so they must stay alive
 * while registered.
 */
#include "platform/module/Resources.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/LastError.h"
#include "platform/module/ModuleFile.h"

namespace {

struct Table {
    const standin::ModuleResource* rows;
    std::size_t count;
};

std::mutex tablesMutex;
// Keyed by module handle; a null module is looked up as the running program's handle.
std::map<HMODULE, Table> moduleTables;

// The type as the table writes it: the text in capitals, or "#" and the number.
std::string typeKey(LPCWSTR type)
{
    // A number becomes "#" and its decimal value (23 gives "#23"); text is raised to capitals, and
    // each non-ASCII unit becomes '?'.
    if (IS_INTRESOURCE(type))
        return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(type));
    std::string key;
    for (; *type != 0; ++type)
        key.push_back(*type < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(*type))) : '?');
    return key;
}

bool sameType(const char* stored, const std::string& key)
{
    std::string upper(stored);
    // The stored type is raised at each comparison, so a table may spell it in any case.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return upper == key;
}

// The module's table, or null with the last error set. Call with the lock held.
const Table* tableOf(HMODULE module)
{
    const auto found = moduleTables.find(module != nullptr ? module : GetModuleHandleW(nullptr));
    if (found != moduleTables.end())
        return &found->second;
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
}

// The row behind a resource handle of the module, or null (ERROR_INVALID_HANDLE).
const standin::ModuleResource* rowOf(HMODULE module, HRSRC resource)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    const Table* table = tableOf(module);
    const auto* row = reinterpret_cast<const standin::ModuleResource*>(resource);
    // The handle must point at a row of this module's own table; a row of another module fails.
    if (table != nullptr && row >= table->rows && row < table->rows + table->count)
        return row;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

} // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    const Table* table = tableOf(module);
    if (table == nullptr)
        return nullptr;
    // The module check comes first, so an unknown module gives ERROR_RESOURCE_DATA_NOT_FOUND even
    // with null arguments.
    if (type == nullptr || name == nullptr) {
        SetLastError(type == nullptr ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const std::string key = typeKey(type);
    bool typeFound = false;
    for (std::size_t i = 0; i < table->count; ++i) {
        const standin::ModuleResource& row = table->rows[i];
        if (!sameType(row.type, key))
            continue;
        typeFound = true;
        // Only numeric names can match; a text name always ends as ERROR_RESOURCE_NAME_NOT_FOUND
        // once the type exists.
        if (IS_INTRESOURCE(name) && row.id == reinterpret_cast<ULONG_PTR>(name))
            return reinterpret_cast<HRSRC>(const_cast<standin::ModuleResource*>(&row));
    }
    SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    const standin::ModuleResource* row = rowOf(module, resource);
    // The data handle is the row's byte pointer itself, which LockResource returns unchanged.
    return row != nullptr ? const_cast<unsigned char*>(row->bytes) : nullptr;
}

LPVOID LockResource(HGLOBAL data)
{
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    const standin::ModuleResource* row = rowOf(module, resource);
    return row != nullptr ? static_cast<DWORD>(row->size) : 0;
}

namespace standin {

void registerModuleResources(HMODULE module, const ModuleResource* table, std::size_t count)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    // Registering a handle again replaces its earlier table.
    moduleTables[module] = Table{table, count};
}

void unregisterModuleResources(HMODULE module)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    moduleTables.erase(module);
}

} // namespace standin
