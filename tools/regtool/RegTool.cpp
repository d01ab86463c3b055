// regtool: seeds, reads and dumps the registry of the machine root ($QM_MACHINE_ROOT).
//
//   regtool set KEY NAME TYPE DATA   write a value (the key is created); NAME "" is the default
//   regtool get KEY NAME             print "TYPE DATA" as the dump shows it
//   regtool create KEY               create a key
//   regtool delete KEY [NAME]        delete a value, or the key with everything below it
//   regtool deny KEY | allow KEY     refuse or allow opening the key for reading
//   regtool dump [KEY]               the dump of a key, or of HKLM and HKU
//
// KEY is "HKLM\Path\Key" (HKLM, HKCU, HKCR, HKU or the long root names). DATA is text for
// REG_SZ and REG_EXPAND_SZ, a number for REG_DWORD and REG_QWORD, or "hex:01,02" for any type.
// Exit code 0 on success, 1 when the registry call failed, 2 for a wrong command line.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"
#include "platform/text/CodePages.h"

namespace {

int usage()
{
    std::fputs("usage: regtool set KEY NAME TYPE DATA | get KEY NAME | create KEY | delete KEY [NAME] |\n"
               "               deny KEY | allow KEY | dump [KEY]\n",
               stderr);
    return 2;
}

int failed(const char* what, LSTATUS status)
{
    std::fprintf(stderr, "regtool: %s failed with error %ld\n", what, static_cast<long>(status));
    return 1;
}

int setValue(HKEY root, const std::wstring& path, const std::vector<std::string>& args)
{
    DWORD type = 0;
    std::string data;
    if (!standin::parseRegistryType(args[4], type) || !standin::parseRegistryData(type, args[5], data))
        return usage();
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                     &key, nullptr);
    if (status != ERROR_SUCCESS)
        return failed("creating the key", status);
    const std::wstring name = standin::utf8ToUtf16(args[3]);
    status = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : failed("writing the value", status);
}

int getValue(HKEY root, const std::wstring& path, const std::string& valueName)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return failed("opening the key", status);
    const std::wstring name = standin::utf8ToUtf16(valueName);
    DWORD type = 0, size = 0;
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::string data(size, '\0');
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return failed("reading the value", status);
    std::printf("%s\n", standin::formatRegistryValue(type, data.substr(0, size)).c_str());
    return 0;
}

int deleteEntry(HKEY root, const std::wstring& path, const std::vector<std::string>& args)
{
    if (args.size() == 3) {
        const LSTATUS status = RegDeleteTreeW(root, path.c_str());
        return status == ERROR_SUCCESS ? 0 : failed("deleting the key", status);
    }
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return failed("opening the key", status);
    status = RegDeleteValueW(key, standin::utf8ToUtf16(args[3]).c_str());
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : failed("deleting the value", status);
}

int createKey(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                           nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return failed("creating the key", status);
    RegCloseKey(key);
    return 0;
}

int dump(const std::vector<std::string>& args)
{
    std::vector<std::pair<HKEY, std::wstring>> keys = {{HKEY_LOCAL_MACHINE, L""}, {HKEY_USERS, L""}};
    if (args.size() == 3) {
        keys.resize(1);
        if (!standin::parseRegistryKey(args[2], keys[0].first, keys[0].second))
            return usage();
    }
    for (const auto& [root, path] : keys) {
        LSTATUS status = ERROR_SUCCESS;
        const std::string text = standin::dumpRegistry(root, path, &status);
        if (status != ERROR_SUCCESS)
            return failed("opening the key", status);
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 2)
        return usage();
    const std::string& command = args[1];
    if (command == "dump" && args.size() <= 3)
        return dump(args);
    HKEY root = nullptr;
    std::wstring path;
    if (args.size() < 3 || !standin::parseRegistryKey(args[2], root, path))
        return usage();
    if (command == "set" && args.size() == 6)
        return setValue(root, path, args);
    if (command == "get" && args.size() == 4)
        return getValue(root, path, args[3]);
    if (command == "create" && args.size() == 3)
        return createKey(root, path);
    if (command == "delete" && (args.size() == 3 || args.size() == 4))
        return deleteEntry(root, path, args);
    if ((command == "deny" || command == "allow") && args.size() == 3) {
        const LSTATUS status = standin::setRegistryKeyReadDenied(root, path, command == "deny");
        return status == ERROR_SUCCESS ? 0 : failed("changing the key's rights", status);
    }
    return usage();
}
