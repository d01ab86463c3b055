/*
 * Writes and removes the HKEY_CLASSES_ROOT entries of in-process COM classes and shell
 * context-menu handlers. Key names go through formatKey, which behaves like a fixed-size buffer,
 * so an over-long name fails before the registry is touched. Values are written as little-endian
 * UTF-16 bytes through setClassesRootValue, and key trees are removed by the recursive deleteTree.
 * Each unregister call rebuilds its key with the same formula its register call used. A
 * context-menu handler's key may sit under a ProgID read from the file type's default value.
 */
#include "CommonPart/shellreg/ShellHandler.h"

#include <initializer_list>
#include <vector>

#define STRSAFE_E_INSUFFICIENT_BUFFER qmHresult(0x8007007Au)

namespace {

// Capacities count the terminating null. For example, a 259-character name fits in 260, but a
// 260-character name fails.
constexpr size_t kKeyBuffer = 260;       // wide characters of a formatted key name
constexpr size_t kClsidKeyBuffer = 1024; // the same for the RegisterClassesClsid pair
constexpr size_t kTreeBuffer = 520;      // wide characters of a path during a tree delete
constexpr DWORD kProgIdBytes = 520;      // bytes read of an extension's default value
constexpr DWORD kSubkeyNameLength = 260;

// Joins the pieces as a bounded formatter would: fails when the text and its null do not fit.
HRESULT formatKey(std::wstring& out, size_t capacity, std::initializer_list<std::wstring> pieces)
{
    // On failure the output is left empty, so a half-built name is never used.
    out.clear();
    for (const auto& piece : pieces)
        out += piece;
    if (out.size() + 1 > capacity) {
        out.clear();
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    return S_OK;
}

std::wstring clsidText(const GUID& clsid)
{
    // StringFromGUID2 writes the braced form: 38 characters plus the null.
    wchar_t text[39];
    StringFromGUID2(clsid, text, 39);
    return text;
}

// The text's UTF-16 code units as little-endian bytes, without a terminating null.
std::vector<BYTE> utf16Bytes(const wchar_t* text)
{
    std::vector<BYTE> bytes;
    // A null pointer yields no bytes, so a null text is written as a zero-length value. Only the
    // low 16 bits of each wchar_t are kept.
    for (const wchar_t* c = text; c != nullptr && *c != 0; ++c) {
        bytes.push_back(static_cast<BYTE>(*c & 0xFF));
        bytes.push_back(static_cast<BYTE>((*c >> 8) & 0xFF));
    }
    return bytes;
}

// The text in little-endian UTF-16 bytes, up to its first null.
std::wstring textOfBytes(const BYTE* data, DWORD size)
{
    std::wstring text;
    // Reads two bytes at a time, ignores an odd trailing byte, and stops at the first null. For
    // example, 6 bytes "A\0B\0\0\0" give "AB".
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

// First tries a plain delete, which succeeds for a key without subkeys. Otherwise it deletes
// subkey index 0 recursively, again and again, because each removal shifts the remaining subkeys
// down, and then deletes the key itself. The path string doubles as the shared buffer for the
// whole recursion.
LONG deleteTree(std::wstring& path)
{
    if (RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        return result;
    // A separator is added only when one is missing and removed afterwards, so the caller's path
    // comes back unchanged.
    const bool addedSeparator = path.empty() || path.back() != L'\\';
    if (addedSeparator)
        path += L'\\';
    const size_t base = path.size();
    for (;;) {
        wchar_t name[kSubkeyNameLength + 1];
        DWORD length = kSubkeyNameLength + 1;
        if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The check covers the base, the name, and a null within kTreeBuffer. For example, with a
        // 300-character base, a 220-character name fails (521 > 520).
        if (base + length + 1 > kTreeBuffer)
            break; // the path would not fit: the key keeps its subkeys and its delete fails
        path.append(name, length);
        result = deleteTree(path);
        // Trimming back to the base lets the next subkey name be appended to the same prefix.
        path.resize(base);
        if (result != ERROR_SUCCESS)
            break;
    }
    if (addedSeparator)
        path.pop_back();
    RegCloseKey(key);
    return RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
}

} // namespace

// RegCreateKeyExW creates any missing keys on the path. A null valueName writes the key's default
// value.
HRESULT ShellHandler::setClassesRootValue(const std::wstring& keyPath, const wchar_t* valueName, const wchar_t* text)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<unsigned long>(result));
    const std::vector<BYTE> data = utf16Bytes(text);
    // The size passed is just the UTF-16 bytes of the text, with no terminating null.
    result = RegSetValueExW(key, valueName, 0, REG_SZ, data.empty() ? nullptr : data.data(),
                            static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(result));
}

// bufferBytes caps the read; a larger value fails, with ERROR_MORE_DATA, and leaves the text
// empty. The text is cleared up front, so it is empty on every failure.
HRESULT ShellHandler::getClassesRootValue(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& text,
                                          DWORD bufferBytes)
{
    text.clear();
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<unsigned long>(result));
    std::vector<BYTE> buffer(bufferBytes);
    DWORD size = bufferBytes;
    result = RegQueryValueExW(key, valueName, nullptr, nullptr, buffer.data(), &size);
    RegCloseKey(key);
    if (result == ERROR_SUCCESS)
        text = textOfBytes(buffer.data(), size);
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(result));
}

LONG ShellHandler::deleteClassesRootTree(const std::wstring& keyPath)
{
    // The length is checked before copying, so deleteTree starts within the same bound it enforces
    // for subkeys.
    if (keyPath.size() + 1 > kTreeBuffer)
        return ERROR_INSUFFICIENT_BUFFER;
    std::wstring path = keyPath;
    return deleteTree(path);
}

// Writes, in order: CLSID\{id}'s default value (the friendly name), an empty ContextMenuOptIn
// value, and InprocServer32's default value (the module) and ThreadingModel. It stops at the first
// failure, and the entries already written stay in place.
HRESULT ShellHandler::RegisterInprocServer(const wchar_t* module, const GUID& clsid, const wchar_t* friendlyName,
                                           const wchar_t* threadingModel)
{
    if (module == nullptr || threadingModel == nullptr)
        return E_INVALIDARG;
    const std::wstring id = clsidText(clsid);
    std::wstring key;
    HRESULT result = formatKey(key, kKeyBuffer, {L"CLSID\\", id});
    if (SUCCEEDED(result))
        result = setClassesRootValue(key, nullptr, friendlyName);
    if (SUCCEEDED(result))
        result = setClassesRootValue(key, L"ContextMenuOptIn", nullptr);
    if (SUCCEEDED(result))
        result = formatKey(key, kKeyBuffer, {L"CLSID\\", id, L"\\InprocServer32"});
    if (SUCCEEDED(result))
        result = setClassesRootValue(key, nullptr, module);
    if (SUCCEEDED(result))
        result = setClassesRootValue(key, L"ThreadingModel", threadingModel);
    return result;
}

HRESULT ShellHandler::UnregisterInprocServer(const GUID& clsid)
{
    std::wstring key;
    // Removes the whole CLSID\{id} tree, including InprocServer32 and ContextMenuOptIn.
    const HRESULT result = formatKey(key, kKeyBuffer, {L"CLSID\\", clsidText(clsid)});
    if (FAILED(result))
        return result;
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(deleteClassesRootTree(key)));
}

// The handler's key under the file type, or under the type's ProgID for an extension that has one.
HRESULT ShellHandler::contextMenuHandlerKey(const wchar_t* fileType, const wchar_t* friendlyName, std::wstring& key)
{
    std::wstring type = fileType;
    std::wstring progId;
    // Only a type starting with a dot whose default value is non-empty is swapped for its ProgID.
    // For example, ".txt" with default "txtfile" gives txtfile\shellex\ContextMenuHandlers\<name>.
    if (!type.empty() && type[0] == L'.' && SUCCEEDED(getClassesRootValue(type, nullptr, progId, kProgIdBytes)) &&
        !progId.empty())
        type = progId;
    return formatKey(key, kKeyBuffer, {type, L"\\shellex\\ContextMenuHandlers\\", friendlyName});
}

HRESULT ShellHandler::RegisterShellExtContextMenuHandler(const wchar_t* fileType, const GUID& clsid,
                                                         const wchar_t* friendlyName)
{
    if (fileType == nullptr || friendlyName == nullptr)
        return E_INVALIDARG;
    const std::wstring id = clsidText(clsid);
    std::wstring key;
    const HRESULT result = contextMenuHandlerKey(fileType, friendlyName, key);
    if (FAILED(result))
        return result;
    // The handler key's default value is the braced CLSID text, which links the handler to its
    // class entry.
    return setClassesRootValue(key, nullptr, id.c_str());
}

HRESULT ShellHandler::UnregisterShellExtContextMenuHandler(const wchar_t* fileType, const wchar_t* friendlyName)
{
    if (fileType == nullptr || friendlyName == nullptr)
        return E_INVALIDARG;
    std::wstring key;
    const HRESULT result = contextMenuHandlerKey(fileType, friendlyName, key);
    if (FAILED(result))
        return result;
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(deleteClassesRootTree(key)));
}

// Uses the older RegCreateKeyW and RegSetValueW calls and the fixed model "Apartment". The
// 1024-character limit here is separate from the one used for other keys.
HRESULT ShellHandler::RegisterClassesClsid(wchar_t* clsidText, wchar_t* module)
{
    if (clsidText == nullptr || module == nullptr)
        return E_INVALIDARG;
    std::wstring keyPath;
    HRESULT result = formatKey(keyPath, kClsidKeyBuffer, {L"CLSID\\", clsidText});
    if (FAILED(result))
        return result;
    HKEY classKey = nullptr;
    HKEY serverKey = nullptr;
    LONG status = RegCreateKeyW(HKEY_CLASSES_ROOT, keyPath.c_str(), &classKey);
    if (status == ERROR_SUCCESS)
        status = RegCreateKeyW(classKey, L"InProcServer32", &serverKey);
    if (status == ERROR_SUCCESS) {
        // A write that fails is the result, so a half-written server entry is never reported
        // as registered.
        status = RegSetValueW(serverKey, nullptr, REG_SZ, module, 0);
        std::vector<BYTE> model = utf16Bytes(L"Apartment");
        model.insert(model.end(), {0, 0}); // 20 bytes: the nine characters and the null
        const LONG modelStatus = RegSetValueExW(serverKey, L"ThreadingModel", 0, REG_SZ, model.data(),
                                                static_cast<DWORD>(model.size()));
        if (status == ERROR_SUCCESS)
            status = modelStatus;
    }
    // Each key is closed when it was opened, whatever the write results.
    if (serverKey != nullptr)
        RegCloseKey(serverKey);
    if (classKey != nullptr)
        RegCloseKey(classKey);
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

// Builds both key names before deleting anything, so an over-long CLSID text changes nothing.
// RegDeleteKeyW cannot remove a key that has subkeys, which is why InProcServer32 goes first. Only
// the class key's delete result is returned.
HRESULT ShellHandler::UnRegisterClassesClsid(wchar_t* clsidText)
{
    if (clsidText == nullptr)
        return E_INVALIDARG;
    std::wstring classKey;
    std::wstring serverKey;
    HRESULT result = formatKey(classKey, kClsidKeyBuffer, {L"CLSID\\", clsidText});
    if (SUCCEEDED(result))
        result = formatKey(serverKey, kClsidKeyBuffer, {L"CLSID\\", clsidText, L"\\InProcServer32"});
    if (FAILED(result))
        return result;
    RegDeleteKeyW(HKEY_CLASSES_ROOT, serverKey.c_str());
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(RegDeleteKeyW(HKEY_CLASSES_ROOT, classKey.c_str())));
}
