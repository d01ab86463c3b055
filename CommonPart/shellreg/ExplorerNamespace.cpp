// The current user's navigation-pane folder class, desktop namespace entry and This PC entry.
#include "CommonPart/shellreg/WindowsShellExtensions.h"

#include <any>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/ConfigText.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"

namespace {

// Passed to getResourceRef to build the icon reference for both the navigation class and the This
// PC class.
constexpr int kIconResourceId = 104;
const std::wstring kThisPcGuid = L"{D5BE1ADA-C1D3-4DF9-9317-95D61C28F6FA}";
const std::wstring kFolderInstanceClass = L"{0E5AAE11-A475-4c5b-AB00-C66DE400274E}";
const std::wstring kShortcutInstanceClass = L"{0AFACED1-E828-11D1-9187-B532F1E9575D}";
// Every navigation class value is written under both this key and the 32-bit key below; removal
// deletes both.
const std::wstring kClassesKey = L"Software\\Classes\\CLSID\\";
const std::wstring kClasses32Key = L"Software\\Classes\\Wow6432Node\\CLSID\\";
const std::wstring kDesktopNameSpaceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace\\";
const std::wstring kHiddenIconsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";
const std::wstring kThisPcNameSpaceKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\";
const std::wstring kShell32 = L"%SystemRoot%\\system32\\shell32.dll";
const std::wstring kDefaultThisPcName = L"Trovik";

// One registry value placed relative to a class key. data must hold exactly the C++ type that
// setRegValue expects for the given type.
struct Value {
    std::wstring subkey; // below the class key; empty for the class key itself
    std::wstring name;   // empty for the default value
    DWORD type;
    std::any data;
};

// Writes one value; a failed write is logged, as the register members report success anyway.
bool writeValue(const std::wstring& key, const Value& value)
{
    // An empty subkey writes to the class key itself, so no trailing backslash is added.
    const std::wstring path = value.subkey.empty() ? key : key + L"\\" + value.subkey;
    const bool written = setRegValue(HKEY_CURRENT_USER, path, value.name, value.type, value.data);
    if (!written)
        spdlog::error("[Reg] Write value failed.{} {}", wideToUtf8(path), wideToUtf8(value.name));
    return written;
}

bool isProductEntry(const std::wstring& key)
{
    // Reads the default value in the 64-bit view. A missing or non-text value gives false.
    const std::any value = getRegValue(HKEY_CURRENT_USER, key, L"");
    const auto* text = std::any_cast<std::wstring>(&value);
    return text != nullptr && *text == kProductName;
}

// The classes below the classes key that carry the product's display name; with
// `keepShortcuts`, those with a Shell subkey (This PC entries) are left out.
std::vector<std::wstring> productClasses(bool keepShortcuts)
{
    std::vector<std::wstring> found;
    // Names are collected first and deleted later by removeClasses, because deleting subkeys
    // during the walk is not allowed.
    enumRegSubKeys(HKEY_CURRENT_USER, kClassesKey, [&](HKEY, const std::wstring& name) {
        if (isProductEntry(kClassesKey + name) &&
            !(keepShortcuts && regKeyExists(HKEY_CURRENT_USER, kClassesKey + name + L"\\Shell")))
            found.push_back(name);
    });
    return found;
}

void removeClasses(const std::vector<std::wstring>& classes)
{
    for (const auto& name : classes) {
        deleteRegTree(HKEY_CURRENT_USER, kClassesKey + name);
        deleteRegTree(HKEY_CURRENT_USER, kClasses32Key + name);
    }
}

bool writeHiddenIconValue(unsigned int hidden)
{
    const bool written = setRegValue(HKEY_CURRENT_USER, kHiddenIconsKey, kProviderGuid, REG_DWORD, hidden);
    // Explorer is notified even when the write failed.
    notifyThisPcChanged();
    return written;
}

// Quoted, so a path with blanks is never read as a shorter program and arguments.
std::wstring quotedCommand(const std::wstring& program)
{
    // An empty program path stays empty instead of becoming a pair of quotes.
    return program.empty() ? program : L"\"" + program + L"\"";
}

} // namespace

bool WindowsShellExtensions::registerNavigationClsid()
{
    const std::wstring icon = getResourceRef(kIconResourceId);
    const std::wstring target = shellreg::configText(kCachePathKey);
    // The u suffixes and the std::wstring wrapping are needed because setRegValue accepts only
    // unsigned int for REG_DWORD and std::wstring for text; anything else is logged as a failed
    // write.
    const std::vector<Value> values = {
        {L"", L"", REG_SZ, kProductName},
        {L"DefaultIcon", L"", REG_EXPAND_SZ, icon},
        {L"", L"System.IsPinnedToNamespaceTree", REG_DWORD, 1u},
        {L"", L"SortOrderIndex", REG_DWORD, 0x42u},
        {L"InprocServer32", L"", REG_EXPAND_SZ, kShell32},
        {L"InprocServer32", L"ThreadingModel", REG_SZ, std::wstring(L"Apartment")},
        {L"Instance", L"CLSID", REG_SZ, kFolderInstanceClass},
        {L"Instance\\InitPropertyBag", L"Attributes", REG_DWORD, 0x11u},
        {L"Instance\\InitPropertyBag", L"TargetFolderPath", REG_EXPAND_SZ, target},
        {L"ShellFolder", L"FolderValueFlags", REG_DWORD, 0x28u},
        {L"ShellFolder", L"Attributes", REG_DWORD, 0xF080004Du},
    };
    // A failed write is only logged, and the loop goes on. The method gives true whatever the
    // outcome.
    for (const auto& value : values) {
        writeValue(kClassesKey + kProviderGuid, value);
        writeValue(kClasses32Key + kProviderGuid, value);
    }
    spdlog::critical("[Reg] Write navigation clsid successfully.");
    return true;
}

bool WindowsShellExtensions::unregisterClsid_navigation()
{
    // Keeps classes that have a Shell subkey, so the This PC entry survives while navigation
    // classes are removed.
    removeClasses(productClasses(true));
    return true;
}

bool WindowsShellExtensions::unregisterClsid()
{
    // Removes every class carrying the product name, including the This PC entry.
    removeClasses(productClasses(false));
    return true;
}

bool WindowsShellExtensions::registerDesktopNameSpace()
{
    writeValue(kDesktopNameSpaceKey + kProviderGuid, {L"", L"", REG_SZ, kProductName});
    // The value named after the class is set to 1, which isDesktopIconShown reads as hidden.
    writeValue(kHiddenIconsKey, {L"", kProviderGuid, REG_DWORD, 1u});
    return true;
}

bool WindowsShellExtensions::unregisterDesktopNameSpace()
{
    std::vector<std::wstring> entries;
    // Each matching entry's hidden-icon value is removed along with it; the results of both
    // deletions are ignored.
    enumRegSubKeys(HKEY_CURRENT_USER, kDesktopNameSpaceKey, [&](HKEY, const std::wstring& name) {
        if (isProductEntry(kDesktopNameSpaceKey + name))
            entries.push_back(name);
    });
    for (const auto& name : entries) {
        deleteRegTree(HKEY_CURRENT_USER, kDesktopNameSpaceKey + name);
        deleteRegValue(HKEY_CURRENT_USER, kHiddenIconsKey, name);
    }
    return true;
}

bool WindowsShellExtensions::unregisterNavigation()
{
    // Both steps always run; only the namespace step's result, which is always true, is returned.
    unregisterClsid_navigation();
    return unregisterDesktopNameSpace();
}

bool WindowsShellExtensions::isDesktopNameSpaceRegistered()
{
    return regKeyExists(HKEY_CURRENT_USER, kDesktopNameSpaceKey + kProviderGuid);
}

bool WindowsShellExtensions::showDesktopIcon()
{
    return writeHiddenIconValue(0);
}

bool WindowsShellExtensions::hideDesktopIcon()
{
    return writeHiddenIconValue(1);
}

bool WindowsShellExtensions::isDesktopIconShown()
{
    // A missing key counts as not shown.
    if (!regKeyExists(HKEY_CURRENT_USER, kHiddenIconsKey + L"\\"))
        return false;
    // A value that is missing or not a number counts as hidden.
    const std::any value = getRegValue(HKEY_CURRENT_USER, kHiddenIconsKey, kProviderGuid);
    // getRegValue gives an int for REG_DWORD, so only a stored 0 counts as shown.
    const auto* number = std::any_cast<int>(&value);
    return number != nullptr && *number == 0;
}

bool WindowsShellExtensions::registerMyComputerClsid(const std::wstring& displayName, const std::wstring& icon)
{
    // An empty display name falls back to the default name; the same rule holds in
    // registerMyComputerNameSpace.
    const std::wstring name = displayName.empty() ? kDefaultThisPcName : displayName;
    const std::wstring iconRef = icon.empty() ? getResourceRef(kIconResourceId) : icon;
    // An empty configured application path gives an empty command, because quotedCommand adds no
    // quotes to it.
    const std::wstring command = quotedCommand(shellreg::configText(kAppPathKey));
    const std::vector<Value> values = {
        {L"", L"", REG_SZ, name},
        {L"", L"InfoTip", REG_SZ, L"从这里进入" + name},
        {L"", L"System.ItemAuthors", REG_SZ, L"双击进入" + name},
        {L"", L"TileInfo", REG_SZ, std::wstring(L"prop:System.ItemAuthors")},
        {L"DefaultIcon", L"", REG_EXPAND_SZ, iconRef},
        {L"InprocServer32", L"", REG_EXPAND_SZ, kShell32},
        {L"InprocServer32", L"ThreadingModel", REG_SZ, std::wstring(L"Apartment")},
        {L"Instance", L"CLSID", REG_SZ, kShortcutInstanceClass},
        {L"Instance\\InitPropertyBag", L"Target", REG_SZ, std::wstring()},
        {L"Shell\\Open\\Command", L"", REG_SZ, command},
    };
    // Unlike the navigation class, this class is written only under the 64-bit classes key.
    // Failures are logged and true is still returned.
    for (const auto& value : values)
        writeValue(kClassesKey + kThisPcGuid, value);
    return true;
}

bool WindowsShellExtensions::registerMyComputerNameSpace(const std::wstring& displayName)
{
    const std::wstring name = displayName.empty() ? kDefaultThisPcName : displayName;
    const std::wstring key = kThisPcNameSpaceKey + kThisPcGuid;
    // name is a std::wstring, so the std::any holds the exact type the REG_SZ write expects.
    const bool written = setRegValue(HKEY_CURRENT_USER, key, L"", REG_SZ, name);
    if (written)
        spdlog::info("Set key succeed.{}", wideToUtf8(key));
    else
        spdlog::error("Set key failed.{}", wideToUtf8(key));
    return written;
}

bool WindowsShellExtensions::unregisterMyComputerClsid()
{
    // The 32-bit copy is removed first and its result is ignored; only the 64-bit key's deletion
    // decides the result and the log line.
    deleteRegTree(HKEY_CURRENT_USER, kClasses32Key + kThisPcGuid);
    const std::wstring key = kClassesKey + kThisPcGuid;
    const bool deleted = deleteRegTree(HKEY_CURRENT_USER, key);
    if (deleted)
        spdlog::info("Delete key succeed.{}", wideToUtf8(key));
    else
        spdlog::error("Delete key failed.{}", wideToUtf8(key));
    return deleted;
}

bool WindowsShellExtensions::unregisterMyComputerNameSpace()
{
    const std::wstring key = kThisPcNameSpaceKey + kThisPcGuid;
    const bool deleted = deleteRegTree(HKEY_CURRENT_USER, key);
    if (deleted)
        spdlog::info("Delete key succeed. {}", wideToUtf8(key));
    else
        spdlog::error("Delete key failed.{}", wideToUtf8(key));
    return deleted;
}
