#include <gtest/gtest.h>

#include "tests/support/TestMachine.h"
#include "tools/localcloud/cloud/CloudTree.h"

namespace lc = qm::localcloud;

namespace {

class CloudTreeTest : public qmtest::MachineTest {
protected:
    void SetUp() override { ASSERT_TRUE(store.open(machine.root() + "/tree.db")); }

    lc::CloudStore store;
    lc::CloudTree tree{store};
};

} // namespace

TEST(CloudTreePaths, MalformedServerPathsSplitToNothing)
{
    using Parts = std::vector<std::string>;
    struct Case {
        std::string path;
        Parts parts;
    };
    const Case cases[] = {
        {"/S/a/b.txt", {"S", "a", "b.txt"}},
        {"/相册/a b&c", {"相册", "a b&c"}},
        {"/", {}},
        {"", {}},
        {"S/a", {}},           // not from the top
        {"//S", {}},           // empty part
        {"/S/", {}},
        {"/S/../../x", {}},
        {"/S/./x", {}},
        {"/S/a\\b", {}},
        {"/S/a:b", {}},
        {std::string("/S/a\0b", 6), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lc::splitServerPath(c.path), c.parts) << c.path;
}

TEST_F(CloudTreeTest, ChangesKeepIdsAndRefuseWhatWouldBreakTheTree)
{
    auto file = tree.add("u", "/S/a/x.txt", 0, "one");
    ASSERT_TRUE(file);
    ASSERT_TRUE(tree.add("u", "/S/b", 1));
    ASSERT_TRUE(tree.add("u", "/S/b/x.txt", 0, "other"));
    EXPECT_EQ(file->etag, lc::contentTag("one"));

    // Refused: the item exists, a name that is not one component, a target that exists, a file as
    // folder, a folder below itself, a folder's content, items that are not there.
    EXPECT_FALSE(tree.add("u", "/S/a/x.txt", 0, "again"));
    EXPECT_FALSE(tree.add("u", "/S/a/x.txt/inner", 0));
    EXPECT_FALSE(tree.rename("u", "/S/a/x.txt", "../x.txt"));
    EXPECT_FALSE(tree.rename("u", "/S/a", "b"));
    EXPECT_FALSE(tree.move("u", "/S/a/x.txt", "/S/b"));
    EXPECT_FALSE(tree.move("u", "/S", "/S/a"));
    EXPECT_FALSE(tree.move("u", "/S/a", "/S/a/x.txt"));
    EXPECT_FALSE(tree.change("u", "/S/a", "text"));
    EXPECT_FALSE(tree.remove("u", "/S/none"));
    EXPECT_FALSE(tree.find("other-user", "/S/a/x.txt"));

    auto renamed = tree.rename("u", "/S/a/x.txt", "y.txt");
    ASSERT_TRUE(renamed);
    auto moved = tree.move("u", "/S/a/y.txt", "/S/b");
    ASSERT_TRUE(moved);
    auto changed = tree.change("u", "/S/b/y.txt", "two!");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->id, file->id);
    EXPECT_EQ(changed->size, 4);
    EXPECT_EQ(changed->etag, lc::contentTag("two!"));
    EXPECT_NE(changed->etag, file->etag);
    EXPECT_EQ(tree.pathOf("u", *changed), "/S/b/y.txt");

    // A removed folder takes everything below it.
    ASSERT_TRUE(tree.remove("u", "/S/b"));
    EXPECT_FALSE(tree.byId("u", changed->id));
    EXPECT_TRUE(tree.find("u", "/S/a"));
}

// An id names one item for good: the newest item removed, the next one gets another id (a
// client may still hold the removed one's).
TEST_F(CloudTreeTest, AnIdIsNeverGivenTwice)
{
    ASSERT_TRUE(tree.add("u", "/S/a.txt", 0, "one"));
    auto newest = tree.add("u", "/S/b.txt", 0, "two");
    ASSERT_TRUE(newest);
    ASSERT_TRUE(tree.remove("u", "/S/b.txt"));
    auto next = tree.add("u", "/S/c.txt", 0, "three");
    ASSERT_TRUE(next);
    EXPECT_GT(next->id, newest->id);

    // Also after the store is opened again.
    ASSERT_TRUE(tree.remove("u", "/S/c.txt"));
    lc::CloudStore reopened;
    ASSERT_TRUE(reopened.open(machine.root() + "/tree.db"));
    lc::CloudTree again{reopened};
    auto later = again.add("u", "/S/d.txt", 0, "four");
    ASSERT_TRUE(later);
    EXPECT_GT(later->id, next->id);
}
