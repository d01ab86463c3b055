/*
 * Covers shell link files and the COM objects around them. It tests the file-level helpers that
 * write, retarget and read a link, SHGetFileInfoW attribute reporting, COM apartment bookkeeping
 * and class lookup, and the ShellLink object saving and loading through IPersistFile. A stored
 * link is text with a quoted "target" entry. A file saved through the COM object is read back with
 * readShellLink, so both routes use one stored form.
 */
#include <filesystem>
#include <string>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/links/ShellLinkFile.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::TestMachine;

TEST_F(MachineTest, LinkFilesRoundTripAndRetarget)
{
    standin::ShellLinkData data;
    // The target holds non-ASCII characters to check how they are stored.
    data.target = L"C:\\Data\\\x62A5\x544A.docx";
    data.iconPath = L"C:\\Program Files\\App\\app.exe";
    ASSERT_EQ(standin::writeShellLink(L"C:\\report.lnk", data), static_cast<DWORD>(ERROR_SUCCESS));
    const std::string stored = TestMachine::readFile(machine.driveC() + "/report.lnk");
    // In the stored text each backslash is doubled and the non-ASCII characters appear as their
    // UTF-8 bytes.
    EXPECT_NE(stored.find("\"target\": \"C:\\\\Data\\\\\xE6\x8A\xA5\xE5\x91\x8A.docx\""), std::string::npos) << stored;

    // Retargeting replaces only the target; the icon path read back below is unchanged.
    ASSERT_EQ(standin::retargetShellLink(L"C:\\report.lnk", L"D:\\elsewhere"), static_cast<DWORD>(ERROR_SUCCESS));
    standin::ShellLinkData back;
    ASSERT_EQ(standin::readShellLink(L"C:\\report.lnk", back), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(back.target, L"D:\\elsewhere");
    EXPECT_EQ(back.iconPath, data.iconPath);

    TestMachine::writeFile(machine.driveC() + "/junk.lnk", "not a link");
    // An existing file that is not a link gives ERROR_BAD_FORMAT, and a missing file gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(standin::readShellLink(L"C:\\junk.lnk", back), static_cast<DWORD>(ERROR_BAD_FORMAT));
    EXPECT_EQ(standin::readShellLink(L"C:\\none.lnk", back), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(MachineTest, ShellReportsLinksFoldersAndMissingItems)
{
    TestMachine::writeFile(machine.driveC() + "/a.LNK", "{}");
    TestMachine::writeFile(machine.driveC() + "/a.txt", "x");
    std::filesystem::create_directories(machine.driveC() + "/dir.lnk");
    struct Case {
        const wchar_t* path;
        DWORD_PTR result;
        DWORD attributes;
    };
    // The .lnk extension is matched regardless of case, yet a folder named dir.lnk is reported as
    // a folder and not as a link. A missing item returns 0 and leaves dwAttributes at 0.
    const Case cases[] = {
        {L"C:\\a.LNK", 1, SFGAO_FILESYSTEM | SFGAO_LINK},
        {L"C:\\a.txt", 1, SFGAO_FILESYSTEM},
        {L"C:\\dir.lnk", 1, SFGAO_FILESYSTEM | SFGAO_FOLDER},
        {L"C:\\none.lnk", 0, 0},
    };
    for (const auto& c : cases) {
        SHFILEINFOW info{};
        EXPECT_EQ(SHGetFileInfoW(c.path, 0, &info, sizeof(info), SHGFI_ATTRIBUTES), c.result);
        EXPECT_EQ(info.dwAttributes, c.attributes) << standin::utf16ToUtf8(c.path);
    }
}

TEST(Com, ApartmentsAndClassLookUp)
{
    void* object = nullptr;
    // Before any CoInitializeEx, object creation fails with CO_E_NOTINITIALIZED.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Once the thread is multithreaded, asking for an apartment-threaded kind gives
    // RPC_E_CHANGED_MODE. Asking for the same kind again gives S_FALSE and counts another entry,
    // which is why CoUninitialize is called twice below.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    const CLSID unknown = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    // A failed lookup leaves the out pointer null.
    EXPECT_EQ(object, nullptr);
    // IPersistFile can be asked for directly, and IShellLinkW is then reached from it through
    // QueryInterface on the same object.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, &object), S_OK);
    auto* file = static_cast<IPersistFile*>(object);
    IShellLinkW* link = nullptr;
    EXPECT_EQ(file->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&link)), S_OK);
    const IID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 0}};
    void* none = nullptr;
    EXPECT_EQ(file->QueryInterface(other, &none), E_NOINTERFACE);
    EXPECT_EQ(link->GetDescription(nullptr, 0), E_NOTIMPL);
    // Each interface pointer holds its own reference, so both are released.
    link->Release();
    file->Release();
    CoUninitialize();
    CoUninitialize();
    // Fully left: the other kind may be entered now.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}

TEST_F(MachineTest, ShellLinkObjectSavesLoadsAndReportsTarget)
{
    // The plain CoInitialize call is accepted here because the apartment test has left COM fully.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(link->SetPath(L"C:\\target.txt"), S_OK);
    EXPECT_EQ(link->SetIconLocation(L"C:\\icon.ico", 0), S_OK);
    EXPECT_EQ(file->Save(L"C:\\made.lnk", TRUE), S_OK);
    // Saving to the remembered file.
    EXPECT_EQ(link->SetPath(L"C:\\second.txt"), S_OK);
    // A null name saves to the file named in the last Save, so C:\made.lnk now holds the second
    // target.
    EXPECT_EQ(file->Save(nullptr, TRUE), S_OK);
    file->Release();
    link->Release();

    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    // A missing file comes back as the Win32 error wrapped in an HRESULT.
    EXPECT_EQ(file->Load(L"C:\\none.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(file->Load(L"C:\\made.lnk", STGM_READ), S_OK);
    wchar_t buffer[8] = {};
    // Eight slots hold seven characters and the null, so C:\second.txt is cut to C:\seco. The
    // loaded target is the one saved second.
    EXPECT_EQ(link->GetPath(buffer, 8, nullptr, 0), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"C:\\seco"); // cut to the buffer, with its null
    file->Release();
    link->Release();
    CoUninitialize();

    standin::ShellLinkData data;
    // The file written through the COM object is read by the file-level helper, and the icon set
    // through SetIconLocation is found there.
    ASSERT_EQ(standin::readShellLink(L"C:\\made.lnk", data), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(data.iconPath, L"C:\\icon.ico");
}
