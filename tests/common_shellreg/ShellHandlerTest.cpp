/*
 * Tests the ShellHandler registry helpers directly against HKEY_CLASSES_ROOT on a fresh test
 * machine. It covers in-process server registration under CLSID, context-menu handler keys placed
 * by file type, the CLSID pair written by RegisterClassesClsid, and the recursive delete behind
 * unregister. Results are checked by comparing full key dumps or raw value bytes, and failure
 * paths are reached by making the machine refuse writes.
 */
#include <gtest/gtest.h>

#include "CommonPart/shellreg/ShellHandler.h"
#include "platform/machine/MachineRoot.h"
#include "tests/common_shellreg/ShellregTestSupport.h"

using shellregtest::dump;
using shellregtest::keyExists;

namespace {

// kMenuClass and kMenuKey must name the same class: the helpers take the GUID, while the checks
// read the key path.
constexpr GUID kMenuClass = {0x67BD5563, 0xA306, 0x4401, {0x82, 0xE6, 0x1F, 0x1F, 0x3B, 0x34, 0x02, 0xAC}};
const std::wstring kMenuKey = L"CLSID\\{67BD5563-A306-4401-82E6-1F1F3B3402AC}";

class ShellHandlerTest : public qmtest::MachineTest {};

} // namespace

TEST_F(ShellHandlerTest, InprocServerWithoutFriendlyNameWritesEveryValue)
{
    // With a null friendly name, the class key's default value is still written, as an empty
    // value, next to ContextMenuOptIn.
    ASSERT_EQ(ShellHandler::RegisterInprocServer(L"C:\\Ext\\T.dll", kMenuClass, nullptr, L"Apartment"), S_OK);
    EXPECT_EQ(dump(HKEY_CLASSES_ROOT, kMenuKey),
              "HKCR\\CLSID\\{67BD5563-A306-4401-82E6-1F1F3B3402AC}\n"
              "  @ REG_SZ hex:\n"
              "  \"ContextMenuOptIn\" REG_SZ hex:\n"
              "HKCR\\CLSID\\{67BD5563-A306-4401-82E6-1F1F3B3402AC}\\InprocServer32\n"
              "  @ REG_SZ hex:43,00,3a,00,5c,00,45,00,78,00,74,00,5c,00,54,00,2e,00,64,00,6c,00,6c,00\n"
              "  \"ThreadingModel\" REG_SZ hex:41,00,70,00,61,00,72,00,74,00,6d,00,65,00,6e,00,74,00\n");

    ASSERT_EQ(ShellHandler::UnregisterInprocServer(kMenuClass), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, kMenuKey));
    // A second unregister finds no key and returns ERROR_FILE_NOT_FOUND as an HRESULT.
    EXPECT_EQ(ShellHandler::UnregisterInprocServer(kMenuClass), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ShellHandlerTest, NullModuleOrThreadingModelWritesNothing)
{
    // A null module or threading model is rejected with E_INVALIDARG before any key is created;
    // not even CLSID exists afterwards.
    EXPECT_EQ(ShellHandler::RegisterInprocServer(nullptr, kMenuClass, L"Name", L"Apartment"), E_INVALIDARG);
    EXPECT_EQ(ShellHandler::RegisterInprocServer(L"C:\\T.dll", kMenuClass, L"Name", nullptr), E_INVALIDARG);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID"));
}

TEST_F(ShellHandlerTest, ContextMenuHandlerGoesUnderTheExtensionsProgramId)
{
    // .txt has txtfile as its default program id; .log exists but has no default value; .none has
    // no key at all; AllFileSystemObjects is not an extension.
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, L".txt", REG_SZ, L"txtfile", 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, L".log\\ShellNew", REG_SZ, L"x", 0), ERROR_SUCCESS); // no default

    const struct {
        const wchar_t* fileType;
        std::wstring key;
    } cases[] = {
        {L".txt", L"txtfile\\shellex\\ContextMenuHandlers\\Menu"},
        {L".log", L".log\\shellex\\ContextMenuHandlers\\Menu"},
        {L".none", L".none\\shellex\\ContextMenuHandlers\\Menu"},
        {L"AllFileSystemObjects", L"AllFileSystemObjects\\shellex\\ContextMenuHandlers\\Menu"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ShellHandler::RegisterShellExtContextMenuHandler(c.fileType, kMenuClass, L"Menu"), S_OK);
        DWORD type = 0;
        // The handler key's default value is compared byte for byte with the braced class GUID and
        // must have type REG_SZ.
        EXPECT_EQ(shellregtest::rawValue(HKEY_CLASSES_ROOT, c.key, L"", type),
                  qmtest::utf16Bytes(L"{67BD5563-A306-4401-82E6-1F1F3B3402AC}", false));
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(ShellHandler::UnregisterShellExtContextMenuHandler(c.fileType, L"Menu"), S_OK);
        EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, c.key));
    }
    // The loop above already removed the .txt handler, so unregistering it again reports
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ShellHandler::RegisterShellExtContextMenuHandler(nullptr, kMenuClass, L"Menu"), E_INVALIDARG);
    EXPECT_EQ(ShellHandler::UnregisterShellExtContextMenuHandler(L".txt", L"Menu"),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ShellHandlerTest, ClassesClsidPairAndItsExtraSubkey)
{
    wchar_t clsid[] = L"{A622C081-AE71-4458-BC85-CAE641439BFA}";
    wchar_t module[] = L"C:\\Ext\\T.dll";
    const std::wstring classKey = std::wstring(L"CLSID\\") + clsid;
    ASSERT_EQ(ShellHandler::RegisterClassesClsid(clsid, module), S_OK);
    // The class key itself gets no values; only InProcServer32 holds the module path and the
    // Apartment threading model.
    EXPECT_EQ(dump(HKEY_CLASSES_ROOT, classKey),
              "HKCR\\CLSID\\{A622C081-AE71-4458-BC85-CAE641439BFA}\n"
              "HKCR\\CLSID\\{A622C081-AE71-4458-BC85-CAE641439BFA}\\InProcServer32\n"
              "  @ REG_SZ \"C:\\\\Ext\\\\T.dll\"\n"
              "  \"ThreadingModel\" REG_SZ \"Apartment\"\n");

    // Another subkey keeps the class key: the server key goes, the class key's failure is the result.
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (classKey + L"\\Other").c_str(), REG_SZ, L"x", 0), ERROR_SUCCESS);
    EXPECT_EQ(ShellHandler::UnRegisterClassesClsid(clsid), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, classKey + L"\\InProcServer32"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, classKey + L"\\Other"));
}

TEST_F(ShellHandlerTest, ClassesClsidReportsAFailedWrite)
{
    wchar_t clsid[] = L"{A622C081-AE71-4458-BC85-CAE641439BFA}";
    wchar_t module[] = L"C:\\Ext\\T.dll";
    // With the machine not elevated, writes are refused, and the access-denied error becomes the
    // result.
    ASSERT_TRUE(standin::setMachineFact("elevated", false));
    EXPECT_EQ(ShellHandler::RegisterClassesClsid(clsid, module), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

// The keys are created, then one of the two values cannot be written: that failure is the result.
TEST_F(ShellHandlerTest, ClassesClsidReportsAFailedValueWrite)
{
    wchar_t clsid[] = L"{A622C081-AE71-4458-BC85-CAE641439BFA}";
    wchar_t module[] = L"C:\\Ext\\T.dll";
    // Each pass uses a fresh machine and refuses one value name, first the default value and then
    // ThreadingModel; either way the result is a failure while the InProcServer32 key has already
    // been created.
    for (const std::string valueName : {"", "ThreadingModel"}) {
        qmtest::TestMachine fresh;
        shellregtest::refuseRegistryValue(valueName);
        const HRESULT result = ShellHandler::RegisterClassesClsid(clsid, module);
        EXPECT_TRUE(FAILED(result)) << valueName << ": " << std::hex << result;
        EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + clsid + L"\\InProcServer32")) << valueName;
    }
}

TEST_F(ShellHandlerTest, TreeDeleteRemovesNestedKeysAndFailsCleanlyWhenTooDeep)
{
    // Two nested branches, A\B\C\D and A\B2, are added under the class key; unregister removes the
    // whole tree.
    ASSERT_EQ(ShellHandler::RegisterInprocServer(L"C:\\T.dll", kMenuClass, L"Name", L"Apartment"), S_OK);
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (kMenuKey + L"\\A\\B\\C\\D").c_str(), REG_SZ, L"x", 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (kMenuKey + L"\\A\\B2").c_str(), REG_SZ, L"x", 0), ERROR_SUCCESS);
    EXPECT_EQ(ShellHandler::UnregisterInprocServer(kMenuClass), S_OK);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, kMenuKey));

    // Subkey names that make the path longer than the delete can hold: the delete fails and
    // leaves the keys, it never cuts a path short.
    std::wstring deep = kMenuKey;
    // Four levels of 200 characters, each with its backslash, add 804 characters to the class
    // key's path.
    for (int i = 0; i < 4; ++i)
        deep += L"\\" + std::wstring(200, static_cast<wchar_t>(L'a' + i));
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, deep.c_str(), REG_SZ, L"x", 0), ERROR_SUCCESS);
    // The unregister fails, and the deepest key is still present afterwards.
    EXPECT_TRUE(FAILED(ShellHandler::UnregisterInprocServer(kMenuClass)));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, deep));
}
