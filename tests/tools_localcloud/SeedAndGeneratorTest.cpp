/*
 * Checks two pieces of the local cloud against the fixture's running service: seeding the client's
 * login values and host configuration, and the tree generator. The seed test builds a login seed
 * from cloud->info(), writes it, reads every config value and host API address back, and then
 * makes one unsigned HTTPS request to show the seeded CA lets the client verify the service. A
 * second test removes or retypes each required member of the description, or changes apiUrl, and
 * expects seeding to fail. The generator test fills fresh stores and checks counts, size range,
 * name mix, repeatability and refusals.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/HostConfig.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/TreeGenerator.h"
#include "tools/qmclient/seed/LoginSeed.h"

using qmtest::LocalCloudTest;
namespace lc = qm::localcloud;

TEST_F(LocalCloudTest, SeedWritesLoginValuesAndEveryApiNameOfTheHostConfiguration)
{
    // An unusable description gives an empty optional; the ASSERT stops the test there, so *seed
    // below is never taken from an empty optional.
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud->info());
    ASSERT_TRUE(seed);
    ASSERT_TRUE(qm::client::writeLoginSeed(*seed));

    struct Value {
        // A reference binds to the shared key constants, which outlive the array.
        const std::string& key;
        std::string expected;
    };
    const std::string base = cloud->baseUrl();
    const Value values[] = {
        {kUserIdKey, cloud->account().userId}, {kTokenKey, cloud->account().token}, {kPlatformKey, "pc"},
        {kVersionKey, "1.0.0"}, {kHostKey, base}, {kPcHostKey, base}, {kUploadHostKey, base},
        {kWsHostKey, "wss://" + base.substr(8)}, {kCppPathKey, cloud->cppPath()},
        {kCachePathKey, "C:\\SyncDisk"}, {kAppPathKey, "C:\\Program Files\\Halvory\\Halvory.exe"},
        {kHostConfigDbPathKey, "C:\\ProgramData\\Halvory\\hostConfig.db"},
    };
    // Streaming the key into the failure names which value differed.
    for (const Value& value : values)
        EXPECT_EQ(getConfigValue(value.key.c_str()), value.expected) << value.key;

    struct Api {
        const char* group;
        const char* name;
        std::string address;
    };
    // Each sync-disk API name must map to base plus its endpoint path; the electron baseDomain is
    // base alone.
    const Api apis[] = {
        {"cloudStorageDisk", "syncFileList", base + lc::kFileListPath},
        {"cloudStorageDisk", "syncFileDelete", base + lc::kFileDeletePath},
        {"cloudStorageDisk", "syncFileRename", base + lc::kFileRenamePath},
        {"cloudStorageDisk", "syncFileMove", base + lc::kFileMovePath},
        {"cloudStorageDisk", "syncCreateDir", base + lc::kCreateSyncDirPath},
        {"cloudStorageDisk", "syncCheckDir", base + lc::kCheckSyncDirPath},
        {"cloudStorageDisk", "syncFlow", base + lc::kTrafficPath},
        {"cloudStorageDisk", "syncSpace", base + lc::kSpacePath},
        {"cloudStorageDisk", "syncFolderList", base + lc::kFolderListPath},
        {"cloudStorageDisk", "syncHistoryList", base + lc::kHistoryPath},
        {"cloudStorageDisk", "syncFileDownload", base + lc::kDownloadPath},
        {"electron", "baseDomain", base},
    };
    // Both a group and a name are needed to look an address up.
    for (const Api& api : apis)
        EXPECT_EQ(peekHostApiByName(api.group, api.name), api.address) << api.name;
    EXPECT_EQ(peekHostDomain(0), std::make_pair(0, base));

    // The seeded CA folder is where the client finds a CA that verifies the service.
    HttpClient client;
    ASSERT_TRUE(client.get(cloud->url(lc::kTrafficPath), 30000)) << client.errorMessage();
    // The request carries no signature, so 401 is the expected answer; getting any HTTP status at
    // all shows the TLS handshake succeeded with the seeded CA.
    EXPECT_EQ(client.responseCode(), 401);
}

TEST_F(LocalCloudTest, SeedNeedsACompleteServiceDescription)
{
    nlohmann::json info = cloud->info();
    // Each of the four members is tried twice: removed, then set to the number 7, so a missing
    // value and a wrongly typed value must both be refused.
    for (const char* member : {"apiUrl", "userId", "token", "cppPath"}) {
        // A fresh copy per member keeps the other three intact, so each failure comes from that
        // one member alone.
        nlohmann::json partial = info;
        partial.erase(member);
        EXPECT_FALSE(qm::client::seedFromServiceInfo(partial)) << member;
        partial[member] = 7;
        EXPECT_FALSE(qm::client::seedFromServiceInfo(partial)) << member;
    }
    // Every member is present here, so the failure can come only from the changed apiUrl.
    info["apiUrl"] = "http://127.0.0.1:1";
    EXPECT_FALSE(qm::client::seedFromServiceInfo(info));
}

TEST_F(LocalCloudTest, GeneratedTreeFollowsItsShapeAndSeed)
{
    lc::CloudStore store;
    ASSERT_TRUE(store.open(machine.root() + "/generated.db"));
    lc::TreeShape shape;
    shape.files = 300;
    shape.depth = 2;
    shape.width = 3;
    shape.minSize = 10;
    shape.maxSize = 50;
    shape.cjkShare = 0.3;
    shape.blankShare = 0.3;
    lc::GeneratedTree made = lc::generateTree(store, "u1", shape);
    ASSERT_TRUE(made.ok);
    // Depth 2 with width 3 gives 1 root + 3 + 3×3 = 13 folders.
    EXPECT_EQ(made.folders, 1 + 3 + 9);
    EXPECT_EQ(made.files, 300);

    qm::db::SqlRows rows;
    // Type 0 selects file items, as add(..., 0, ...) makes files in the other tests.
    ASSERT_TRUE(store.query("SELECT name, size FROM items WHERE type = 0", {}, rows));
    ASSERT_EQ(rows.size(), 300u);
    int cjk = 0;
    int blank = 0;
    for (const auto& row : rows) {
        EXPECT_GE(row.at(1).integer, 10);
        EXPECT_LE(row.at(1).integer, 50);
        // A name counts as CJK when it holds "资料" and as blank when it holds a space; one name can
        // count for both.
        cjk += row.at(0).text.find("资料") != std::string::npos ? 1 : 0;
        blank += row.at(0).text.find(' ') != std::string::npos ? 1 : 0;
    }
    // 300 × 0.3 gives the 90; the bounds 45 to 135 allow random spread but fail if the share were
    // ignored (0) or applied to every file (300).
    EXPECT_GT(cjk, 45); // about 90 expected
    EXPECT_LT(cjk, 135);
    EXPECT_GT(blank, 45);
    EXPECT_LT(blank, 135);
    lc::CloudTree tree(store);
    // Without shape.root set, the generator makes "/Sync" and marks it as a sync folder.
    auto root = tree.find("u1", "/Sync");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->syncFolder);

    // The same seed makes the same names; an existing root or a bad shape makes nothing.
    lc::CloudStore again;
    ASSERT_TRUE(again.open(machine.root() + "/again.db"));
    ASSERT_TRUE(lc::generateTree(again, "u1", shape).ok);
    qm::db::SqlRows names;
    ASSERT_TRUE(again.query("SELECT name, size FROM items WHERE type = 0", {}, names));
    ASSERT_EQ(names.size(), rows.size());
    // The last row's name and size must match the first store's, so the random choices repeat in
    // the second store.
    EXPECT_EQ(names[299].at(0).text, rows[299].at(0).text);
    EXPECT_EQ(names[299].at(1).integer, rows[299].at(1).integer);
    // A second run into a store where the root already exists yields ok false.
    EXPECT_FALSE(lc::generateTree(again, "u1", shape).ok);
    shape.root = "/a/b";
    // A nested root "/a/b" counts as a bad shape and is refused.
    EXPECT_FALSE(lc::generateTree(again, "u1", shape).ok);
}
