/*
 * Converts registry keys, type names and value data to and from a text form, and dumps a key's
 * subtree as text through the Reg* functions. Root names match by short or long spelling and type
 * names match in any case; values print as quoted strings, decimal numbers or hex byte lists, and
 * parseRegistryData reads these forms back into raw bytes. dumpRegistry opens the starting key,
 * and dumpKey walks it depth first, writing each key's label, then its values, then its subkeys.
 */
#include "platform/registry/RegistryText.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/text/CodePages.h"

namespace standin {
namespace {

struct RootName {
    const char* shortName;
    const char* longName;
    HKEY key;
};

const std::vector<RootName>& rootNames()
{
    static const std::vector<RootName> names = {
        {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKU", "HKEY_USERS", HKEY_USERS},
    };
    return names;
}

const std::vector<std::pair<DWORD, const char*>>& typeNames()
{
    static const std::vector<std::pair<DWORD, const char*>> names = {
        {REG_NONE, "REG_NONE"},   {REG_SZ, "REG_SZ"},         {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
        {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
        {REG_LINK, "REG_LINK"},   {REG_MULTI_SZ, "REG_MULTI_SZ"}, {REG_QWORD, "REG_QWORD"},
    };
    return names;
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Backslash and quote are escaped with a backslash, so a\b prints as "a\\b".
std::string quoted(const std::string& text)
{
    std::string result = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

// Lower-case digits separated by commas: bytes 0x0A and 0xFF give "hex:0a,ff".
std::string hexBytes(const std::string& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string result = "hex:";
    for (size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (i > 0)
            result += ',';
        result += digits[byte >> 4];
        result += digits[byte & 15];
    }
    return result;
}

bool parseHex(const std::string& text, std::string& data)
{
    data.clear();
    std::string digits;
    // Skips the four-character "hex:" prefix, which parseRegistryData checks first, and drops the
    // commas: "hex:0a,ff" gives "0aff" and two bytes; an odd digit count fails, and "hex:" alone
    // gives empty data.
    for (char c : text.substr(4))
        if (c != ',')
            digits += c;
    if (digits.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        data += static_cast<char>(byte);
    }
    return true;
}

std::wstring textOfUnits(const std::string& data, size_t units)
{
    std::wstring text;
    // Each unit is two bytes, low byte first.
    for (size_t i = 0; i < units; ++i)
        text += static_cast<wchar_t>(static_cast<unsigned char>(data[2 * i]) |
                                     (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    return text;
}

std::uint64_t littleEndian(const std::string& data)
{
    std::uint64_t value = 0;
    // Reads from the last byte down: bytes 01 00 00 00 give 1.
    for (size_t i = data.size(); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    return value;
}

std::string shortRootName(HKEY root)
{
    for (const RootName& name : rootNames())
        if (name.key == root)
            return name.shortName;
    return "?";
}

void dumpValues(HKEY key, std::string& out)
{
    DWORD maxName = 0, maxData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // The reported maximum name length excludes the terminator, hence the extra character; maxData
    // bytes hold the largest value.
    std::vector<wchar_t> name(maxName + 1);
    std::string data(maxData, '\0');
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = maxName + 1, type = 0, size = maxData;
        auto* buffer = reinterpret_cast<BYTE*>(data.data());
        if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, buffer, &size) != ERROR_SUCCESS)
            break;
        const std::wstring valueName(name.data(), nameLength);
        // The default value, whose name is empty, prints as @.
        out += "  " + (valueName.empty() ? std::string("@") : quoted(utf16ToUtf8(valueName))) + " " +
               formatRegistryValue(type, data.substr(0, size)) + "\n";
    }
}

void dumpKey(HKEY key, const std::string& label, std::string& out)
{
    out += label + "\n";
    dumpValues(key, out);
    DWORD maxSubKey = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxSubKey, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // Subkey names are all collected before any subkey is opened, and each readable subkey is then
    // dumped recursively under the label of its parent.
    std::vector<std::wstring> names;
    std::vector<wchar_t> name(maxSubKey + 1);
    for (DWORD index = 0;; ++index) {
        DWORD length = maxSubKey + 1;
        if (RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name.data(), length);
    }
    for (const std::wstring& subName : names) {
        const std::string subLabel = label + "\\" + utf16ToUtf8(subName);
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, subName.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) {
            out += subLabel + "\n  (not readable)\n";
            continue;
        }
        dumpKey(sub, subLabel, out);
        RegCloseKey(sub);
    }
}

} // namespace

bool parseRegistryKey(const std::string& text, HKEY& root, std::wstring& path)
{
    const size_t separator = text.find('\\');
    // Only the root part is upper-cased, so "hklm\Software" gives HKEY_LOCAL_MACHINE and
    // L"Software"; text without a backslash gives an empty path.
    const std::string head = upper(text.substr(0, separator));
    for (const RootName& name : rootNames()) {
        if (head == name.shortName || head == name.longName) {
            root = name.key;
            path = separator == std::string::npos ? std::wstring() : utf8ToUtf16(text.substr(separator + 1));
            return true;
        }
    }
    return false;
}

std::string registryTypeName(DWORD type)
{
    for (const auto& [value, name] : typeNames())
        if (value == type)
            return name;
    // An unknown type prints as its number in decimal.
    return std::to_string(type);
}

bool parseRegistryType(const std::string& name, DWORD& type)
{
    for (const auto& [value, typeName] : typeNames()) {
        if (upper(name) == typeName) {
            type = value;
            return true;
        }
    }
    return false;
}

std::string formatRegistryValue(DWORD type, const std::string& data)
{
    std::string text = registryTypeName(type) + " ";
    const bool isText = type == REG_SZ || type == REG_EXPAND_SZ;
    // Text is shown quoted only when its UTF-16 units hold exactly one NUL, at the end: L"ab" with
    // its terminator, six bytes, prints as "ab"; any other layout falls back to hex.
    if (isText && data.size() >= 2 && data.size() % 2 == 0) {
        const std::wstring units = textOfUnits(data, data.size() / 2);
        if (units.back() == L'\0' && units.find(L'\0') == units.size() - 1)
            return text + quoted(utf16ToUtf8(units.substr(0, units.size() - 1)));
    }
    if ((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8))
        return text + std::to_string(littleEndian(data));
    return text + hexBytes(data);
}

bool parseRegistryData(DWORD type, const std::string& text, std::string& data)
{
    // A hex prefix, matched in lower case only, takes precedence over the type, so any type can be
    // given as raw bytes.
    if (text.compare(0, 4, "hex:") == 0)
        return parseHex(text, data);
    data.clear();
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Strings are stored as UTF-16 low byte first, with the terminating NUL appended.
        for (wchar_t unit : utf8ToUtf16(text) + L'\0') {
            data += static_cast<char>(unit & 0xFF);
            data += static_cast<char>((unit >> 8) & 0xFF);
        }
        return true;
    }
    if (type != REG_DWORD && type != REG_QWORD)
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts 0x10 as hex and a leading 0 as octal; a leading minus is rejected below
    // because strtoull would accept it, and a DWORD must fit in 32 bits.
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    const size_t size = type == REG_DWORD ? 4 : 8;
    if (text.empty() || *end != '\0' || errno != 0 || text[0] == '-' || (size == 4 && number > 0xFFFFFFFFull))
        return false;
    for (size_t i = 0; i < size; ++i)
        data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
}

std::string dumpRegistry(HKEY root, const std::wstring& path, LSTATUS* status)
{
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (status)
        *status = opened;
    if (opened != ERROR_SUCCESS)
        return std::string();
    std::string label = shortRootName(root);
    if (!path.empty())
        label += "\\" + utf16ToUtf8(path);
    // A trailing backslash in the path is dropped from the label, so L"Software\" is labelled
    // HKLM\Software; an unknown root is labelled "?".
    while (label.size() > 1 && label.back() == '\\')
        label.pop_back();
    std::string out;
    dumpKey(key, label, out);
    RegCloseKey(key);
    return out;
}

} // namespace standin
