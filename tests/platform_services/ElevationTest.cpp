/*
 * Checks that elevation follows the "elevated" and "runas" machine facts and the process
 * environment. A probe started with ShellExecuteExW reports Administrators membership through its
 * exit code, and adminsMember asks the same of the test process. Registry writes under
 * HKEY_LOCAL_MACHINE and the LocalSystem SID are checked as well. The helpers use gtest
 * expectations, so a failing step marks the test failed but still returns a value.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using Elevation = qmtest::MachineTest;

namespace {

// Runs the probe through ShellExecuteExW with the verb; its exit code, or -1 when the start
// failed (the last error says why).
int runProbe(const std::wstring& program, const wchar_t* verb)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Without SEE_MASK_NOCLOSEPROCESS, hProcess would not be filled in, and the wait and exit-code
    // read below need it; it is closed here.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = program.c_str();
    if (!ShellExecuteExW(&info))
        return -1;
    // 99 stays if GetExitCodeProcess fails, so it cannot pass for the probe's 0 or 1.
    DWORD code = 99;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

bool adminsMember()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    // Starts at TRUE so only the call decides: when CheckTokenMembership fails, asked is FALSE and
    // the answer is false whatever member holds.
    BOOL member = TRUE;
    const BOOL asked = CheckTokenMembership(nullptr, admins, &member);
    FreeSid(admins);
    return asked && member;
}

} // namespace

TEST_F(Elevation, RunasStartsAnElevatedProcessUnlessDeclined)
{
    machine.installSystemProgram(QM_ELEVATION_PROBE, "Probe.exe");
    const std::wstring probe = L"C:\\Windows\\System32\\Probe.exe";
    standin::setMachineFact("elevated", false);
    EXPECT_FALSE(adminsMember());
    // When not elevated, "open" gives a non-member probe (exit 0), while "runas" gives an elevated
    // one (exit 1).
    EXPECT_EQ(runProbe(probe, L"open"), 0);
    EXPECT_EQ(runProbe(probe, L"runas"), 1);

    standin::setMachineFact("runas", "decline");
    // A declined runas makes ShellExecuteExW fail, so runProbe returns -1 and the last error is
    // left at ERROR_CANCELLED.
    EXPECT_EQ(runProbe(probe, L"runas"), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));

    standin::setMachineFact("elevated", true);
    EXPECT_TRUE(adminsMember());
    // An elevated process passes elevation on, so even a plain "open" start exits with 1.
    EXPECT_EQ(runProbe(probe, L"open"), 1);
}

TEST_F(Elevation, AFailedMembershipTestAnswersNothing)
{
    standin::setMachineFact("checkTokenMembership", "fail");
    EXPECT_FALSE(adminsMember());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Elevation, MachineWritesOfTheRegistryFollowTheProcessState)
{
    standin::setMachineFact("elevated", false);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Probe", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    ::setenv(standin::kElevatedVariable, "1", 1); // as in a process started through "runas"
    // The same create now succeeds although the "elevated" fact is still false; the variable alone
    // marks the process as elevated.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Probe", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    ::unsetenv(standin::kElevatedVariable);
    RegCloseKey(key);
}

TEST_F(Elevation, LocalSystemIsTheServiceAccount)
{
    const auto localSystem = [] {
        std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
        // 4 bytes is too small, so the first call fails with ERROR_INSUFFICIENT_BUFFER and writes
        // the needed size into size, which the second call then uses.
        DWORD size = 4;
        EXPECT_FALSE(CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size));
        sid.resize(size);
        return sid;
    };
    const auto ownSid = [] {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        BYTE buffer[256];
        DWORD size = 0;
        EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size));
        CloseHandle(token);
        // The Sid points inside buffer, so it is copied out before buffer goes out of scope.
        PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
        return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
    };
    standin::setMachineFact("serviceAccount", "nobody");
    EXPECT_NE(localSystem(), ownSid());
    wchar_t user[64];
    DWORD size = 64;
    ASSERT_TRUE(GetUserNameW(user, &size));
    standin::setMachineFact("serviceAccount", standin::utf16ToUtf8(user));
    EXPECT_EQ(localSystem(), ownSid());
    standin::setMachineFact("serviceAccount", "no-such-user-here");
    DWORD none = SECURITY_MAX_SID_SIZE;
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    // An account name that matches no user makes CreateWellKnownSid fail even with a full-size
    // buffer.
    EXPECT_FALSE(CreateWellKnownSid(WinLocalSystemSid, nullptr, buffer, &none));
}
