/*
 * Checks the wrapper's sync root calls: registration and its repeat, the isSyncRoot query,
 * unregistration, failure logging and provider status. The platform's registrations are read back
 * through dumpMachine(). The fixture has already registered its own root, so these tests either
 * use a second folder or unregister that root.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "platform/cloudfiles/StateDump.h"
#include "tests/corvane_cloudfiles/WrapperTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace itemfiles;
using spdlog::level::critical;
using spdlog::level::err;

class SyncRootTest : public wraptest::WrapperTest {};

TEST_F(SyncRootTest, RegistrationIsUpdatedOnTheSecondCallAndCarriesTheProvider)
{
    const std::string second = "C:\\Users\\u\\Other";
    // The folder has to exist before it can be registered.
    makeFolder(second);
    qmtest::LogCapture log;
    EXPECT_EQ(CloudFiles::registerSyncRoot(second, false), S_OK);
    EXPECT_EQ(CloudFiles::registerSyncRoot(second, false), S_OK) << "registering again updates the registration";
    // Both calls log the same success line at critical level.
    EXPECT_EQ(log.texts(critical), std::vector<std::string>(2, "Register syncroot = S_OK. " + second));

    // Counts the registrations for this path among all of them, the fixture's root included.
    const nlohmann::json machine = standin::dumpMachine();
    int found = 0;
    for (const auto& registration : machine["syncRoots"]) {
        if (registration["path"] != second)
            continue;
        ++found;
        EXPECT_EQ(registration["providerName"], "OmbrixBrevan");
        EXPECT_EQ(registration["providerVersion"], "1.0.0");
        EXPECT_EQ(registration["inSyncPolicy"], 0x80000000u);
    }
    // Two registrations of one folder leave a single entry.
    EXPECT_EQ(found, 1);

    bool isRoot = false;
    EXPECT_EQ(CloudFiles::isSyncRoot(L"C:\\Users\\u\\Other", isRoot), S_OK);
    EXPECT_TRUE(isRoot);
    // The parent of a sync root is not a root itself.
    EXPECT_EQ(CloudFiles::isSyncRoot(L"C:\\Users\\u", isRoot), S_OK);
    EXPECT_FALSE(isRoot);
    // A folder that does not exist is not an error: the call gives S_OK and false.
    EXPECT_EQ(CloudFiles::isSyncRoot(L"C:\\Missing", isRoot), S_OK);
    EXPECT_FALSE(isRoot);
}

TEST_F(SyncRootTest, UnregistrationReportsTheRealResult)
{
    qmtest::LogCapture log;
    EXPECT_TRUE(CloudFiles::unregisterSyncRoot(root()));
    EXPECT_EQ(log.texts(critical), std::vector<std::string>{"Unregister syncroot = S_OK. " + root()});
    bool isRoot = true;
    // isRoot starts true, so it only ends false if the call really sets it.
    CloudFiles::isSyncRoot(L"C:\\Users\\u\\Sync", isRoot);
    EXPECT_FALSE(isRoot);

    // The second unregistration finds nothing to remove, gives false and logs one error.
    EXPECT_FALSE(CloudFiles::unregisterSyncRoot(root())) << "nothing left to unregister";
    ASSERT_EQ(log.texts(err).size(), 1u);
    // Starts-with test: the path and then a comma, with the error details after it left unchecked.
    EXPECT_EQ(log.texts(err)[0].rfind("Unregister syncroot failed. path=" + root() + ",", 0), 0u);
}

TEST_F(SyncRootTest, RegistrationOfAMissingFolderFailsWithTheSystemText)
{
    qmtest::LogCapture log;
    const HRESULT result = CloudFiles::registerSyncRoot("C:\\Users\\u\\Missing", false);
    EXPECT_LT(result, 0);
    // The logged text is lastErrorText of the failing HRESULT, cast to DWORD.
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"Register syncroot failed. " +
                                                        lastErrorText(static_cast<DWORD>(result))});
    // The critical success line is not written on failure.
    EXPECT_TRUE(log.texts(critical).empty());
}

TEST_F(SyncRootTest, LongRootsAreRegisteredByTheirPlainPath)
{
    std::string longRoot = "C:\\Users\\u";
    while (longRoot.size() <= 270)
        longRoot += "\\" + std::string(40, 'r');
    makeFolder(longRoot);
    EXPECT_EQ(CloudFiles::registerSyncRoot(longRoot, false), S_OK);
    const nlohmann::json machine = standin::dumpMachine();
    int found = 0;
    // Only an entry equal to the plain path counts, so a path stored in any other form would give
    // 0.
    for (const auto& registration : machine["syncRoots"])
        found += registration["path"] == longRoot ? 1 : 0;
    EXPECT_EQ(found, 1) << "registered without the long-path prefix";
    bool isRoot = false;
    CloudFiles::isSyncRoot(utf8ToWide(longRoot), isRoot);
    EXPECT_TRUE(isRoot);
    EXPECT_TRUE(CloudFiles::unregisterSyncRoot(longRoot));
}

TEST_F(SyncRootTest, ProviderStatusOfAConnectionAndOfAnUnknownKey)
{
    ASSERT_EQ(connect(), S_OK);
    EXPECT_NE(CloudFiles::querySyncProviderStatus(key_), CF_PROVIDER_STATUS_ERROR);
    qmtest::LogCapture log;
    // A key 1000 above the live connection's key matches no connection.
    EXPECT_EQ(CloudFiles::querySyncProviderStatus(CF_CONNECTION_KEY{key_.Internal + 1000}), CF_PROVIDER_STATUS_ERROR);
    // The whole line is compared, not just a prefix.
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"query syncprovider status failed. key= "});
}

} // namespace
