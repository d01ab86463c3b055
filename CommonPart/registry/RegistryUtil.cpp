/*
 * Wraps the Win32 registry calls in plain functions. Each one opens or creates a key through the
 * OpenKey guard, acts once, and lets the guard close the handle on every return path. readValue
 * reads the raw data, and textOf, readNumber and binaryByte turn it into typed results. Writes go
 * the other way, through bytesOf, bytesOfText and writeValue, all in little-endian order. Text
 * written for REG_DWORD and REG_QWORD goes through parseLeadingInteger first. The walkers fetch
 * the longest name length once and hand each name to the caller's visitor.
 */
#include "CommonPart/registry/RegistryUtil.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// An open key, closed when the guard goes.
class OpenKey {
public:
    // Opens only an existing key; create below makes any missing keys on the path, which is why
    // every writer uses create and every reader uses open.
    LSTATUS open(HKEY root, const std::wstring& path, REGSAM rights)
    {
        return RegOpenKeyExW(root, path.c_str(), 0, rights, &key_);
    }
    LSTATUS create(HKEY root, const std::wstring& path, REGSAM rights)
    {
        return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, rights, nullptr, &key_,
                               nullptr);
    }
    HKEY get() const { return key_; }
    // Nulls the handle after closing it, so an explicit close followed by the destructor closes
    // the key only once.
    void close()
    {
        if (key_ != nullptr)
            RegCloseKey(key_);
        key_ = nullptr;
    }
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() { close(); }

private:
    HKEY key_ = nullptr;
};

// A value's type and data as stored; false when either query fails.
bool readValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data)
{
    // The first query learns the type and byte count, and the second fills a buffer of that size.
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // A zero-length value is a success with empty data, and no second query is made.
    data.assign(size, 0);
    if (size == 0)
        return true;
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return false;
    // The second query may report fewer bytes than the first, so the vector is trimmed to what was
    // actually returned.
    data.resize(size);
    return true;
}

// A string value's text: its UTF-16 units (an odd last byte ignored) without one final null.
std::wstring textOf(const std::vector<BYTE>& data)
{
    std::wstring text;
    // Pairs bytes as low then high. For example, 41 00 42 00 00 00 gives "AB" plus a null, and the
    // line below drops that null, leaving "AB".
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    // Only one trailing null is removed; a second one, or nulls in the middle, stay in the text.
    if (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

// Reads exactly a DWORD or QWORD as the fixed-size read does.
template <typename T>
bool readNumber(HKEY key, const std::wstring& name, T& number)
{
    // The buffer is zeroed first, so stored data shorter than T leaves the high bytes at zero.
    // Data longer than T makes the query fail, and the read gives false.
    BYTE bytes[sizeof(T)] = {};
    DWORD size = sizeof(T);
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, bytes, &size) != ERROR_SUCCESS)
        return false;
    number = 0;
    // Builds the number from the last byte down. For example, bytes 01 02 00 00 give 0x0201, which
    // is 513.
    for (size_t i = sizeof(T); i-- > 0;)
        number = static_cast<T>((static_cast<std::uint64_t>(number) << 8) | bytes[i]);
    return true;
}

template <typename T>
std::vector<BYTE> bytesOf(T number)
{
    std::vector<BYTE> bytes;
    // The inverse of readNumber: 513 gives 01 02 00 00. A negative value is widened with its sign
    // first, so -1 as a 32-bit int gives FF FF FF FF.
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes.push_back(static_cast<BYTE>((static_cast<std::uint64_t>(number) >> (8 * i)) & 0xFF));
    return bytes;
}

// The text with its terminating null, as UTF-16LE bytes.
std::vector<BYTE> bytesOfText(const std::wstring& text)
{
    std::vector<BYTE> bytes;
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>((unit >> 8) & 0xFF));
    }
    // Two zero bytes make the one UTF-16 terminator, so even an empty text is stored as two bytes.
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The number at the start of the text as _wtoi/_wtoi64 read it: white space, one sign, digits
// up to the first other character; the range's limit when it does not fit.
long long parseLeadingInteger(const std::wstring& text, long long lowest, long long highest)
{
    size_t i = 0;
    // White space here is the blank and the characters tab through carriage return.
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // The limit is the largest magnitude allowed for the sign. For INT_MIN it is 2147483648, one
    // more than for INT_MAX; 0ull minus the value computes it without signed overflow.
    const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(lowest)
                                              : static_cast<unsigned long long>(highest);
    unsigned long long magnitude = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        magnitude = magnitude * 10 + static_cast<unsigned long long>(text[i] - L'0');
        // Clamps as soon as a digit overflows. For example, "99999999999" in the int range gives
        // INT_MAX, and text with no digits gives 0.
        if (magnitude > limit)
            return negative ? lowest : highest;
    }
    if (!negative)
        return static_cast<long long>(magnitude);
    // The magnitude of the lowest value cannot be negated as a long long when the range is
    // LLONG_MIN, so that case returns lowest directly.
    return magnitude == limit ? lowest : -static_cast<long long>(magnitude);
}

bool writeValue(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data)
{
    return RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())) ==
           ERROR_SUCCESS;
}

bool isText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// The byte at offset 12 of a REG_BINARY value; false when the data is shorter.
bool binaryByte(const std::vector<BYTE>& data, char& byte)
{
    // Offset 12 exists only when the data has at least 13 bytes.
    if (data.size() <= 12)
        return false;
    byte = static_cast<char>(data[12]);
    return true;
}

} // namespace

// Always opens the 64-bit view. Any failure, whether the key is missing, the value is missing or
// the type is not handled, gives an empty std::any.
std::any getRegValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName)
{
    OpenKey key;
    if (key.open(root, keyPath, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    // This query only learns the type that picks the case below; the data is fetched again inside
    // each case.
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data;
    char byte = 0;
    int dword = 0;
    unsigned long long qword = 0;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        if (readValue(key.get(), valueName, type, data))
            return textOf(data);
        return {};
    case REG_BINARY:
        if (readValue(key.get(), valueName, type, data) && binaryByte(data, byte))
            return byte;
        return {};
    case REG_DWORD:
        // The DWORD goes into an int, so values above INT_MAX come out negative.
        if (readNumber(key.get(), valueName, dword))
            return dword;
        return {};
    case REG_QWORD:
        if (readNumber(key.get(), valueName, qword))
            return qword;
        return {};
    default:
        return {};
    }
}

bool setRegValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                 const std::any& value, REGSAM view)
{
    OpenKey key;
    if (key.create(root, keyPath, KEY_WRITE | view) != ERROR_SUCCESS)
        return false;
    if (isText(type)) {
        // std::any_cast matches the exact type only. An int, or a const wchar_t* literal, passed
        // for these types makes the write give false.
        const auto* text = std::any_cast<std::wstring>(&value);
        return text && writeValue(key.get(), valueName, type, bytesOfText(*text));
    }
    if (type == REG_DWORD) {
        const auto* number = std::any_cast<unsigned int>(&value);
        return number && writeValue(key.get(), valueName, type, bytesOf(*number));
    }
    if (type == REG_QWORD) {
        const auto* number = std::any_cast<long long>(&value);
        return number && writeValue(key.get(), valueName, type, bytesOf(*number));
    }
    return false;
}

// result.type is filled by the first query and is kept even when the data read below fails or the
// type is not handled; text then stays empty.
RegValueText getRegValueText(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, REGSAM view)
{
    RegValueText result;
    OpenKey key;
    if (key.open(root, keyPath, KEY_READ | view) != ERROR_SUCCESS)
        return result;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &result.type, nullptr, &size) != ERROR_SUCCESS)
        return result;
    std::vector<BYTE> data;
    DWORD type = 0;
    char byte = 0;
    std::uint32_t dword = 0;
    std::uint64_t qword = 0;
    if (isText(result.type) && readValue(key.get(), valueName, type, data))
        result.text = textOf(data);
    else if (result.type == REG_BINARY && readValue(key.get(), valueName, type, data) && binaryByte(data, byte))
        result.text = std::wstring(1, static_cast<wchar_t>(static_cast<std::uint16_t>(static_cast<signed char>(byte))));
    else if (result.type == REG_DWORD && readNumber(key.get(), valueName, dword))
        result.text = std::to_wstring(dword);
    else if (result.type == REG_QWORD && readNumber(key.get(), valueName, qword))
        result.text = std::to_wstring(qword);
    return result;
}

bool setRegValueText(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, const RegValueText& value)
{
    OpenKey key;
    if (key.create(root, keyPath, KEY_WRITE | KEY_WOW64_64KEY) != ERROR_SUCCESS)
        return false;
    if (isText(value.type))
        return writeValue(key.get(), valueName, value.type, bytesOfText(value.text));
    if (value.type == REG_DWORD) {
        // Clamped to the int range and stored as four bytes, so "-1" is written as FF FF FF FF and
        // "5000000000" as INT_MAX.
        const auto number = static_cast<std::int32_t>(parseLeadingInteger(value.text, INT_MIN, INT_MAX));
        return writeValue(key.get(), valueName, value.type, bytesOf(number));
    }
    if (value.type == REG_QWORD) {
        const long long number = parseLeadingInteger(value.text, LLONG_MIN, LLONG_MAX);
        return writeValue(key.get(), valueName, value.type, bytesOf(number));
    }
    return false;
}

// Gives true only when both the contents and the key itself are removed. A missing key gives
// false.
bool deleteRegTree(HKEY root, const std::wstring& keyPath)
{
    OpenKey key;
    const REGSAM rights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY;
    if (key.open(root, keyPath, rights) != ERROR_SUCCESS)
        return false;
    // A null subkey name deletes everything below the opened key but leaves the key itself.
    const LSTATUS below = RegDeleteTreeW(key.get(), nullptr);
    // The handle is closed before the key itself is deleted.
    key.close();
    const LSTATUS itself = RegDeleteKeyExW(root, keyPath.c_str(), KEY_WOW64_64KEY, 0);
    return below == ERROR_SUCCESS && itself == ERROR_SUCCESS;
}

bool deleteRegValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName)
{
    OpenKey key;
    if (key.open(root, keyPath, KEY_WRITE | KEY_WOW64_64KEY) != ERROR_SUCCESS)
        return false;
    return RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS;
}

bool regKeyExists(HKEY root, const std::wstring& keyPath)
{
    OpenKey key;
    // Any error other than not-found, for example access denied, counts as the key existing.
    return key.open(root, keyPath, KEY_READ | KEY_WOW64_64KEY) != ERROR_FILE_NOT_FOUND;
}

void enumRegSubKeys(HKEY root, const std::wstring& keyPath, const RegSubKeyVisitor& visit)
{
    OpenKey key;
    if (key.open(root, keyPath, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS)
        return;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // The longest name length excludes the terminator, hence one extra unit.
    std::vector<wchar_t> name(longest + 1);
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyExW overwrites length with the name's length, so the buffer size must be set
        // again before each call.
        DWORD length = longest + 1;
        // The walk ends at the first non-success, whether that is the normal end of the list or an
        // error; the caller cannot tell which.
        if (RegEnumKeyExW(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return;
        visit(key.get(), std::wstring(name.data(), length));
    }
}

bool enumRegValues(HKEY root, const std::wstring& keyPath, const RegValueVisitor& visit)
{
    OpenKey key;
    // Unlike the other functions here, this one passes no view flag, so the key is opened in the
    // process's default view.
    if (key.open(root, keyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> name(longest + 1);
    for (DWORD index = 0;; ++index) {
        DWORD length = longest + 1;
        const LSTATUS status =
            RegEnumValueW(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            return status != ERROR_NO_MORE_ITEMS;
        bool stop = false;
        visit(std::wstring(name.data(), length), stop);
        if (stop)
            return true;
    }
}
