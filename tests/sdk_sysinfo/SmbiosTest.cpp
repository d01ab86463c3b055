/*
 * Builds SMBIOS tables byte by byte to test the serial and UUID exports, plus formatSmbiosUuid and
 * getSmbiosString directly. table() prefixes an 8-byte header: a 0, the major and minor version, a
 * 0, and the structures' length as a little-endian 32-bit number. structure() writes the type, the
 * formatted length, handle 0, the rest of the formatted part, the strings and the closing NULs.
 * The Smbios fixture writes each table to the machine file smbios.bin before calling an export.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "sdk/sysinfo/Smbios.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"

namespace {

using Bytes = std::string;

// A structure: type, formatted length, handle 0, the rest of the formatted part, the strings.
Bytes structure(int type, Bytes formattedRest, const std::vector<Bytes>& strings)
{
    // The formatted length counts the 4 header bytes; for example, board(2) has a 4-byte rest, so
    // its length is 8. Each string ends in NUL and the set gets one more NUL. With no strings, two
    // NULs are written so the structure still ends in a double NUL.
    Bytes s;
    s += static_cast<char>(type);
    s += static_cast<char>(4 + formattedRest.size());
    s += Bytes(2, '\0');
    s += formattedRest;
    for (const Bytes& text : strings)
        s += text + '\0';
    s += strings.empty() ? Bytes(2, '\0') : Bytes(1, '\0');
    return s;
}

Bytes table(int major, int minor, const Bytes& structures, long lengthField = -1)
{
    // A negative lengthField means the real size. Any other value makes the header disagree with
    // the data.
    const auto length = static_cast<std::uint32_t>(lengthField < 0 ? structures.size() : lengthField);
    Bytes header{'\0', static_cast<char>(major), static_cast<char>(minor), '\0'};
    // Little-endian order: a length of 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        header += static_cast<char>((length >> (8 * i)) & 0xFF);
    return header + structures;
}

const Bytes kUuid("\x0A\x1B\x2C\x3D\x4E\x5F\x6A\x7B\x8C\x9D\xAE\xBF\xC0\xD1\xE2\xF3", 16);

// Type 0 with 14 bytes of 0x01, so its formatted length is 18.
Bytes bios() { return structure(0, Bytes(14, '\x01'), {"Vendor", "1.0"}); }
// Type 1: manufacturer, product, version, serial (string numbers 1..4), then the UUID.
Bytes system(const Bytes& uuid = kUuid) { return structure(1, Bytes("\x01\x02\x00\x03", 4) + uuid + Bytes(2, '\x06'), {"Maker", "Model", "S-1"}); }
// Type 2: manufacturer 1, product 2, version 0, serial number `serial`.
Bytes board(int serial) { return structure(2, Bytes("\x01\x02\x00", 3) + static_cast<char>(serial), {"Board Maker", "SN-123"}); }

class Smbios : public qmtest::MachineTest {
protected:
    void SetUp() override { standin::setMachineFact("hostFirmware", false); }

    // Writes the fixture before the call, so each export reads the table that was just written.
    // The answer is freed with delete[] and null becomes "<null>".
    std::string call(const char* name, const Bytes& fixture)
    {
        qmtest::TestMachine::writeFile(standin::machineFile("smbios.bin"), fixture);
        char* text = library_.function<char*()>(name)();
        const std::string result = text != nullptr ? text : "<null>";
        delete[] text;
        return result;
    }

    qmtest::LumbraLibrary library_;
};

} // namespace

TEST(SmbiosUuid, FieldOrderFollowsTheVersion)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kUuid.data());
    const std::uint8_t zeros[16] = {};
    std::uint8_t ones[16];
    std::fill(ones, ones + 16, 0xFF);
    EXPECT_EQ(qm::sdk::formatSmbiosUuid(bytes, 0x0206), "3D2C1B0A-5F4E-7B6A-8C9D-AEBFC0D1E2F3");
    EXPECT_EQ(qm::sdk::formatSmbiosUuid(bytes, 0x0300), "3D2C1B0A-5F4E-7B6A-8C9D-AEBFC0D1E2F3");
    EXPECT_EQ(qm::sdk::formatSmbiosUuid(bytes, 0x0205), "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3");
    EXPECT_EQ(qm::sdk::formatSmbiosUuid(zeros, 0x0206), "");
    EXPECT_EQ(qm::sdk::formatSmbiosUuid(ones, 0x0205), "");
}

TEST_F(Smbios, SerialAndUuidFromTheirStructures)
{
    // A 2.6 table holding a BIOS, a system and a board whose serial is string 2, closed by a
    // type-127 structure.
    const Bytes good = table(2, 6, bios() + system() + board(2) + structure(127, "", {}));
    EXPECT_EQ(call("getBaseBoardSerialNumber", good), "SN-123");
    EXPECT_EQ(call("getBaseBoardUUID", good), "3D2C1B0A-5F4E-7B6A-8C9D-AEBFC0D1E2F3");
    EXPECT_EQ(call("getBaseBoardUUID", table(2, 5, bios() + system())), "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3");
    // The system structure exists, so the answer is empty text, not null.
    EXPECT_EQ(call("getBaseBoardUUID", table(3, 0, system(Bytes(16, '\0')))), ""); // unset, not missing
    EXPECT_EQ(call("getBaseBoardUUID", table(3, 0, system(Bytes(16, '\xFF')))), "");
    // The board's first three fields are 0 and its serial is string 1, the Latin-1 byte E9. The
    // answer is re-encoded as the UTF-8 bytes C3 A9.
    const Bytes latin1 = table(3, 0, structure(2, Bytes("\x00\x00\x00\x01", 4), {"N\xE9"}));
    EXPECT_EQ(call("getBaseBoardSerialNumber", latin1), "N\xC3\xA9");
    std::vector<std::uint8_t> raw(good.begin(), good.end());
    // The board starts after the 8-byte header and the BIOS and system structures.
    const std::size_t boardAt = 8 + bios().size() + system().size();
    // String number 0 reads as "Not Specified", and 3 lies past the board's two strings.
    EXPECT_EQ(qm::sdk::getSmbiosString(raw, boardAt, 0), "Not Specified");
    EXPECT_EQ(qm::sdk::getSmbiosString(raw, boardAt, 1), "Board Maker");
    EXPECT_EQ(qm::sdk::getSmbiosString(raw, boardAt, 3), "BAD_INDEX");
}

TEST_F(Smbios, DamagedTablesGiveNull)
{
    struct Case {
        const char* what;
        Bytes fixture;
        bool serial; // also a NULL serial (else only the UUID is checked)
        bool uuid;
    };
    // Damaged copies: length 0, length 3 (shorter than the 4-byte header), length 0xF0 (running
    // past the table's end), and a structure missing its final NUL so its strings lack the double
    // NUL.
    Bytes zeroLength = bios();
    zeroLength[1] = 0;
    Bytes length3 = bios();
    length3[1] = 3;
    Bytes pastEnd = board(2);
    pastEnd[1] = static_cast<char>(0xF0);
    Bytes noDoubleNul = bios();
    noDoubleNul.pop_back();
    // A UUID starts at offset 8 of a type-1 structure and needs a length of at least 24. This
    // structure has 20.
    const Bytes shortSystem = structure(1, Bytes(16, '\x11'), {}); // 20 bytes
    // "short" has fewer bytes than the 8-byte header. "wrong length field" claims 7 bytes, and
    // only its UUID answer is pinned.
    const Case cases[] = {
        {"no table", "", true, true},
        {"short", Bytes("\x00\x02\x06", 3), true, true},
        {"wrong length field", table(2, 6, system() + board(2), 7), false, true},
        {"structure length 0", table(2, 6, zeroLength + system() + board(2)), true, true},
        {"structure length 3", table(2, 6, length3 + system() + board(2)), true, true},
        {"structure past the end", table(2, 6, pastEnd), true, true},
        {"strings without their double NUL", table(2, 6, noDoubleNul), true, true},
        {"serial past the last string", table(2, 6, board(5)), true, false},
        {"serial number 0", table(2, 6, board(0)), true, false},
        {"no board, no system", table(2, 6, bios()), true, true},
    };
    for (const Case& c : cases) {
        // An empty fixture removes the file, so "no table" reads no smbios.bin at all.
        if (c.fixture.empty())
            std::remove(standin::machineFile("smbios.bin").c_str());
        else
            qmtest::TestMachine::writeFile(standin::machineFile("smbios.bin"), c.fixture);
        // The exports are called directly instead of through call(), so a null pointer is checked
        // itself rather than "<null>".
        char* serial = library_.function<char*()>("getBaseBoardSerialNumber")();
        char* uuid = library_.function<char*()>("getBaseBoardUUID")();
        if (c.serial) {
            EXPECT_EQ(serial, nullptr) << c.what;
        }
        if (c.uuid) {
            EXPECT_EQ(uuid, nullptr) << c.what;
        }
        delete[] serial;
        delete[] uuid;
    }
    // A type-1 structure too short for a UUID reads as an unset one.
    EXPECT_EQ(call("getBaseBoardUUID", table(2, 6, shortSystem)), "");
}
