/*
 * Checks that registry values round-trip their type and bytes exactly, that queries report sizes
 * and short buffers, that a null or empty name means the default value, and that data written
 * through one handle is found through later ones. Values are written with setRaw or RegSetValueExW
 * and read back with readRawValue or RegQueryValueExW, so each check sets the write path against
 * the read path.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/platform_registry/RegistryTestSupport.h"
#include "tests/support/TestMachine.h"

using namespace regtest;

namespace {

class RegistryValues : public qmtest::MachineTest {};

TEST_F(RegistryValues, KeepTypeAndRawBytesExactly)
{
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {L"", REG_SZ, utf16Bytes(L"default")},
        {L"WithNull", REG_SZ, utf16Bytes(L"abc")},
        {L"WithoutNull", REG_SZ, utf16Bytes(L"abc", false)},
        {L"OddBytes", REG_SZ, std::string("a\0b", 3)},
        {L"Empty", REG_SZ, std::string()},
        {L"Expand", REG_EXPAND_SZ, utf16Bytes(L"%SystemRoot%\\x")},
        {L"Multi", REG_MULTI_SZ, utf16Bytes(L"a") + utf16Bytes(L"b") + std::string(2, '\0')},
        {L"Dword", REG_DWORD, std::string("\xff\xff\xff\xff", 4)},
        {L"Qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {L"Binary", REG_BINARY, std::string("\0\x80\xff", 3)},
        {L"None", REG_NONE, std::string()},
        {L"Other", 42, std::string("z")},
    };
    // All values are written first under one key and only then read back, so later writes must not
    // disturb earlier ones.
    for (const Case& c : cases)
        ASSERT_EQ(setRaw(HKEY_CURRENT_USER, L"Software\\Raw", c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
    for (const Case& c : cases) {
        const RawValue read = readRawValue(HKEY_CURRENT_USER, L"Software\\Raw", c.name);
        EXPECT_EQ(read.status, ERROR_SUCCESS) << c.name;
        EXPECT_EQ(read.type, c.type) << c.name;
        // Comparing bytes shows nothing is added or stripped: a missing null, an odd byte count in
        // REG_SZ and the unknown type 42 all survive.
        EXPECT_EQ(read.data, c.data) << c.name;
    }
}

TEST_F(RegistryValues, QueryReportsSizesShortBuffersAndMissingValues)
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Query");
    const std::string text = utf16Bytes(L"hello");
    // 12 bytes is five characters plus the null, at two bytes each.
    ASSERT_EQ(RegSetValueExW(key, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), 12),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // A null data pointer asks for the size only, and the name lookup ignores case.
    EXPECT_EQ(RegQueryValueExW(key, L"text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 12u);

    BYTE buffer[32] = {};
    size = 11;
    type = 0;
    // 11 bytes is one short: the call fails with ERROR_MORE_DATA yet fills in the needed size and
    // the type.
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, REG_SZ);

    size = sizeof(buffer);
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::memcmp(buffer, text.data(), 12), 0);

    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A null name means the default value, which this key does not have.
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A data buffer without a size pointer is rejected.
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryValues, NullAndEmptyNamesAddressTheDefaultValue)
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Default");
    const std::string text = utf16Bytes(L"d");
    // 4 bytes is the one character plus its null.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(readRawValue(HKEY_CURRENT_USER, L"Software\\Default", L"").data, text);
    EXPECT_EQ(RegDeleteValueW(key, L""), ERROR_SUCCESS);
    // The null name reaches the same default value, already deleted, so it is not found.
    EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_FILE_NOT_FOUND);
    // A null text with no bytes is a value with no data.
    EXPECT_EQ(RegSetValueExW(key, L"NoData", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    const RawValue read = readRawValue(HKEY_CURRENT_USER, L"Software\\Default", L"NoData");
    EXPECT_EQ(read.status, ERROR_SUCCESS);
    EXPECT_TRUE(read.data.empty());
    // A null pointer paired with a non-zero length fails with ERROR_NOACCESS.
    EXPECT_EQ(RegSetValueExW(key, L"Bad", 0, REG_SZ, nullptr, 4), ERROR_NOACCESS);
    RegCloseKey(key);
}

TEST_F(RegistryValues, PersistAcrossHandles)
{
    HKEY first = createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Persist");
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExW(first, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    RegCloseKey(first);

    HKEY second = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &second), ERROR_SUCCESS);
    HKEY third = nullptr;
    // Opening relative to an already opened parent, under another casing, finds the same key.
    ASSERT_EQ(RegOpenKeyExW(second, L"persist", 0, KEY_READ, &third), ERROR_SUCCESS);
    DWORD read = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(third, L"N", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    EXPECT_EQ(read, 7u);
    RegCloseKey(third);
    RegCloseKey(second);
}

} // namespace
