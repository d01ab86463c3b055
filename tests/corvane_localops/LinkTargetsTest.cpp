// Links in a sync folder (a user may put a folder link there): the local operations carried out
// for the server never reach through one to a place outside the sync root.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_localops/LocalOpsSupport.h"
#include "tests/support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using namespace itemfiles;
using qm::SyncFileHandler;

// Adds a folder outside every sync root with two read-only files, one nested, whose state
// expectPrivateUntouched checks after each test.
class LinkTargetsTest : public localops::LocalOpsTest {
protected:
    void SetUp() override
    {
        LocalOpsTest::SetUp();
        writePlain(kPrivate + "\\secret.txt", "secret");
        setReadOnly(kPrivate + "\\secret.txt");
        writePlain(kPrivate + "\\deep\\more.txt", "more");
        setReadOnly(kPrivate + "\\deep\\more.txt");
    }

    // Maps both paths through linuxOf. It makes a folder link when the target is a folder at that
    // moment and a file link otherwise, so a missing target gives a dangling file link.
    static void link(const std::string& at, const std::string& target)
    {
        if (fs::is_directory(linuxOf(target)))
            fs::create_directory_symlink(linuxOf(target), linuxOf(at));
        else
            fs::create_symlink(linuxOf(target), linuxOf(at));
    }

    // The folder outside every sync root is as it was made.
    void expectPrivateUntouched() const
    {
        EXPECT_EQ(read(kPrivate + "\\secret.txt"), "secret");
        EXPECT_TRUE(readOnly(kPrivate + "\\secret.txt"));
        EXPECT_EQ(read(kPrivate + "\\deep\\more.txt"), "more");
        EXPECT_TRUE(readOnly(kPrivate + "\\deep\\more.txt"));
        // Three entries are expected: secret.txt, deep and deep\more.txt.
        size_t entries = 0;
        for (auto it = fs::recursive_directory_iterator(linuxOf(kPrivate)); it != fs::recursive_directory_iterator(); ++it)
            ++entries;
        EXPECT_EQ(entries, 3u) << "nothing added or taken away";
    }

    const std::string kPrivate = "C:\\Users\\u\\Private";
};

// A tree holding links to a folder, a file, a missing target and, one level down, a nested folder.
// Deleting it must remove the links themselves and leave every target as it was.
TEST_F(LinkTargetsTest, ADeletedTreeRemovesItsLinksAndNeverEntersThem)
{
    writePlain(kDocs + "\\tree\\own.txt", "own");
    link(kDocs + "\\tree\\private", kPrivate);
    link(kDocs + "\\tree\\secret.txt", kPrivate + "\\secret.txt");
    link(kDocs + "\\tree\\broken", kPrivate + "\\missing");
    makeFolder(kDocs + "\\tree\\sub");
    link(kDocs + "\\tree\\sub\\deep", kPrivate + "\\deep");

    EXPECT_TRUE(SyncFileHandler::deleteLocal(kDocs + "\\tree"));

    // symlink_status does not follow links, so a leftover dangling link at the tree's path would
    // still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(linuxOf(kDocs + "\\tree"))));
    expectPrivateUntouched();
}

TEST_F(LinkTargetsTest, TargetsThroughALinkOutOfTheRootAreRefusedAndTouchNothing)
{
    writePlain(kDocs + "\\a.txt", "a");
    makeFolder(kDocs + "\\real");
    link(kDocs + "\\out", kPrivate);
    link(kDocs + "\\outfile.txt", kPrivate + "\\secret.txt");
    link(kDocs + "\\broken", kPrivate + "\\later");
    makeFolder(kDocs + "\\nest");
    link(kDocs + "\\nest\\deeper", kPrivate + "\\deep");

    struct Case {
        const char* what;
        std::function<bool()> call;
    };
    // Each call reaches outside the root through a link: to delete, rename or move, as source or
    // target, to create a placeholder, or via a broken link whose target does not exist yet.
    const Case cases[] = {
        {"delete through the link", [&] { return SyncFileHandler::deleteLocal(kDocs + "\\out\\secret.txt"); }},
        {"delete a file through the link", [&] { return SyncFileHandler::deleteLocalFile(kDocs + "\\out\\secret.txt"); }},
        {"delete a folder behind a link", [&] { return SyncFileHandler::deleteLocal(kDocs + "\\nest\\deeper\\more.txt"); }},
        {"delete the tree the link leads to", [&] { return SyncFileHandler::deleteTree(kDocs + "\\out"); }},
        {"rename into the link", [&] { return SyncFileHandler::renameLocal(kDocs + "\\a.txt", kDocs + "\\out\\a.txt"); }},
        {"rename out of the link", [&] { return SyncFileHandler::renameLocal(kDocs + "\\out\\secret.txt", kDocs + "\\s.txt"); }},
        {"rename into a broken link", [&] { return SyncFileHandler::renameLocal(kDocs + "\\a.txt", kDocs + "\\broken\\a.txt"); }},
        {"move into the link",
         [&] { return SyncFileHandler::moveLocal(syncfiletest::task(SyncTaskKind::Move, kDocs + "\\out\\a.txt", 0, 0, kDocs + "\\a.txt")); }},
        {"move across drives into the link",
         [&] { return SyncFileHandler::moveLocal(syncfiletest::task(SyncTaskKind::Move, kDocs + "\\out\\w", 0, 0, kWork + "\\w")); }},
        {"placeholder through the link",
         [&] { return SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, kDocs + "\\out\\new.txt", 71)); }},
        {"placeholder over a file link",
         [&] { return SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Cover, kDocs + "\\outfile.txt", 72)); }},
        {"placeholder under a broken link",
         [&] { return SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, kDocs + "\\broken\\n.txt", 73)); }},
    };
    for (const Case& c : cases) {
        qmtest::LogCapture log;
        EXPECT_FALSE(c.call()) << c.what;
        // Every refusal logs exactly one error.
        EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u) << c.what;
    }
    expectPrivateUntouched();
    EXPECT_EQ(read(kDocs + "\\a.txt"), "a");
    // No case may create the missing target of the broken link.
    EXPECT_FALSE(existsOnDisk(kPrivate + "\\later"));
}

// Whether a path lies inside Docs follows where its links really lead. A missing part below a real
// folder of Docs is still inside, while anything at or under a broken or outward link is not.
TEST_F(LinkTargetsTest, TheRealLocationDecidesWhereALinkMayLead)
{
    makeFolder(kDocs + "\\real\\inner");
    link(kDocs + "\\inside", kDocs + "\\real");
    link(kDocs + "\\out", kPrivate);
    link(kDocs + "\\real\\back", kPrivate + "\\deep");
    link(kDocs + "\\broken", kPrivate + "\\later");
    link(kDocs + "\\file.txt", kDocs + "\\real\\inner");
    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {kDocs, true},
        {kDocs + "\\new\\deeper\\x.txt", true},
        {kDocs + "\\inside", true},
        {kDocs + "\\inside\\inner\\x.txt", true},
        {kDocs + "\\out", false},
        {kDocs + "\\out\\x.txt", false},
        {kDocs + "\\inside\\back\\x.txt", false},
        {kDocs + "\\broken", false},
        {kDocs + "\\broken\\x.txt", false},
        {kDocs + "\\out\\..\\a.txt", true},  // taken by its text, as the system does
        {kDocs + "\\..\\Docs\\out\\x.txt", false},
        {kCache + "\\Other\\x.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::liesReallyInside(kDocs, c.path), c.inside) << c.path;
    expectPrivateUntouched();
}

} // namespace
