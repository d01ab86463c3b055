// A program of the emulated machine reading a dehydrated placeholder through ReadFile: it reads
// the provider's bytes, or fails with the platform's error for what went wrong.
#include "platform/base/WinError.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

class StandInReads : public FilterTest {};

// One row of the table: whether the provider stays connected, what it answers and with which
// status, and the error the reader must print. ERROR_SUCCESS means it prints the file's bytes
// instead.
struct Case {
    const char* name;
    bool connected;
    cftest::Answer answer;
    NTSTATUS failStatus;
    DWORD error;  // ERROR_SUCCESS: the provider's bytes are read
};

TEST_F(StandInReads, ReadFileHydratesOrReportsThePlatformsError)
{
    // The rows run in order and nothing reconnects, so the disconnected row must stay last, or
    // every row after it would also run without a provider.
    const Case cases[] = {
        {"served", true, cftest::Answer::Serve, 0, ERROR_SUCCESS},
        {"provider fails", true, cftest::Answer::FailRange, static_cast<NTSTATUS>(0xC000CF11u),
         ERROR_CLOUD_FILE_NETWORK_UNAVAILABLE},
        {"no provider", false, cftest::Answer::Serve, 0, ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING},
    };
    auto& provider = cftest::Provider::instance();
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        provider.note([&] {
            provider.answer = test.answer;
            provider.failStatus = test.failStatus;
        });
        if (!test.connected && connected_) {
            ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
            connected_ = false;
        }
        // Three full 4 KiB blocks plus 99 bytes, 12387 in all, so the read crosses block edges and
        // ends on a partial block.
        const std::string content = cftest::pattern(3 * 4096 + 99);
        const std::string name = "read-" + std::to_string(index++);
        const std::string path = placeholder(name, content);
        const std::string windowsPath = "C:\\\\Users\\\\u\\\\Sync\\\\" + name;
        std::string output;
        // With stderr joined to the pipe, sha256sum hashes either the bytes or the error text. The
        // pipeline's status is sha256sum's, so it is 0 even when the reader fails.
        const int code = run(std::string(QM_STANDIN_READER) + " \"" + windowsPath + "\" 2>&1 | sha256sum", output);
        EXPECT_EQ(code, 0);
        if (test.error == ERROR_SUCCESS) {
            EXPECT_EQ(output.substr(0, 64), sha256(content));
            EXPECT_FALSE(dehydrated(path));
        } else {
            EXPECT_EQ(output.substr(0, 64), sha256("error " + std::to_string(test.error) + "\n"));
            EXPECT_TRUE(dehydrated(path));
        }
    }
}

} // namespace
