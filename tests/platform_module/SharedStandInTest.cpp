// A module loaded into a host shares the host's stand-in: one last error per thread, one
// handle table, one COM runtime.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/com/ShellLinkInterfaces.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

// Loads the test module with RTLD_LOCAL before each test and unloads it after. function() finds an
// exported symbol by name and yields null when it is absent, which each test checks.
class SharedStandInTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves all symbols at load, so an unresolved function fails here rather than
        // on its first call.
        module_ = dlopen(QM_SHARED_STANDIN_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (module_ != nullptr)
            dlclose(module_);
    }
    template <typename Function>
    Function* function(const char* name)
    {
        // dlsym returns void*, and the cast gives it the declared function type.
        return reinterpret_cast<Function*>(dlsym(module_, name));
    }

    void* module_ = nullptr;
};

} // namespace

// A last error set in the module is read in the host, and one set in the host is read in the
// module.
TEST_F(SharedStandInTest, LastErrorCrossesTheModuleBoundaryBothWays)
{
    auto failWith = function<BOOL(DWORD)>("qmModuleFailWith");
    auto lastError = function<DWORD()>("qmModuleLastError");
    ASSERT_NE(failWith, nullptr);
    ASSERT_NE(lastError, nullptr);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(failWith(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The host writes to and closes a handle the module created, and the file then holds the host's
// text.
TEST_F(SharedStandInTest, AHandleMadeInTheModuleWorksInTheHost)
{
    auto createFile = function<HANDLE(LPCWSTR)>("qmModuleCreateFile");
    ASSERT_NE(createFile, nullptr);
    // Opened with no sharing and CREATE_ALWAYS, so the file starts out empty.
    HANDLE file = createFile(L"C:\\made-by-module.txt");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    const char text[] = "written by the host";
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, text, sizeof(text) - 1, &written, nullptr));
    EXPECT_EQ(written, sizeof(text) - 1);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(qmtest::TestMachine::readFile(machine.driveC() + "/made-by-module.txt"), "written by the host");
}

TEST_F(SharedStandInTest, TheModuleCreatesComObjectsInTheHostsApartment)
{
    auto makeShellLink = function<HRESULT(void**)>("qmModuleMakeShellLink");
    ASSERT_NE(makeShellLink, nullptr);
    void* object = nullptr;
    // No apartment yet on this thread: the module sees the host's (missing) one.
    EXPECT_EQ(makeShellLink(&object), CO_E_NOTINITIALIZED);

    // Once the host enters a single-threaded apartment, the module's CoCreateInstance succeeds.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(makeShellLink(&object), S_OK);
    auto* link = static_cast<IShellLinkW*>(object);
    EXPECT_EQ(link->SetPath(L"C:\\Target\\file.txt"), S_OK);
    IPersistFile* persist = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    // A link the module made and saved is loaded by an object the host creates, showing that both
    // sides use one COM runtime and one file system.
    EXPECT_EQ(persist->Save(L"C:\\link.lnk", TRUE), S_OK);
    persist->Release();
    link->Release();

    IShellLinkW* reader = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&reader)), S_OK);
    ASSERT_EQ(reader->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->Load(L"C:\\link.lnk", STGM_READ), S_OK);
    wchar_t target[MAX_PATH] = {};
    EXPECT_EQ(reader->GetPath(target, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_EQ(std::wstring(target), L"C:\\Target\\file.txt");
    persist->Release();
    reader->Release();
    // Balances the successful CoInitializeEx.
    CoUninitialize();
}
