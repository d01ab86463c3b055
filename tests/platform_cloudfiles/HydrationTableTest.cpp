// Hydration by size and by the provider's answer.
#include <future>

#include "platform/cloudfiles/CloudRequests.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"

using namespace cftest;

namespace {

class HydrationTable : public CloudTest {};

TEST_F(HydrationTable, BytesExactOnSuccessStillDehydratedAfterAnyFailure)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    // Sizes cover empty, one byte, one short of a block, exactly a block, one past a block, and a
    // multi-block file with a short tail. Each size meets each of the four answers, 24 files in
    // all.
    const size_t sizes[] = {0, 1, 4095, 4096, 4097, 3 * 1024 * 1024 + 5};
    struct Outcome {
        Answer answer;
        HRESULT expected;
    } outcomes[] = {
        {Answer::Serve, S_OK},
        {Answer::FailRange, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL)},
        {Answer::WaitForCancel, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_CANCELED)},
        {Answer::Never, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_TIMEOUT)},
    };
    int n = 0;
    for (size_t size : sizes) {
        for (const auto& outcome : outcomes) {
            Provider::instance().reset();
            Provider::instance().answer = outcome.answer;
            const std::wstring name = L"f" + std::to_wstring(n++);
            std::string content(size, '\0');
            for (size_t i = 0; i < size; ++i)
                content[i] = static_cast<char>(i * 31 + 7);
            // n was already incremented for the name, so the first file, f0, gets id 101.
            ASSERT_EQ(createFile(rootPath(), name, content, 100 + n), S_OK);
            const std::wstring path = rootPath() + L"\\" + name;
            // Short only where the time-out is the outcome, so a loaded machine does not end the others.
            standin::setMachineFact("cloudFilesRequestTimeoutMs", outcome.answer == Answer::Never ? 150 : 10000);
            auto hydration = std::async(std::launch::async, [&] { return hydrate(path); });
            // The cancel is sent only after firstChunkSent, so it lands mid-request; for files of
            // 4096 bytes or less, no block goes out before it.
            if (outcome.answer == Answer::WaitForCancel) {
                ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().firstChunkSent; }));
                standin::runControlCommand({{"command", "cancel"}, {"path", standin::utf16ToUtf8(path)}});
            }
            const HRESULT result = hydration.get();
            SCOPED_TRACE(testing::Message() << "size " << size << ", answer " << static_cast<int>(outcome.answer));
            EXPECT_EQ(result, outcome.expected);
            const auto dump = standin::dumpItem(path);
            EXPECT_EQ(dump["size"], size);
            if (outcome.answer == Answer::Serve) {
                EXPECT_FALSE(dump["dehydrated"].get<bool>());
                EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/" + standin::utf16ToUtf8(name)), content);
            } else {
                EXPECT_TRUE(dump["dehydrated"].get<bool>());
                EXPECT_FALSE(dump["holdsData"].get<bool>());
                EXPECT_TRUE(dump["attributes"].get<DWORD>() & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
            }
            // A time-out also reaches the provider as a cancel, whose first flag must mark an I/O
            // time-out.
            if (outcome.answer == Answer::Never) {
                ASSERT_TRUE(Provider::instance().waitFor([] { return !Provider::instance().cancelFlags.empty(); }));
                std::lock_guard<std::mutex> lock(Provider::instance().mutex);
                EXPECT_EQ(Provider::instance().cancelFlags[0], CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT);
            }
            // The wait for the callback to return keeps the next case's reset from running while a
            // WaitForCancel or Never callback is still inside.
            Provider::instance().waitFor([] { return Provider::instance().running == 0; });
        }
    }
}

TEST_F(HydrationTable, AnAnswerAfterTheEndIsRefused)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    Provider::instance().answer = Answer::ServeTwice;
    ASSERT_EQ(createFile(rootPath(), L"a", std::string(5000, 'q'), 1), S_OK);
    EXPECT_EQ(hydrate(rootPath() + L"\\a"), S_OK);
    // ServeTwice on 5000 bytes gives four results: a block and a 904-byte rest, then both again.
    // The third result, the first send after the request ended, is the one refused.
    ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().executeResults.size() == 4; }));
    std::lock_guard<std::mutex> lock(Provider::instance().mutex);
    EXPECT_EQ(Provider::instance().executeResults[2], HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST));
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/a"), std::string(5000, 'q'));
}

TEST_F(HydrationTable, DisconnectingFailsTheRequestsInFlight)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 5000);
    Provider::instance().answer = Answer::Never;
    ASSERT_EQ(createFile(rootPath(), L"a", std::string(10, 'q'), 1), S_OK);
    auto hydration = std::async(std::launch::async, [&] { return hydrate(rootPath() + L"\\a"); });
    // fetches reaching 1 means the callback has started, so the disconnect happens with the
    // request in flight.
    ASSERT_TRUE(Provider::instance().waitFor([] { return Provider::instance().fetches == 1; }));
    EXPECT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    EXPECT_EQ(hydration.get(), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_ABORTED));
    // With no provider connected, a new hydration fails at once instead of waiting for a time-out.
    EXPECT_EQ(hydrate(rootPath() + L"\\a"), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING));
}

} // namespace
