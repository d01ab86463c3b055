/*
 * Tests the storage-provider runtime calls against a folder tree on the test machine: finding
 * files and folders by path, setting the properties shown for items, and converting runtime
 * strings. SetUp builds C:\Root with a file and a subfolder and C:\Outside with one file, then
 * registers C:\Root as a sync root. Each test therefore has items inside a root and one item
 * outside every root. thrownCode turns a thrown runtime error into its code so failures are
 * compared by value, and property builds the entries of a SetAsync list.
 */
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/cloudfiles/CfApi.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/paths/PathMapping.h"
#include "platform/winrt/WinRt.h"
#include "tests/support/TestMachine.h"

namespace {

using winrt::hresult_error;
using winrt::Windows::Storage::StorageFile;
using winrt::Windows::Storage::StorageFolder;
using winrt::Windows::Storage::Provider::StorageProviderItemProperties;
using winrt::Windows::Storage::Provider::StorageProviderItemProperty;

class StorageProviderTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(standin::toLinuxPath(L"C:\\Root\\dir"));
        std::filesystem::create_directories(standin::toLinuxPath(L"C:\\Outside"));
        qmtest::TestMachine::writeFile(standin::toLinuxPath(L"C:\\Root\\a.txt"), "a");
        qmtest::TestMachine::writeFile(standin::toLinuxPath(L"C:\\Outside\\b.txt"), "b");
        // Only the provider name and version and the full hydration and population policies are
        // set; everything else stays zeroed. A failed ASSERT in SetUp ends the test before its
        // body runs.
        CF_SYNC_REGISTRATION registration{};
        registration.ProviderName = L"Test";
        registration.ProviderVersion = L"1";
        CF_SYNC_POLICIES policies{};
        policies.Hydration.Primary = CF_HYDRATION_POLICY_FULL;
        policies.Population.Primary = CF_POPULATION_POLICY_FULL;
        ASSERT_EQ(CfRegisterSyncRoot(L"C:\\Root", &registration, &policies, CF_REGISTER_FLAG_NONE), S_OK);
    }

    // The code of the runtime error the call throws; S_OK when it throws none.
    static HRESULT thrownCode(const std::function<void()>& call, std::wstring* message = nullptr)
    {
        // Only hresult_error is caught; any other exception passes through to the test.
        try {
            call();
        } catch (const hresult_error& error) {
            if (message != nullptr)
                *message = std::wstring(std::wstring_view(error.message()));
            return error.code();
        }
        return S_OK;
    }

    static StorageProviderItemProperty property(int id, const wchar_t* value, const wchar_t* icon)
    {
        StorageProviderItemProperty p;
        p.Id(id);
        p.Value(value);
        p.IconResource(icon);
        return p;
    }
};

TEST_F(StorageProviderTest, ItemsAreFoundByKindAndMissingOrWrongOnesThrow)
{
    EXPECT_EQ(StorageFile::GetFileFromPathAsync(L"C:\\Root\\a.txt").get().Path(), L"C:\\Root\\a.txt");
    EXPECT_EQ(StorageFolder::GetFolderFromPathAsync(L"C:\\Root\\dir").get().Path(), L"C:\\Root\\dir");

    std::wstring message;
    // A missing file gives the Win32 not-found code, and its message is the system text with no
    // trailing line break.
    EXPECT_EQ(thrownCode([] { StorageFile::GetFileFromPathAsync(L"C:\\Root\\missing.txt").get(); }, &message),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(message, L"The system cannot find the file specified.") << "the system text without its line break";
    // Asking for the wrong kind of item fails with different codes. A file lookup on a folder
    // gives E_INVALIDARG, and a folder lookup on a file gives ERROR_DIRECTORY.
    EXPECT_EQ(thrownCode([] { StorageFile::GetFileFromPathAsync(L"C:\\Root\\dir").get(); }), E_INVALIDARG);
    EXPECT_EQ(thrownCode([] { StorageFolder::GetFolderFromPathAsync(L"C:\\Root\\a.txt").get(); }),
              HRESULT_FROM_WIN32(ERROR_DIRECTORY));
}

TEST_F(StorageProviderTest, SetAsyncReplacesTheItemsSetAndThrowsOutsideEveryRoot)
{
    const auto file = StorageFile::GetFileFromPathAsync(L"C:\\Root\\a.txt").get();
    StorageProviderItemProperties::SetAsync(file, {property(1, L"one", L"x.dll,-1"), property(2, L"two", L"x.dll,-2")})
        .get();
    EXPECT_EQ(standin::itemProperties(L"C:\\Root\\a.txt").size(), 2u);
    // A second SetAsync replaces the whole set instead of adding to it: after two properties, one
    // call with one property leaves exactly one. The value read back is the UTF-8 form of the
    // UTF-16 text that was set.
    StorageProviderItemProperties::SetAsync(file, {property(0, L"\u4e0d\u652f\u6301", L"y.dll,-103")}).get();
    const auto shown = standin::itemProperties(L"C:\\Root\\a.txt");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 0);
    EXPECT_EQ(shown[0].value, "\xe4\xb8\x8d\xe6\x94\xaf\xe6\x8c\x81");
    EXPECT_EQ(shown[0].iconResource, "y.dll,-103");

    const auto folder = StorageFolder::GetFolderFromPathAsync(L"C:\\Root\\dir").get();
    StorageProviderItemProperties::SetAsync(folder, {property(3, L"folder", L"z.dll,-3")}).get();
    EXPECT_EQ(standin::itemProperties(L"C:\\Root\\dir").size(), 1u);

    // A file outside every registered root can still be opened, but setting its properties fails
    // with the not-under-sync-root code.
    const auto outside = StorageFile::GetFileFromPathAsync(L"C:\\Outside\\b.txt").get();
    EXPECT_EQ(thrownCode([&] { StorageProviderItemProperties::SetAsync(outside, {property(0, L"x", L"i")}).get(); }),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
    // The StorageFile was obtained before its file was removed. Only the sign of the resulting
    // code is checked, not which error it is.
    std::filesystem::remove(standin::toLinuxPath(L"C:\\Root\\a.txt"));
    EXPECT_LT(thrownCode([&] { StorageProviderItemProperties::SetAsync(file, {property(0, L"x", L"i")}).get(); }), 0)
        << "the item is gone";
}

TEST_F(StorageProviderTest, RuntimeStringsConvertBetweenUtf8AndUtf16)
{
    const std::string utf8 = "\xe8\xb4\xa6\xe5\x8f\xb7 ok";
    EXPECT_EQ(winrt::to_string(winrt::to_hstring(utf8)), utf8);
    // The result is five UTF-16 units: each of the two three-byte UTF-8 sequences becomes one
    // unit, plus one each for the space and the two letters.
    EXPECT_EQ(winrt::to_hstring(utf8).size(), 5u);
    winrt::init_apartment(winrt::apartment_type::multi_threaded);
}

} // namespace
