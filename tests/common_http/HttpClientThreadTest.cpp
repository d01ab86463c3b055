#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/http/HttpClient.h"
#include "platform/paths/PathMapping.h"
#include "tools/localcloud/server/RawServer.h"
#include "tests/support/TestMachine.h"

using qm::localcloud::HttpReply;
using qm::localcloud::HttpRequest;

namespace {

// Several threads make their clients at the same moment and fetch at once; exits 0 when every
// fetch succeeded. The process ends here, so it removes its machine root itself.
void fetchOnManyThreads(const std::string& url, const std::string& machineRoot)
{
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            HttpClient client;
            if (client.get(url, 30000) && client.responseBody() == "ok")
                ++succeeded;
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    std::error_code error;
    std::filesystem::remove_all(machineRoot, error);
    std::exit(succeeded == kThreads ? 0 : 1);
}

} // namespace

// No client exists before the threads start: the death test runs this body in a fresh
// process, so these are the process's first clients.
TEST(HttpClientThreads, FirstClientsMadeOnSeveralThreadsAtOnceAllWork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qmtest::TestMachine machine;
    qm::localcloud::RawServer server(standin::toLinuxPathUtf8("C:\\certs\\"));
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(createConfigTable());
    ASSERT_TRUE(setConfigValue(kCppPathKey.c_str(), "C:\\certs\\"));
    server.on("GET", "/t", [](const HttpRequest&) { return HttpReply::text(200, "ok"); });
    EXPECT_EXIT(fetchOnManyThreads(server.url("/t"), machine.root()), ::testing::ExitedWithCode(0), "");
}
