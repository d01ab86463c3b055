/*
 * Checks two things: the cloud records requests in full in memory but masks secrets in its log
 * file, and forgotten request records free their memory. A last test restarts the cloud on the
 * same machine and finds the tree, token and CA unchanged. Requests go through the fixture's
 * signed clients, and results are read back through requests() and RequestLog::readFile. Heap use
 * is measured with glibc's mallinfo2.
 */
#include <malloc.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"

using qmtest::LocalCloudTest;
namespace lc = qm::localcloud;

TEST_F(LocalCloudTest, RequestLogKeepsRecordsWholeAndMasksSecretsInTheFile)
{
    auto client = signedClient({lc::kFolderListPath, qmtest::kTestSalt, "", true});
    // An auth-key parameter is placed inside the query to check that it is masked there too.
    ASSERT_TRUE(client->get(cloud->url(std::string(lc::kFolderListPath) + "?page=1&auth-key=1-2-3&pageSize=50"), 30000));
    ASSERT_EQ(client->responseCode(), 200);

    auto records = cloud->requests();
    ASSERT_EQ(records.size(), 1u);
    const auto& request = records[0].request;
    EXPECT_EQ(request.header("Authorization"), cloud->account().token);
    // The header keeps its real value, starting with the fixed time and random.
    EXPECT_EQ(request.header("auth-key").rfind("1700000000-12345-", 0), 0u);
    // The common headers arrive in the order the client set them.
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers)
        names.push_back(name);
    const std::vector<std::string> order = {"app-version", "auth-key", "platform", "LoginUuid", "Authorization",
                                            "Content-Type"};
    // The names must appear in a contiguous run; headers curl adds itself may come before or after
    // it.
    EXPECT_TRUE(std::search(names.begin(), names.end(), order.begin(), order.end()) != names.end());

    auto lines = lc::RequestLog::readFile(cloud->requestLogPath());
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json& line = lines[0];
    EXPECT_EQ(line["method"], "GET");
    EXPECT_EQ(line["path"], lc::kFolderListPath);
    EXPECT_EQ(line["query"], "page=1&auth-key=***&pageSize=50");
    EXPECT_EQ(line["status"], 200);
    const std::string text = line.dump();
    EXPECT_EQ(text.find(cloud->account().token), std::string::npos);
    EXPECT_EQ(text.find("1700000000-12345"), std::string::npos);
    bool maskedAuthorization = false;
    // Each header in the log is a [name, value] pair.
    for (const auto& header : line["headers"])
        maskedAuthorization |= header[0] == "Authorization" && header[1] == "***";
    EXPECT_TRUE(maskedAuthorization);
}

// Bytes the process holds allocated now (every arena and the mapped blocks).
static double heapInUseMiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    // uordblks counts bytes in use in the arenas, and hblkhd counts bytes in mapped blocks.
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A long run forgets its requests now and then; nothing of them may stay in memory.
TEST_F(LocalCloudTest, ForgottenRequestsLeaveNoMemoryBehind)
{
    const std::string body(1024 * 1024, 'x');
    auto client = signedClient({lc::kFileDeletePath, qmtest::kTestSalt, "", true});
    client->setUrl(cloud->url(lc::kFileDeletePath));
    // The first post, made before the baseline is taken, lets one-time allocations settle.
    ASSERT_TRUE(client->post(body, 30000));
    cloud->forgetRequests();
    const double startMiB = heapInUseMiB();
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(client->post(body, 30000));
    EXPECT_EQ(cloud->requests().size(), 64u);
    cloud->forgetRequests();
    EXPECT_TRUE(cloud->requests().empty());
    // Sixty-four posts of 1 MiB each are 64 MiB; after forgetting, less than 16 MiB may remain
    // above the baseline.
    EXPECT_LT(heapInUseMiB() - startMiB, 16.0) << "of 64 MiB of request bodies";
}

TEST_F(LocalCloudTest, RestartKeepsTreeAccountAndCertificates)
{
    const std::string user = cloud->account().userId;
    ASSERT_TRUE(cloud->tree().add(user, "/S/a/b.txt", 0, "kept"));
    const std::string token = cloud->account().token;
    const std::string ca = cloud->caPem();
    // Destroying the cloud and building a new one on the same machine must restore its state from
    // disk.
    cloud.reset();

    cloud = std::make_unique<lc::LocalCloud>();
    ASSERT_TRUE(cloud->running());
    EXPECT_EQ(cloud->account().token, token);
    EXPECT_EQ(cloud->caPem(), ca);
    auto item = cloud->tree().find(user, "/S/a/b.txt");
    ASSERT_TRUE(item);
    EXPECT_EQ(cloud->tree().content(user, item->id), "kept");
    // "kept" is 4 bytes long.
    EXPECT_EQ(item->size, 4);
    EXPECT_EQ(item->etag.size(), 32u);
}
