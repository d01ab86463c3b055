#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using FirmwareTable = qmtest::MachineTest;

TEST_F(FirmwareTable, TheFixtureIsTheRawTable)
{
    const std::string fixture("\x00\x03\x04\x00\x02\x00\x00\x00\x7F\x04", 10);
    qmtest::TestMachine::writeFile(standin::machineFile("smbios.bin"), fixture);
    // A size query with no buffer returns the 10 bytes needed and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER, 0, nullptr, 0), fixture.size());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<char> small(4, 'x');
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER, 0, small.data(), 4), fixture.size());
    EXPECT_EQ(std::string(small.data(), 4), "xxxx"); // nothing written into a short buffer
    // Two bytes larger than needed: the count returned is still 10, not the buffer's size.
    std::vector<char> buffer(fixture.size() + 2);
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER, 0, buffer.data(), static_cast<DWORD>(buffer.size())),
              fixture.size());
    EXPECT_EQ(std::string(buffer.data(), fixture.size()), fixture);
    // Only table id 0 exists under RSMB_PROVIDER: id 1 returns 0 with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER, 1, buffer.data(), 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetSystemFirmwareTable(0x41435049u /* 'ACPI' */, 0, buffer.data(), 64), 0u);
}

TEST_F(FirmwareTable, WithoutFixtureOrHostTablesThereIsNone)
{
    // No fixture is written in this test, so turning off the host fact leaves no source at all.
    standin::setMachineFact("hostFirmware", false);
    EXPECT_EQ(GetSystemFirmwareTable(RSMB_PROVIDER, 0, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}
