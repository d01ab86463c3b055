/*
 * Checks that the emulated Win32 system queries answer from machine facts set through
 * standin::setMachineFact. The facts cover computer and user names, network adapters, the kernel32
 * version resource and the user SID; the file also checks random GUIDs and user name lookup from
 * many threads. Each test sets the facts it needs before the calls that read them, and several set
 * a fact to nullptr to reach the default or failure path. Most calls follow the Win32 two-call
 * pattern: a call with too small a buffer reports the size it needs, then a call with that size
 * succeeds.
 */
#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using SystemFacts = qmtest::MachineTest;

TEST_F(SystemFacts, NamesComeFromTheMachineFacts)
{
    // The computer name is longer than GetComputerNameW can return, so the name gets cut; the
    // non-ASCII user name checks the UTF-16 conversion and its count.
    standin::setMachineFact("computerName", "WORKSTATION-LONGNAME");
    standin::setMachineFact("userName", "张三");
    wchar_t name[16];
    // Four characters are too few, so the call fails with ERROR_BUFFER_OVERFLOW and sets size to
    // 16: the 15 characters it would copy plus the terminating null.
    DWORD size = 4;
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 16u);
    size = 16;
    // On success size counts the characters copied without the null, so the string is built from
    // name and size.
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(std::wstring(name, size), L"WORKSTATION-LON"); // 15 characters at most
    wchar_t user[64];
    size = 64;
    // Unlike GetComputerNameW on success, the size returned here counts the terminator, so a
    // two-character name gives 3.
    ASSERT_TRUE(GetUserNameW(user, &size));
    EXPECT_EQ(size, 3u); // with the null
    EXPECT_EQ(std::wstring(user), L"张三");
}

TEST_F(SystemFacts, AdaptersFromTheOverrideFact)
{
    // Three adapters: wifi and ethernet with MAC and addresses, and tun0 with neither, which
    // exercises the type "other" and the missing fields.
    standin::setMachineFact("networkAdapters", nlohmann::json::array({
        {{"name", "wlan0"}, {"type", "wifi"}, {"mac", "AA:BB:CC:DD:EE:FF"}, {"ipv4", {"192.168.1.7"}}},
        {{"name", "eth0"}, {"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}, {"ipv4", {"10.0.0.2", "10.0.0.3"}}},
        {{"name", "tun0"}, {"type", "other"}},
    }));
    // A buffer for one adapter is too small. The size needed is one IP_ADAPTER_INFO for each of
    // the 3 adapters plus one IP_ADDR_STRING for eth0's second IPv4 address, because each adapter
    // holds its first address inside its own IpAddressList.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::vector<IP_ADAPTER_INFO> one(1);
    EXPECT_EQ(GetAdaptersInfo(one.data(), &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 3 * sizeof(IP_ADAPTER_INFO) + sizeof(IP_ADDR_STRING));

    // Four entries hold the three adapters and the extra address string. The adapters come back as
    // a Next-linked list in the fact's order, ending in nullptr.
    std::vector<IP_ADAPTER_INFO> adapters(4);
    ASSERT_EQ(GetAdaptersInfo(adapters.data(), &size), static_cast<ULONG>(NO_ERROR));
    const IP_ADAPTER_INFO* wifi = adapters.data();
    const IP_ADAPTER_INFO* ethernet = wifi->Next;
    ASSERT_NE(ethernet, nullptr);
    ASSERT_NE(ethernet->Next, nullptr);
    EXPECT_EQ(ethernet->Next->Next, nullptr);
    EXPECT_EQ(wifi->Type, static_cast<UINT>(IF_TYPE_IEEE80211));
    EXPECT_EQ(ethernet->Type, static_cast<UINT>(MIB_IF_TYPE_ETHERNET));
    EXPECT_STREQ(ethernet->AdapterName, "eth0");
    // The MAC text is parsed into six bytes in the order written, so the first is 0x00 and the
    // last is 0x5E.
    ASSERT_EQ(ethernet->AddressLength, 6u);
    EXPECT_EQ(ethernet->Address[0], 0x00);
    EXPECT_EQ(ethernet->Address[5], 0x5E);
    EXPECT_STREQ(ethernet->IpAddressList.IpAddress.String, "10.0.0.2");
    // Later addresses hang off IpAddressList.Next in the order the fact lists them.
    ASSERT_NE(ethernet->IpAddressList.Next, nullptr);
    EXPECT_STREQ(ethernet->IpAddressList.Next->IpAddress.String, "10.0.0.3");
    EXPECT_STREQ(ethernet->Next->IpAddressList.IpAddress.String, "0.0.0.0"); // no address
    EXPECT_EQ(ethernet->Next->AddressLength, 0u);

    // An empty adapter array is the error ERROR_NO_DATA, not a success with an empty list.
    standin::setMachineFact("networkAdapters", nlohmann::json::array());
    EXPECT_EQ(GetAdaptersInfo(adapters.data(), &size), static_cast<ULONG>(ERROR_NO_DATA));
}

TEST_F(SystemFacts, HostAdaptersLeaveLoopbackOut)
{
    // None of the adapters networkAdapters() reports may be named "lo".
    for (const auto& adapter : standin::networkAdapters())
        EXPECT_NE(adapter.name, "lo");
}

TEST_F(SystemFacts, KernelVersionResource)
{
    // Without a fact of its own the machine is Windows 10 build 19045.
    HMODULE fresh = LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const auto* defaultBytes =
        static_cast<const BYTE*>(LockResource(LoadResource(fresh, FindResourceW(fresh, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION))));
    ASSERT_NE(defaultBytes, nullptr);
    VS_FIXEDFILEINFO byDefault{};
    // VS_FIXEDFILEINFO starts 40 bytes into the VS_VERSIONINFO block. Before it come 6 bytes of
    // wLength, wValueLength and wType, then 32 bytes for the UTF-16 key "VS_VERSION_INFO" with its
    // null, then 2 bytes of padding to a 4-byte boundary.
    std::memcpy(&byDefault, defaultBytes + 40, sizeof(byDefault));
    FreeLibrary(fresh);
    // dwFileVersionMS holds major << 16 | minor, so 10.0 is 0x000A0000; the build is the high word
    // of dwFileVersionLS.
    EXPECT_EQ(byDefault.dwFileVersionMS, 0x000A0000u);
    EXPECT_EQ(byDefault.dwFileVersionLS >> 16, 19045u);

    standin::setMachineFact("windowsVersion", {{"major", 10}, {"minor", 0}, {"build", 22631}, {"revision", 3}});
    // Loading by a full path with the name in upper case must find kernel32 as the bare name did.
    HMODULE kernel = LoadLibraryExW(L"C:\\Windows\\System32\\KERNEL32.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(kernel, nullptr);
    HRSRC resource = FindResourceW(kernel, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    ASSERT_NE(resource, nullptr);
    // 92 bytes is the 40-byte header plus the 52-byte VS_FIXEDFILEINFO, with nothing after it.
    ASSERT_EQ(SizeofResource(kernel, resource), 92u);
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(kernel, resource)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[2], 52); // value length
    EXPECT_EQ(bytes[6], 'V');
    EXPECT_EQ(bytes[7], 0);  // UTF-16, two bytes a unit
    VS_FIXEDFILEINFO info{};
    std::memcpy(&info, bytes + 40, sizeof(info));
    EXPECT_EQ(info.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(info.dwFileVersionMS, 0x000A0000u);
    // Build and revision pack into dwFileVersionLS as 22631 << 16 | 3.
    EXPECT_EQ(info.dwFileVersionLS, (22631u << 16) | 3u);
    EXPECT_TRUE(FreeLibrary(kernel));
    // The first FreeLibrary releases the only load, so a second call on the same handle fails.
    EXPECT_FALSE(FreeLibrary(kernel));

    // Another module such as user32 is refused as a data file with ERROR_CALL_NOT_IMPLEMENTED.
    EXPECT_EQ(LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    // A null version fact is not the same as no fact: the default above gives a resource, while
    // null gives none, so FindResourceW returns nullptr.
    standin::setMachineFact("windowsVersion", nullptr);
    kernel = LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(FindResourceW(kernel, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION), nullptr);
    FreeLibrary(kernel);
}

namespace {
// Returns the text form of the token user's SID for a process, or "(no token)" when the token
// cannot be opened. The first GetTokenInformation call has no buffer; it must fail with
// ERROR_INSUFFICIENT_BUFFER and report the size, and the second call fills a buffer of that size.
// The converted string is released with LocalFree and the token handle closed before returning.
std::wstring sidTextOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return L"(no token)";
    DWORD needed = 0;
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed));
    LPWSTR text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text));
    std::wstring result = text;
    LocalFree(text);
    CloseHandle(token);
    return result;
}
} // namespace

TEST_F(SystemFacts, UserSidFollowsTheLinuxUser)
{
    standin::setMachineFact("machineSid", "S-1-5-21-111-222-333");
    // With a machine SID fact, the user SID is that prefix plus one more sub-authority, 1000 plus
    // the effective uid: uid 1000 gives S-1-5-21-111-222-333-2000.
    EXPECT_EQ(sidTextOf(GetCurrentProcess()), L"S-1-5-21-111-222-333-" + std::to_wstring(1000 + geteuid()));
    HANDLE token = nullptr;
    // The thread has no token of its own, so OpenThreadToken fails with ERROR_NO_TOKEN instead of
    // handing back the process token.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));

    // Without the fact, the machine part is derived as three numbers after S-1-5-21, and asking
    // again must give the same text.
    standin::setMachineFact("machineSid", nullptr);
    const std::string derived = standin::utf16ToUtf8(sidTextOf(GetCurrentProcess()));
    EXPECT_TRUE(std::regex_match(derived, std::regex(R"(S-1-5-21-\d+-\d+-\d+-\d+)"))) << derived;
    EXPECT_EQ(standin::utf8ToUtf16(derived), sidTextOf(GetCurrentProcess())); // stable

    // userSid gives the binary SID for a uid: two calls for one uid compare equal and the next uid
    // differs. EqualSid takes non-const pointers, hence the const_cast.
    const auto mine = standin::userSid(geteuid());
    const auto other = standin::userSid(geteuid() + 1);
    EXPECT_TRUE(EqualSid(const_cast<BYTE*>(mine.data()), const_cast<BYTE*>(standin::userSid(geteuid()).data())));
    EXPECT_FALSE(EqualSid(const_cast<BYTE*>(mine.data()), const_cast<BYTE*>(other.data())));
}

// The top four bits of Data3 hold the version, 4 for random GUIDs, and the top two bits of
// Data4[0] hold the variant, binary 10.
TEST(Guids, AreRandomVersionFour)
{
    GUID a{}, b{};
    ASSERT_EQ(CoCreateGuid(&a), S_OK);
    ASSERT_EQ(CoCreateGuid(&b), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] >> 6, 2);
}

// Eight threads each call GetUserNameW 200 times and read the userName fact. A failed call, a
// different name or an empty fact each count as a mismatch; the counter is atomic so the threads
// can add to it without a lock.
TEST_F(SystemFacts, DefaultUserNameIsTheSameFromManyThreadsAtOnce)
{
    wchar_t expected[256];
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(expected, &size));
    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                wchar_t name[256];
                DWORD length = 256;
                if (!GetUserNameW(name, &length) || std::wstring(name) != expected)
                    ++mismatches;
                if (standin::machineFact("userName").get<std::string>().empty())
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
