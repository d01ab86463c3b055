#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "tests/support/TestMachine.h"

namespace {

class SandboxPathTest : public qmtest::MachineTest {
protected:
    SyncDataStore* store = SyncDataStore::getInstance();
};

TEST_F(SandboxPathTest, LocalPathsFindTheirRootComponentWise)
{
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\S"));
    struct Case {
        std::string path;
        std::string root;
        std::string relative;
        std::string server;
    };
    const std::vector<Case> cases{
        {"D:\\S\\a\\b.txt", "D:\\S", "\\a\\b.txt", "\\S\\a\\b.txt"},
        {"D:\\S", "D:\\S", "", "\\S"},
        {"D:\\S2\\x", "", "", ""},  // a text prefix is not a parent folder
        {"d:\\s\\x", "", "", ""},   // letter case counts
        {"D:\\T", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::string root = store->getSandboxRoot(c.path);
        EXPECT_EQ(root, c.root) << c.path;
        if (!root.empty()) {
            EXPECT_EQ(SyncDataStore::relativePath(root, c.path), c.relative) << c.path;
        }
        EXPECT_EQ(store->serverPathFromLocalPath(c.path), c.server) << c.path;
    }
}

TEST_F(SandboxPathTest, ServerPathsMapOnlyToItemsInsideTheirRoot)
{
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\S"));
    ASSERT_TRUE(store->createSandboxTables(2, "E:\\Work\\T"));
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/S", "D:\\S"},
        {"/S/a/b.txt", "D:\\S\\a\\b.txt"},
        {"/T/x y/\u6587\u4ef6.txt", "E:\\Work\\T\\x y\\\u6587\u4ef6.txt"},
        {"/S/a/", "D:\\S\\a"},  // the folder itself, in the form of every other local path
        {"/U/x", ""},  // no root of that name
        {"", ""},
        {"S/a", ""},
        {"/S/../../x", ""},
        {"/S/..", ""},
        {"/S/./a", ""},
        {"/S/a\\b", ""},
        {"/S/a:b", ""},
        {"//S", ""},
        {"/S//a", ""},
        {"/", ""},
        {std::string("/S/a\0b", 6), ""},
    };
    for (const auto& [server, local] : cases)
        EXPECT_EQ(store->localPathFromServerPath(server), local) << server;
}

TEST_F(SandboxPathTest, ANestedRootOfTheSameNameMapsUnderItsOwnParent)
{
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\S2\\S"));
    EXPECT_EQ(store->localPathFromServerPath("/S/a"), "D:\\S2\\S\\a");
    EXPECT_EQ(store->getSandboxRoot("D:\\S\\a"), "");
}

TEST_F(SandboxPathTest, SandboxIdIsTheParsedIdOfTheExactRoot)
{
    ASSERT_TRUE(store->createSandboxTables(42, "D:\\S"));
    ASSERT_TRUE(store->createSandboxTables(-7, "D:\\Neg"));
    ASSERT_TRUE(store->createSandboxTables(9, "D:\\Bad"));
    setTableValue(sandboxConfigTableName("D:\\Bad"), "sandbox_id", "12x");

    EXPECT_EQ(store->getSandboxId("D:\\S"), 42);
    EXPECT_EQ(store->getSandboxId("D:\\Neg"), -7);
    EXPECT_EQ(store->getSandboxId("D:\\S\\a"), -1);
    EXPECT_EQ(store->getSandboxId("D:\\Bad"), -1);
    EXPECT_EQ(store->getSandboxId("D:\\None"), -1);
}

TEST_F(SandboxPathTest, SameSandboxComparesTheRootsOfBothPaths)
{
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\A"));
    ASSERT_TRUE(store->createSandboxTables(2, "D:\\B"));
    EXPECT_TRUE(store->isSameSandbox("D:\\A\\x", "D:\\A\\y\\z"));
    EXPECT_FALSE(store->isSameSandbox("D:\\A\\x", "D:\\B\\x"));
    EXPECT_FALSE(store->isSameSandbox("D:\\A\\x", "D:\\C\\x"));
    EXPECT_TRUE(store->isSameSandbox("D:\\C\\x", "F:\\y"));
}

} // namespace
