/*
 * Maps a key path given by hive onto the stored key paths it lives at, and builds key paths from a
 * base and a backslash-separated subkey text. appendSubKey splits and checks the text and, for the
 * 32-bit view, inserts WOW6432Node under HKLM\SOFTWARE. layersOf then puts each hive's top-level
 * names in front, so HKEY_CURRENT_USER and the user's classes both live under HKEY_USERS and the
 * user's key.
 */
#include "platform/registry/RegistryPaths.h"

#include <algorithm>

#include <unistd.h>

#include "platform/registry/RegistryStore.h"

namespace standin {

std::wstring currentUserKeyName()
{
    // The user's key under HKEY_USERS is the numeric user id in decimal, so uid 1000 gives
    // L"1000".
    return std::to_wstring(static_cast<unsigned long>(getuid()));
}

} // namespace standin

namespace standin::registry {
namespace {

std::vector<std::wstring> joined(std::vector<std::wstring> head, const std::vector<std::wstring>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// HKLM\SOFTWARE\X of the 32-bit view is HKLM\SOFTWARE\WOW6432Node\X.
void redirectTo32BitView(KeyPath& path)
{
    auto& names = path.names;
    if (path.hive != Hive::LocalMachine || names.empty() || foldName(names[0]) != "SOFTWARE")
        return;
    // A path that already names WOW6432Node keeps it once instead of gaining a second one.
    if (names.size() > 1 && foldName(names[1]) == "WOW6432NODE")
        return;
    names.insert(names.begin() + 1, L"WOW6432Node");
}

} // namespace

bool predefinedHive(HKEY key, Hive& hive)
{
    if (key == HKEY_LOCAL_MACHINE)
        hive = Hive::LocalMachine;
    else if (key == HKEY_USERS)
        hive = Hive::Users;
    else if (key == HKEY_CURRENT_USER)
        hive = Hive::CurrentUser;
    else if (key == HKEY_CLASSES_ROOT)
        hive = Hive::ClassesRoot;
    else
        return false;
    return true;
}

std::vector<Layer> layersOf(const KeyPath& path)
{
    const std::vector<std::wstring> user = {L"HKEY_USERS", currentUserKeyName()};
    switch (path.hive) {
    case Hive::LocalMachine:
        return {{joined({L"HKEY_LOCAL_MACHINE"}, path.names), true}};
    case Hive::Users:
        return {{joined({L"HKEY_USERS"}, path.names), false}};
    case Hive::CurrentUser:
        return {{joined(user, path.names), false}};
    case Hive::ClassesRoot:
        // The user's classes layer is listed first so it is consulted before the machine's; only
        // the machine layer is marked as needing elevation.
        return {{joined(joined(user, {L"Software", L"Classes"}), path.names), false},
                {joined({L"HKEY_LOCAL_MACHINE", L"SOFTWARE", L"Classes"}, path.names), true}};
    }
    return {};
}

LSTATUS appendSubKey(const KeyPath& base, LPCWSTR subKey, REGSAM view, KeyPath& result)
{
    result = base;
    std::wstring text = subKey ? std::wstring(subKey) : std::wstring();
    if (!text.empty() && text.front() == L'\\')
        return ERROR_BAD_PATHNAME;
    // Only one trailing backslash is dropped: "A" followed by two backslashes leaves "A\", whose
    // empty last name fails in the loop below.
    if (!text.empty() && text.back() == L'\\')
        text.pop_back();
    size_t start = 0;
    // Trace for "A\B": end 1 gives "A" and start 2; find then returns npos, clamped to 3, giving
    // "B", and start 4 ends the loop. Two backslashes in a row make end equal start.
    while (!text.empty() && start <= text.size()) {
        const size_t end = std::min(text.find(L'\\', start), text.size());
        if (end == start)
            return ERROR_BAD_PATHNAME;
        result.names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (view & KEY_WOW64_32KEY)
        redirectTo32BitView(result);
    return ERROR_SUCCESS;
}

} // namespace standin::registry
