/*
 * Tests in-process COM server support: GUID text forms, task memory, creating objects through a
 * module registered under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, unloading that module when
 * nothing uses it, the failure code of each lookup step, and the regsvr32 tool run as a child
 * process. The fixture opens an apartment for each test. registerServer copies a built test module
 * onto drive C and registers its Windows path. mappedHere reads /proc/self/maps to tell whether
 * that copy is loaded. Tests that close the apartment themselves reopen it so that TearDown stays
 * balanced.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

extern char** environ;

namespace {

constexpr CLSID kServedClass = {0x3F2504E0, 0x4F89, 0x11D3, {0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01}};
constexpr CLSID kOtherClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

std::wstring textOf(REFCLSID clsid)
{
    // A braced GUID is 38 characters plus the terminator, 39 units in all, so a 40-unit buffer
    // leaves one spare and the returned count must be 39.
    wchar_t text[40];
    EXPECT_EQ(StringFromGUID2(clsid, text, 40), 39);
    return text;
}

bool mappedHere(const std::string& linuxPath)
{
    // Each line of the maps file names a mapped file by its Linux path, so a substring match means
    // the module copy is loaded into this process.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(linuxPath) != std::string::npos)
            return true;
    return false;
}

class ComServerTest : public qmtest::MachineTest {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override
    {
        // Closes the apartment that SetUp opened; tests that close it themselves reopen it so this
        // call stays balanced.
        CoUninitialize();
        CoFreeUnusedLibraries();
    }

    // Copies a module into drive C and registers it as the class's server; returns its Linux path.
    std::string registerServer(REFCLSID clsid, const std::string& builtModule, const std::string& name)
    {
        const std::string folder = machine.driveC() + "/Program Files/Servers";
        std::filesystem::create_directories(folder);
        const std::string target = folder + "/" + name;
        // An empty module name registers the path without putting a file there.
        if (!builtModule.empty())
            std::filesystem::copy_file(builtModule, target, std::filesystem::copy_options::overwrite_existing);
        // The registered path is the Windows form of target, so the class lookup has to map drive
        // C back to the copy just made.
        registerPath(clsid, L"C:\\Program Files\\Servers\\" + standin::utf8ToUtf16(name));
        return target;
    }

    static void registerPath(REFCLSID clsid, const std::wstring& path)
    {
        // The default value of this key is what the class lookup reads as the server's path.
        const std::wstring key = L"CLSID\\" + textOf(clsid) + L"\\InprocServer32";
        ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, path.c_str(), 0), ERROR_SUCCESS);
    }
};

int runRegsvr32(const std::vector<std::string>& arguments)
{
    // argv[0] is the tool's own path, and the list ends with the null that posix_spawn needs.
    std::vector<char*> argv{const_cast<char*>(QM_REGSVR32)};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, QM_REGSVR32, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Returns the tool's exit code, or -1 when it could not be started or when it ended by a
    // signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(GuidText, FormatsBracedUpperCaseAndParsesEitherCase)
{
    const CLSID clsid = {0xA622C081, 0xAE71, 0x4458, {0xBC, 0x85, 0xCA, 0xE6, 0x41, 0x43, 0x9B, 0xFA}};
    wchar_t text[39];
    // The returned count includes the terminator: 38 characters plus one.
    EXPECT_EQ(StringFromGUID2(clsid, text, 39), 39);
    EXPECT_EQ(std::wstring(text), L"{A622C081-AE71-4458-BC85-CAE641439BFA}");
    EXPECT_EQ(StringFromGUID2(clsid, text, 38), 0); // no room for the null

    CLSID parsed{};
    // Lower-case digits parse to the same CLSID as upper-case ones.
    EXPECT_EQ(CLSIDFromString(L"{a622c081-ae71-4458-bc85-cae641439bfa}", &parsed), S_OK);
    EXPECT_EQ(parsed, clsid);
    EXPECT_EQ(CLSIDFromString(L"{0E5AAE11-A475-4c5b-AB00-C66DE400274E}", &parsed), S_OK);
    // A mixed-case string comes back in upper case when it is formatted again.
    EXPECT_EQ(textOf(parsed), L"{0E5AAE11-A475-4C5B-AB00-C66DE400274E}");
}

TEST(GuidText, RejectsEveryOtherForm)
{
    const wchar_t* bad[] = {
        L"",
        L"A622C081-AE71-4458-BC85-CAE641439BFA",    // no braces
        L"{A622C081-AE71-4458-BC85-CAE641439BF}",   // a digit short
        L"{A622C081-AE71-4458-BC85-CAE641439BFA}x", // trailing text
        L"{A622C081-AE71-4458-BC85CAE641439BFAA}",  // dash misplaced
        L"{G622C081-AE71-4458-BC85-CAE641439BFA}",  // not hexadecimal
        L"ShellLink.Program",                       // a program id is not looked up
    };
    // Each bad form gets CO_E_CLASSSTRING; the failing text is printed to tell which form it was.
    for (const wchar_t* text : bad) {
        CLSID parsed{};
        EXPECT_EQ(CLSIDFromString(text, &parsed), CO_E_CLASSSTRING) << standin::utf16ToUtf8(text);
    }
    // Null arguments are reported as E_INVALIDARG, not as a bad string.
    EXPECT_EQ(CLSIDFromString(nullptr, nullptr), E_INVALIDARG);
}

TEST(TaskMemory, AllocatesAndFrees)
{
    void* memory = CoTaskMemAlloc(64);
    ASSERT_NE(memory, nullptr);
    CoTaskMemFree(memory);
    // Freeing null is accepted.
    CoTaskMemFree(nullptr);
}

TEST_F(ComServerTest, CreatesThroughTheRegisteredServerAndUnloadsItWhenUnused)
{
    const std::string module = registerServer(kServedClass, QM_COM_TEST_SERVER, "Server.dll");
    // Registration alone does not load the module; the first creation loads it.
    ASSERT_FALSE(mappedHere(module));

    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kServedClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(mappedHere(module));

    // A live object keeps its server loaded.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(mappedHere(module));

    object->Release();
    CoFreeUnusedLibraries();
    // Once the object is released, the server reports that it can unload, and the copy leaves the
    // process maps.
    EXPECT_FALSE(mappedHere(module));
}

TEST_F(ComServerTest, LastApartmentToLeaveUnloadsUnusedServers)
{
    const std::string module = registerServer(kServedClass, QM_COM_TEST_SERVER, "Server.dll");
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kServedClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
    EXPECT_TRUE(mappedHere(module));
    // Closing the apartment frees the released server without an explicit CoFreeUnusedLibraries.
    CoUninitialize();
    EXPECT_FALSE(mappedHere(module));
    ASSERT_EQ(CoInitialize(nullptr), S_OK); // for TearDown
}

TEST_F(ComServerTest, FailuresOfTheLookUpAndTheLoad)
{
    registerServer(kServedClass, QM_COM_BARE_MODULE, "Bare.dll");
    registerServer(kOtherClass, QM_COM_TEST_SERVER, "Server.dll"); // a class the server does not serve
    const CLSID missingFile = {0x22222222, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    registerPath(missingFile, L"C:\\Program Files\\Servers\\Missing.dll");
    const CLSID notAModule = {0x33333333, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A file that exists but holds text, so that a load failure can be told apart from a missing
    // file; both give ERROR_MOD_NOT_FOUND.
    qmtest::TestMachine::writeFile(machine.driveC() + "/Program Files/Servers/Text.dll", "not a module");
    registerPath(notAModule, L"C:\\Program Files\\Servers\\Text.dll");
    const CLSID unregistered = {0x44444444, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

    // Only InprocServer32 keys are written. Asking for kOtherClass as a local server therefore
    // finds no registration, while the same class in process reaches the server and is refused
    // there.
    const struct {
        const char* what;
        const CLSID* clsid;
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {"not registered", &unregistered, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {"module missing", &missingFile, CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"not a module", &notAModule, CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"export missing", &kServedClass, CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
        {"class not served", &kOtherClass, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
        {"local server only", &kOtherClass, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : cases) {
        // A non-null starting value checks that every failure writes null to the out pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, c.context, IID_IUnknown, &object), c.expected) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
}

TEST_F(ComServerTest, InterfaceAndApartmentChecks)
{
    registerServer(kServedClass, QM_COM_TEST_SERVER, "Server.dll");
    void* object = nullptr;
    // The server's objects answer only IUnknown, so asking for the class factory interface through
    // CoCreateInstance fails and leaves null.
    EXPECT_EQ(CoCreateInstance(kServedClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // The built-in shell link is still served before any registered class.
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object), S_OK);
    static_cast<IShellLinkW*>(object)->Release();

    CoUninitialize();
    // With the apartment closed, even a registered class is refused.
    EXPECT_EQ(CoCreateInstance(kServedClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

TEST_F(ComServerTest, Regsvr32CallsTheRegisterAndUnregisterExports)
{
    const std::string module = registerServer(kServedClass, QM_COM_TEST_SERVER, "Server.dll");
    // Bare.dll is copied in only to give regsvr32 a module without the register exports.
    registerServer(kOtherClass, QM_COM_BARE_MODULE, "Bare.dll");
    const std::string windowsPath = "C:\\Program Files\\Servers\\Server.dll";

    EXPECT_EQ(runRegsvr32({"/s", windowsPath}), 0);
    EXPECT_EQ(runRegsvr32({"/s", "/u", windowsPath}), 0);
    // The test server appends one line per call, naming its own loaded path, which is the Linux
    // path that registerServer returned; both runs appear in order.
    EXPECT_EQ(qmtest::TestMachine::readFile(machine.root() + "/server-calls.txt"),
              "register " + module + "\nunregister " + module + "\n");

    // Exit codes: 3 when the module cannot be loaded, 4 when it loads but lacks the export, and 1
    // when no module is named.
    EXPECT_EQ(runRegsvr32({"/s", "C:\\Program Files\\Servers\\Missing.dll"}), 3);
    EXPECT_EQ(runRegsvr32({"/s", "C:\\Program Files\\Servers\\Bare.dll"}), 4);
    EXPECT_EQ(runRegsvr32({"/s"}), 1);
}
