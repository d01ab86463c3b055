/*
 * Checks the registry helpers against raw values written straight to HKEY_CURRENT_USER or
 * HKEY_LOCAL_MACHINE through the Win32 calls. Tables of cases pair each stored type and byte
 * string with the typed std::any that getRegValue gives and the text that getRegValueText gives,
 * and pair each written value with the type and bytes that end up stored. Further tests cover
 * missing keys, deletion, enumeration order and early stop, the 32-bit registry view, a key that
 * denies reads, and refused writes to the machine hive once it is not elevated.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/RegistryBytes.h"
#include "tests/support/TestMachine.h"

using qmtest::utf16Bytes;

namespace {

const std::wstring kKey = L"SOFTWARE\\Halvory";

// Byte i holds bits 8i to 8i+7, so 610 (0x262) with size 4 gives 62 02 00 00.
std::string littleEndian(unsigned long long number, size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes += static_cast<char>((number >> (8 * i)) & 0xFF);
    return bytes;
}

// ASSERT_EQ inside a void helper only returns from the helper, so the calling test goes on after a
// failed write.
void setRaw(const std::wstring& name, DWORD type, const std::string& data, const std::wstring& path = kKey)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The stored type and bytes, or "missing".
std::string stored(const std::wstring& name, const std::wstring& path = kKey, HKEY root = HKEY_CURRENT_USER)
{
    // Gives "no key" when the key does not open, "missing" when the value query fails, and
    // otherwise "type:bytes", where the type is the numeric registry type, such as 1 for REG_SZ or
    // 4 for REG_DWORD.
    const qmtest::RawValue read = qmtest::readRawValue(root, path, name, KEY_READ);
    if (!read.keyOpened)
        return "no key";
    return read.status == ERROR_SUCCESS ? std::to_string(read.type) + ":" + read.data : "missing";
}

// Tags the held type so the cases can compare one string. Wide text shows each embedded null as \0
// and ends with its length in UTF-16 units, so L"ab" plus a null gives "wstring:ab\0:3". Any other
// held type falls through to its type name.
std::string describe(const std::any& value)
{
    if (!value.has_value())
        return "empty";
    if (const auto* text = std::any_cast<std::wstring>(&value)) {
        std::wstring shown;
        for (wchar_t unit : *text)
            shown += unit == L'\0' ? std::wstring(L"\\0") : std::wstring(1, unit);
        return "wstring:" + wideToUtf8(shown) + ":" + std::to_string(text->size());
    }
    if (const auto* number = std::any_cast<int>(&value))
        return "int:" + std::to_string(*number);
    if (const auto* number = std::any_cast<unsigned long long>(&value))
        return "ull:" + std::to_string(*number);
    if (const auto* byte = std::any_cast<char>(&value))
        return "char:" + std::to_string(static_cast<int>(*byte));
    return std::string("other:") + value.type().name();
}

// Sixteen bytes of 0x11 with only offset 12 changed, since the cases below expect REG_BINARY to be
// read as the single byte at that offset.
std::string binaryWithByte12(unsigned char byte)
{
    std::string data(16, '\x11');
    data[12] = static_cast<char>(byte);
    return data;
}

class RegistryUtil : public qmtest::MachineTest {};

// Each case gives the stored type and bytes, then the expected rendering of getRegValue and the
// expected text of getRegValueText.
TEST_F(RegistryUtil, ReadsEachTypeAsTheTableSays)
{
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::string data;
        std::string typed;       // getRegValue
        std::wstring text;       // getRegValueText
    } cases[] = {
        {L"WithNull", REG_SZ, utf16Bytes(L"abc"), "wstring:abc:3", L"abc"},
        {L"WithoutNull", REG_SZ, utf16Bytes(L"abc", false), "wstring:abc:3", L"abc"},
        {L"ZeroBytes", REG_SZ, "", "wstring::0", L""},
        {L"OddBytes", REG_SZ, std::string("a\0b", 3), "wstring:a:1", L"a"},
        {L"TwoNulls", REG_SZ, utf16Bytes(std::wstring(L"ab") + L'\0'), "wstring:ab\\0:3",
         std::wstring(L"ab") + L'\0'},
        {L"Expand", REG_EXPAND_SZ, utf16Bytes(L"%SystemRoot%\\x"), "wstring:%SystemRoot%\\x:14", L"%SystemRoot%\\x"},
        {L"Multi", REG_MULTI_SZ, utf16Bytes(L"a") + std::string(2, '\0'), "empty", L""},
        {L"None", REG_NONE, "x", "empty", L""},
        {L"AllBits", REG_DWORD, littleEndian(0xFFFFFFFFu, 4), "int:-1", L"4294967295"},
        {L"Dword", REG_DWORD, littleEndian(610, 4), "int:610", L"610"},
        {L"Qword", REG_QWORD, littleEndian(~0ull, 8), "ull:18446744073709551615", L"18446744073709551615"},
        {L"BinaryHigh", REG_BINARY, binaryWithByte12(0x80), "char:-128", std::wstring(1, L'\xFF80')},
        {L"BinaryFF", REG_BINARY, binaryWithByte12(0xFF), "char:-1", std::wstring(1, L'\xFFFF')},
        {L"BinaryLow", REG_BINARY, binaryWithByte12(0x41), "char:65", L"A"},
        {L"BinaryShort", REG_BINARY, std::string(12, '\x41'), "empty", L""},
    };
    // Every value is written before any is read, so each read happens with all the others present
    // in the same key.
    for (const Case& c : cases)
        setRaw(c.name, c.type, c.data);
    // getRegValueText reports the stored type even where the text is empty, as it is for
    // REG_MULTI_SZ and REG_NONE.
    for (const Case& c : cases) {
        EXPECT_EQ(describe(getRegValue(HKEY_CURRENT_USER, kKey, c.name)), c.typed) << wideToUtf8(c.name);
        const RegValueText text = getRegValueText(HKEY_CURRENT_USER, kKey, c.name);
        EXPECT_EQ(text.type, c.type) << wideToUtf8(c.name);
        EXPECT_EQ(text.text, c.text) << wideToUtf8(c.name);
    }
}

// Covers a missing value in an existing key and a value name in a key that does not exist.
TEST_F(RegistryUtil, MissingKeysAndValuesReadAsEmpty)
{
    setRaw(L"v", REG_SZ, utf16Bytes(L"x"));
    for (const auto& [path, name] : {std::pair<std::wstring, std::wstring>{kKey, L"nothing"},
                                     {L"SOFTWARE\\Nowhere", L"v"}}) {
        EXPECT_FALSE(getRegValue(HKEY_CURRENT_USER, path, name).has_value());
        const RegValueText text = getRegValueText(HKEY_CURRENT_USER, path, name);
        EXPECT_EQ(text.type, 0u);
        EXPECT_TRUE(text.text.empty());
    }
}

// Only wide text for REG_SZ and REG_EXPAND_SZ, an unsigned number for REG_DWORD and a long long
// for REG_QWORD get written. A REG_DWORD given a plain int, or a REG_SZ given narrow text, returns
// false and stores nothing.
TEST_F(RegistryUtil, SetRegValueWritesOnlyTheExpectedTypes)
{
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::any value;
        bool written;
        std::string stored;
    } cases[] = {
        {L"Text", REG_SZ, std::wstring(L"C:\\App"), true, "1:" + utf16Bytes(L"C:\\App")},
        {L"Empty", REG_SZ, std::wstring(), true, "1:" + utf16Bytes(L"")},
        {L"Expand", REG_EXPAND_SZ, std::wstring(L"%SystemRoot%"), true, "2:" + utf16Bytes(L"%SystemRoot%")},
        {L"Dword", REG_DWORD, 0xFFFFFFFFu, true, "4:" + littleEndian(0xFFFFFFFFu, 4)},
        {L"Qword", REG_QWORD, -2LL, true, "11:" + littleEndian(static_cast<unsigned long long>(-2LL), 8)},
        {L"Binary", REG_BINARY, std::string("bytes"), false, "missing"},
        {L"Multi", REG_MULTI_SZ, std::wstring(L"a"), false, "missing"},
        // A value of another type than the table expects is refused, not thrown.
        {L"SignedDword", REG_DWORD, -1, false, "missing"},
        {L"NarrowText", REG_SZ, std::string("x"), false, "missing"},
        {L"NoValue", REG_SZ, std::any(), false, "missing"},
    };
    // The target sits two levels below kKey, so a write also has to create both missing keys.
    for (const Case& c : cases) {
        EXPECT_EQ(setRegValue(HKEY_CURRENT_USER, kKey + L"\\New\\Chain", c.name, c.type, c.value), c.written)
            << wideToUtf8(c.name);
        EXPECT_EQ(stored(c.name, kKey + L"\\New\\Chain"), c.stored) << wideToUtf8(c.name);
    }
}

// The key exists afterwards even though the write is refused, so the key is created before the
// type is checked.
TEST_F(RegistryUtil, SetRegValueWithBinaryCreatesTheKeyAndWritesNothing)
{
    EXPECT_FALSE(setRegValue(HKEY_CURRENT_USER, L"SOFTWARE\\BinaryOnly", L"b", REG_BINARY, std::string("x")));
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\BinaryOnly"));
    EXPECT_EQ(stored(L"b", L"SOFTWARE\\BinaryOnly"), "missing");
}

// Text becomes a number the way the C runtime's string-to-integer parsing does. Leading blanks and
// a sign are accepted, parsing stops at the first non-digit ("12abc" gives 12), and no digits
// gives 0. Out-of-range values saturate: "4294967295" becomes INT_MAX, "-99999999999" becomes
// INT_MIN (bytes 00 00 00 80), and a QWORD past the top becomes LLONG_MAX.
TEST_F(RegistryUtil, SetRegValueTextParsesNumbersAsTheRuntimeDoes)
{
    struct Case {
        DWORD type;
        std::wstring text;
        bool written;
        std::string stored;
    } cases[] = {
        {REG_DWORD, L"4294967295", true, "4:" + littleEndian(INT_MAX, 4)},
        {REG_DWORD, L"12abc", true, "4:" + littleEndian(12, 4)},
        {REG_DWORD, L"abc", true, "4:" + littleEndian(0, 4)},
        {REG_DWORD, L"", true, "4:" + littleEndian(0, 4)},
        {REG_DWORD, L" \t-5", true, "4:" + littleEndian(0xFFFFFFFBu, 4)},
        {REG_DWORD, L"+7", true, "4:" + littleEndian(7, 4)},
        {REG_DWORD, L"- 5", true, "4:" + littleEndian(0, 4)},
        {REG_DWORD, L"-2147483648", true, "4:" + littleEndian(0x80000000u, 4)},
        {REG_DWORD, L"-99999999999", true, "4:" + littleEndian(0x80000000u, 4)},
        {REG_QWORD, L"133579526400000000", true, "11:" + littleEndian(133579526400000000ull, 8)},
        {REG_QWORD, L"99999999999999999999", true, "11:" + littleEndian(LLONG_MAX, 8)},
        {REG_QWORD, L"-9223372036854775808", true, "11:" + littleEndian(0x8000000000000000ull, 8)},
        {REG_QWORD, L"-1", true, "11:" + littleEndian(~0ull, 8)},
        {REG_SZ, L"text", true, "1:" + utf16Bytes(L"text")},
        {REG_EXPAND_SZ, L"%TEMP%", true, "2:" + utf16Bytes(L"%TEMP%")},
        {REG_BINARY, L"x", false, "missing"},
        {REG_MULTI_SZ, L"x", false, "missing"},
    };
    for (const Case& c : cases) {
        // Without this delete, a case that writes nothing would still find the previous case's
        // value and read as stored.
        deleteRegValue(HKEY_CURRENT_USER, kKey, L"v"); // no value left from the case before
        EXPECT_EQ(setRegValueText(HKEY_CURRENT_USER, kKey, L"v", {c.type, c.text}), c.written) << wideToUtf8(c.text);
        EXPECT_EQ(stored(L"v"), c.stored) << c.type << " " << wideToUtf8(c.text);
    }
}

// The DWORD with every bit set reads as the text 4294967295, and parsing that text back saturates
// it, so the value is changed to 2147483647 by the round trip.
TEST_F(RegistryUtil, AllBitsDwordReadAsTextAndWrittenBackBecomesIntMax)
{
    setRaw(L"n", REG_DWORD, littleEndian(0xFFFFFFFFu, 4));
    const RegValueText text = getRegValueText(HKEY_CURRENT_USER, kKey, L"n");
    EXPECT_EQ(text.text, L"4294967295");
    ASSERT_TRUE(setRegValueText(HKEY_CURRENT_USER, kKey, L"n", text));
    EXPECT_EQ(describe(getRegValue(HKEY_CURRENT_USER, kKey, L"n")), "int:2147483647");
}

// Removing A takes its subkey B with it and leaves the sibling C with its value intact.
TEST_F(RegistryUtil, DeletesTreesAndValues)
{
    setRaw(L"v", REG_SZ, utf16Bytes(L"x"), kKey + L"\\A\\B");
    setRaw(L"w", REG_SZ, utf16Bytes(L"x"), kKey + L"\\C");
    EXPECT_TRUE(deleteRegTree(HKEY_CURRENT_USER, kKey + L"\\A"));
    EXPECT_FALSE(regKeyExists(HKEY_CURRENT_USER, kKey + L"\\A"));
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, kKey + L"\\C"));

    EXPECT_FALSE(deleteRegTree(HKEY_CURRENT_USER, kKey + L"\\Missing"));
    EXPECT_EQ(stored(L"w", kKey + L"\\C"), "1:" + utf16Bytes(L"x"));

    // Value names match without regard to case, so "W" removes "w" and the second call finds
    // nothing to delete.
    EXPECT_TRUE(deleteRegValue(HKEY_CURRENT_USER, kKey + L"\\C", L"W"));
    EXPECT_FALSE(deleteRegValue(HKEY_CURRENT_USER, kKey + L"\\C", L"w"));
    EXPECT_FALSE(deleteRegValue(HKEY_CURRENT_USER, kKey + L"\\Missing", L"w"));
}

// A key that refuses reads still counts as existing; only an open that finds no key gives false.
TEST_F(RegistryUtil, KeyExistsUnlessTheOpenFindsNothing)
{
    setRaw(L"v", REG_SZ, utf16Bytes(L"x"), kKey + L"\\Locked");
    ASSERT_EQ(standin::setRegistryKeyReadDenied(HKEY_CURRENT_USER, kKey + L"\\Locked", true), ERROR_SUCCESS);
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, kKey));
    EXPECT_TRUE(regKeyExists(HKEY_CURRENT_USER, kKey + L"\\Locked"));
    EXPECT_FALSE(regKeyExists(HKEY_CURRENT_USER, kKey + L"\\Missing"));
    // Nothing can be read from it.
    EXPECT_FALSE(getRegValue(HKEY_CURRENT_USER, kKey + L"\\Locked", L"v").has_value());
}

// The subkeys are created in the order b, A, c and are expected back sorted.
TEST_F(RegistryUtil, WalksSubkeysInOrderWithTheOpenKey)
{
    for (const wchar_t* name : {L"b", L"A", L"c"})
        setRaw(L"", REG_SZ, utf16Bytes(name), kKey + L"\\Walk\\" + name);
    setRaw(L"v", REG_SZ, utf16Bytes(L"x"), kKey + L"\\Leaf");

    std::vector<std::wstring> seen;
    enumRegSubKeys(HKEY_CURRENT_USER, kKey + L"\\Walk", [&](HKEY key, const std::wstring& name) {
        seen.push_back(name);
        DWORD size = 0;
        // The callback's key is the parent being walked, so the child is opened relative to it.
        // The handle variable is overwritten with the child handle, and only that child handle is
        // closed.
        EXPECT_EQ(RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS); // the key is open
        EXPECT_EQ(RegQueryValueExW(key, L"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        RegCloseKey(key);
    });
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"A", L"b", L"c"}));

    int calls = 0;
    enumRegSubKeys(HKEY_CURRENT_USER, kKey + L"\\Leaf", [&](HKEY, const std::wstring&) { ++calls; });
    enumRegSubKeys(HKEY_CURRENT_USER, kKey + L"\\Missing", [&](HKEY, const std::wstring&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(RegistryUtil, WalksValuesUntilTheVisitorStops)
{
    for (const wchar_t* name : {L"z", L"", L"LongerValueName", L"m"})
        setRaw(name, REG_DWORD, littleEndian(1, 4));

    std::vector<std::wstring> seen;
    // A walk that runs through every value returns false; the names come back sorted, with the
    // unnamed default value first.
    EXPECT_FALSE(enumRegValues(HKEY_CURRENT_USER, kKey, [&](const std::wstring& name, bool&) { seen.push_back(name); }));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"", L"LongerValueName", L"m", L"z"}));

    int visits = 0;
    // Setting stop on the first visit ends the walk there, and the call then returns true.
    EXPECT_TRUE(enumRegValues(HKEY_CURRENT_USER, kKey, [&](const std::wstring&, bool& stop) {
        ++visits;
        stop = true;
    }));
    EXPECT_EQ(visits, 1);

    visits = 0;
    // A missing key gives false without any visit.
    EXPECT_FALSE(enumRegValues(HKEY_CURRENT_USER, L"SOFTWARE\\Missing", [&](const std::wstring&, bool&) { ++visits; }));
    EXPECT_EQ(visits, 0);
}

// KEY_WOW64_32KEY sends the write to the WOW6432Node branch of HKLM\SOFTWARE, so each value can be
// read only through the view it was written in.
TEST_F(RegistryUtil, ViewArgumentSelectsThe32BitBranch)
{
    ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, kKey, L"Path", REG_SZ, std::wstring(L"32-bit"), KEY_WOW64_32KEY));
    ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, kKey, L"Other", REG_SZ, std::wstring(L"64-bit")));
    EXPECT_EQ(stored(L"Path", L"SOFTWARE\\WOW6432Node\\Halvory", HKEY_LOCAL_MACHINE), "1:" + utf16Bytes(L"32-bit"));
    EXPECT_EQ(getRegValueText(HKEY_LOCAL_MACHINE, kKey, L"Path", KEY_WOW64_32KEY).text, L"32-bit");
    EXPECT_EQ(getRegValueText(HKEY_LOCAL_MACHINE, kKey, L"Path").type, 0u);
    EXPECT_EQ(getRegValueText(HKEY_LOCAL_MACHINE, kKey, L"Other", KEY_WOW64_32KEY).type, 0u);
}

// The first write succeeds; once the machine fact "elevated" is set false, every write and delete
// under HKEY_LOCAL_MACHINE returns false and the stored 1 stays.
TEST_F(RegistryUtil, MachineWritesFailWithoutElevation)
{
    ASSERT_TRUE(setRegValue(HKEY_LOCAL_MACHINE, kKey, L"v", REG_DWORD, 1u));
    ASSERT_TRUE(standin::setMachineFact("elevated", false));
    EXPECT_FALSE(setRegValue(HKEY_LOCAL_MACHINE, kKey, L"v", REG_DWORD, 2u));
    EXPECT_FALSE(setRegValueText(HKEY_LOCAL_MACHINE, kKey, L"v", {REG_DWORD, L"3"}));
    EXPECT_FALSE(deleteRegValue(HKEY_LOCAL_MACHINE, kKey, L"v"));
    EXPECT_FALSE(deleteRegTree(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(describe(getRegValue(HKEY_LOCAL_MACHINE, kKey, L"v")), "int:1");
}

} // namespace
