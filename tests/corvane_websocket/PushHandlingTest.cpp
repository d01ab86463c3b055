// What each pushed change becomes: the tasks queued for the sync task thread, the tables of a
// new sync folder, the provider's signal for a custom root, and the entries refused, with the
// lines that say why. The frames go straight to the manager on the test's thread.
#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using itemfiles::makeFolder;
using itemfiles::writePlain;
using spdlog::level::err;

const std::string kAddMismatch = "Broadcast：fileId与本地文件id不一致，禁止添加";
const std::string kDeleteMismatch = "Broadcast：fileId与本地文件id不一致，禁止删除";

// The kind, path, old path and file id of a queued task.
struct Queued {
    int kind;
    std::string path;
    std::string secondPath;
    std::int64_t fileId;
    bool operator==(const Queued& other) const
    {
        return kind == other.kind && path == other.path && secondPath == other.secondPath && fileId == other.fileId;
    }
};

std::ostream& operator<<(std::ostream& out, const Queued& task)
{
    return out << "{" << task.kind << ", " << task.path << ", " << task.secondPath << ", " << task.fileId << "}";
}

// One entry of a kind: the tasks it queues and the one error line it logs (empty: none).
struct EntryCase {
    nlohmann::json entry;
    std::vector<Queued> tasks;
    std::string line;
};

class PushHandlingTest : public wstest::WebSocketTest {
protected:
    void runTable(const std::string& type, const std::vector<EntryCase>& cases)
    {
        for (const EntryCase& c : cases) {
            SCOPED_TRACE(type + " " + c.entry.dump());
            log.clear();
            deliver(push(type, {c.entry}));
            EXPECT_EQ(queued(), c.tasks);
            EXPECT_EQ(log.texts(err), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        }
    }

    static std::vector<Queued> queued()
    {
        std::vector<Queued> out;
        for (const SyncTask& task : takeQueued())
            out.push_back({task.kind, task.path, task.secondPath, task.info.fileId});
        return out;
    }

    const std::string docs = kDocs;
    qmtest::LogCapture log;
};

TEST_F(PushHandlingTest, AddAndRecycleQueueTheItemWithEveryMember)
{
    for (const char* type : {"ADD", "RECYCLE"}) {
        deliver(push(type, {entry("/Docs/a.txt", 5)}));
        const std::vector<SyncTask> tasks = takeQueued();
        ASSERT_EQ(tasks.size(), 1u) << type;
        EXPECT_EQ(tasks[0].kind, SyncTaskKind::Add);
        EXPECT_EQ(tasks[0].path, docs + "\\a.txt");
        EXPECT_EQ(tasks[0].secondPath, "");
        EXPECT_FALSE(tasks[0].sign);
        EXPECT_EQ(tasks[0].info.filename, "a.txt");
        EXPECT_EQ(tasks[0].info.fileId, 5);
        EXPECT_EQ(tasks[0].info.size, 12);
        EXPECT_EQ(tasks[0].info.createAt, "2026-01-02 03:04:05");
        EXPECT_EQ(tasks[0].info.updateAt, "2026-01-03 03:04:05");
    }
}

TEST_F(PushHandlingTest, AddTable)
{
    makePlaceholder(docs, "p.txt", 7, 0);
    writePlain(docs + "\\plain.txt");
    runTable("ADD", {
        {entry("/Docs/x", 0), {}, "broadcast add file id=0,file=/Docs/x"},
        {entry("/Docs/p.txt", 8), {}, kAddMismatch}, // a placeholder of another item
        {entry("/Docs/p.txt", 7), {{SyncTaskKind::Add, docs + "\\p.txt", "", 7}}, ""},
        {entry("/Docs/plain.txt", 9), {{SyncTaskKind::Add, docs + "\\plain.txt", "", 9}}, ""},
        {entry("/Nope/x", 9), {}, "broadcast add file absolute is null."},       // no such sync folder
        {entry("/Docs/../../x", 9), {}, "broadcast add file absolute is null."}, // leaves the root
        {entry("/Docs/a\\..\\..\\x", 9), {}, "broadcast add file absolute is null."},
        {entry(std::string("/Docs/a\0b", 9), 9), {}, "broadcast add file absolute is null."},
        {entry("", 9), {}, "broadcast add file absolute is null."},
    });
}

TEST_F(PushHandlingTest, AddOfASyncFolderMakesItsTablesAndQueuesTheFolder)
{
    deliver(push("ADD", {entry("/New", 200, 1, 1)}));
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kCache + "\\New"), 200);
    const std::vector<SyncTask> tasks = takeQueued();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].kind, SyncTaskKind::Add);
    EXPECT_EQ(tasks[0].path, kCache + "\\New");
    EXPECT_TRUE(tasks[0].sign);
    EXPECT_EQ(tasks[0].info.type, 1);
    // The window's folder list is asked for again.
    EXPECT_TRUE(cloud->waitForRequests("/api/restful/goapi/v1/sync-disk/file/data", 1, std::chrono::seconds(5)));

    // Only a plain name at the top level can be a sync folder: no tables anywhere else. The
    // item itself is still added where its path lies inside a sync folder.
    const std::string noPath = "broadcast add file absolute is null.";
    for (const std::string path : {"/New/../../x", "/..", "/a/b", "/a\\b", "//New", "/C:"}) {
        SCOPED_TRACE(path);
        log.clear();
        deliver(push("ADD", {entry(path, 201, 1, 1)}));
        EXPECT_TRUE(takeQueued().empty());
        EXPECT_EQ(log.texts(err), (std::vector<std::string>{"broadcast add sync folder refused: " + path, noPath}));
    }
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kCache + "\\New\\..\\..\\x"), -1);
    log.clear();
    deliver(push("ADD", {entry("/Docs/sub", 202, 1, 1)}));
    EXPECT_EQ(queued(), (std::vector<Queued>{{SyncTaskKind::Add, docs + "\\sub", "", 202}}));
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"broadcast add sync folder refused: /Docs/sub"});
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(docs + "\\sub"), -1);
}

TEST_F(PushHandlingTest, DeleteTable)
{
    makePlaceholder(docs, "p.txt", 7, 0);
    writePlain(docs + "\\plain.txt");
    struct Case {
        std::vector<nlohmann::json> entries;
        std::vector<Queued> tasks;
        std::vector<std::string> lines;
    } cases[] = {
        // The sync folder itself: queued, and the rest of the message is not read.
        {{entry("/Docs", 100, 1, 1), entry("/Docs/p.txt", 7)}, {{SyncTaskKind::Delete, docs, "", 100}}, {}},
        // Another id: refused, the next entry still handled.
        {{entry("/Docs", 999, 1, 1), entry("/Docs/p.txt", 7)},
         {{SyncTaskKind::Delete, docs + "\\p.txt", "", 7}},
         {kDeleteMismatch}},
        // Deeper than a sync folder: the folder list is reloaded, nothing else.
        {{entry("/Docs/sub", 100, 1, 1)}, {}, {}},
        {{entry("/Docs/p.txt", 8)}, {}, {kDeleteMismatch}},
        {{entry("/Docs/missing.txt", 8)}, {}, {kDeleteMismatch}},
        // A plain file has no id: a push with id 0 is refused before anything is looked at.
        {{entry("/Docs/plain.txt", 0)}, {}, {"broadcast delete file id=0,file=/Docs/plain.txt"}},
        {{entry("/Docs/missing.txt", 0)}, {}, {"broadcast delete file id=0,file=/Docs/missing.txt"}},
        {{entry("/Docs/../../x", 7)}, {}, {kDeleteMismatch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nlohmann::json(c.entries).dump());
        log.clear();
        deliver(push("DELETE", c.entries));
        EXPECT_EQ(queued(), c.tasks);
        EXPECT_EQ(log.texts(err), c.lines);
    }
}

TEST_F(PushHandlingTest, DeleteOfACustomRootGoesToTheProvider)
{
    const std::string work = "C:\\Elsewhere\\Work";
    makeFolder(work);
    ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(kProviderName + L"-Work", L"C:\\Elsewhere\\Work"));
    ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(300, work));
    std::vector<std::wstring> removed;
    QObject::connect(qm::Brevan::getInstance(), &qm::Brevan::signalDeleteCustomSyncDir,
                     [&](std::wstring path) { removed.push_back(path); });
    log.clear();

    deliver(push("DELETE", {entry("/Work", 301, 1, 1)}));
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(log.texts(err), std::vector<std::string>{kDeleteMismatch});
    deliver(push("DELETE", {entry("/Work", 300, 1, 1)}));
    EXPECT_EQ(removed, std::vector<std::wstring>{L"C:\\Elsewhere\\Work"});
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PushHandlingTest, CoverTable)
{
    runTable("COVER", {
        {entry("/Docs/a.txt", 5), {{SyncTaskKind::Cover, docs + "\\a.txt", "", 5}}, ""},
        {entry("/Docs/a.txt", 0), {}, "broadcast add file id=0,file=/Docs/a.txt"},
        {entry("/Nope/a.txt", 5), {}, "broadcast cover file absolute is null."},
        {entry("/Docs/../../a.txt", 5), {}, "broadcast cover file absolute is null."},
    });
}

TEST_F(PushHandlingTest, RenameAndMoveTable)
{
    makePlaceholder(docs, "p.txt", 7, 0);
    writePlain(docs + "\\plain.txt");
    struct Case {
        nlohmann::json entry;
        bool queued;
    } cases[] = {
        {entry("/Docs/q.txt", 7, 0, 0, "/Docs/p.txt"), true},
        {entry("/Docs/q.txt", 8, 0, 0, "/Docs/p.txt"), false},       // another item at the old path
        {entry("/Docs/q.txt", 0, 0, 0, "/Docs/plain.txt"), false},   // a local file the server does not own
        {entry("/Docs/q.txt", 9, 0, 0, "/Docs/gone.txt"), true},     // nothing at the old path
        {entry("/Docs/../../q.txt", 7, 0, 0, "/Docs/p.txt"), false}, // leaves the root
        {entry("/Docs/q.txt", 7, 0, 0, "/Docs/../../p.txt"), false},
        {entry("", 7, 0, 0, "/Docs/p.txt"), false},
        {entry("/Docs/q.txt", 7, 0, 0, "/Nope/p.txt"), false},
    };
    for (const char* type : {"RENAME", "MOVE"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.entry.dump());
            log.clear();
            deliver(push(type, {c.entry}));
            const std::vector<SyncTask> tasks = takeQueued();
            ASSERT_EQ(tasks.size(), c.queued ? 1u : 0u);
            EXPECT_EQ(log.texts(err).size(), c.queued ? 0u : 1u);
            if (!c.queued)
                continue;
            const bool move = std::string(type) == "MOVE";
            EXPECT_EQ(tasks[0].kind, move ? SyncTaskKind::Move : SyncTaskKind::Rename);
            EXPECT_EQ(tasks[0].path, docs + "\\q.txt");
            EXPECT_EQ(tasks[0].secondPath, SyncDataStore::getInstance()->localPathFromServerPath(c.entry["oldFilePath"]));
            EXPECT_EQ(tasks[0].info.filename, move ? "q.txt" : "");
        }
    }
}

TEST_F(PushHandlingTest, MalformedFramesAndEntriesAreDroppedAlone)
{
    struct Case {
        std::string payload;
        size_t queued; // the tasks of the good entries
        std::string line; // the beginning of the one error line; empty: no line
    } cases[] = {
        {"not json", 0, "parse websocket msg failed"},
        {"[1,2]", 0, ""},
        {R"({"changeInfoList":[]})", 0, ""},
        {R"({"operationType":"PATCH","changeInfoList":[]})", 0, ""},
        {R"({"operationType":5})", 0, "broadcast operationType is not a text"},
        {R"({"operationType":"ADD","changeInfoList":{}})", 0, "broadcast without a change list"},
        {R"({"operationType":"ADD"})", 0, "broadcast without a change list"},
        {push("ADD", {{{"newFilePath", "/Docs/a"}}, entry("/Docs/b", 6)}).dump(), 1, "broadcast entry skipped"},
        {push("ADD", {[] { auto e = entry("/Docs/a", 5); e["fileId"] = "5"; return e; }(), entry("/Docs/b", 6)}).dump(),
         1, "broadcast entry skipped"},
        {push("ADD", {[] { auto e = entry("/Docs/a", 5); e["newFilePath"] = 3; return e; }(), entry("/Docs/b", 6)}).dump(),
         1, "broadcast entry skipped"},
        // An id of its own: an add of an id a push deleted is not taken (see the late pushes).
        {push("DELETE", {nlohmann::json(7), entry("/Docs/b", 16)}).dump(), 0, "broadcast entry skipped"},
        // Nested beyond any real frame: no part of it is read.
        {R"({"operationType":"ADD","changeInfoList":[)" + std::string(200000, '[') + std::string(200000, ']') + "]}", 0,
         "parse websocket msg failed"},
        // Paths longer than the platform allows: a name of 100,000 units, a path of 36,000.
        {push("ADD", {entry("/Docs/" + std::string(100000, 'N'), 5), entry("/Docs/b", 6)}).dump(), 1,
         "broadcast entry skipped: refused a path longer than the platform allows"},
        {push("ADD", {entry("/Docs/" + [] { std::string deep; for (int i = 0; i < 12000; ++i) deep += "ab/"; return deep; }(), 5),
                      entry("/Docs/b", 6)}).dump(), 1,
         "broadcast entry skipped: refused a path longer than the platform allows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 100));
        log.clear();
        deliver(c.payload);
        EXPECT_EQ(takeQueued().size(), c.queued);
        const std::vector<std::string> lines = log.texts(err);
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front().rfind(c.line, 0), 0u) << lines.front();
        }
    }
    log.clear();
    deliver(std::string("pong"));
    EXPECT_TRUE(log.lines().empty()); // neither logged nor parsed
}

} // namespace

// A push that comes after a newer one about its item makes no second item of its id: an add or
// a cover of an id that a push deleted (a restore excepted) is dropped with one warning, and a
// cover or a delete at the path the last push put the item at is queued although that push waits
// unapplied.
TEST_F(PushHandlingTest, AnAddOrCoverOlderThanTheLastPushAboutItsItemIsDropped)
{
    makePlaceholder(docs, "p.txt", 7, 0);
    struct Step {
        const char* type;
        nlohmann::json entry;
        size_t queued;
    } steps[] = {
        {"RENAME", entry("/Docs/q.txt", 7, 0, 0, "/Docs/p.txt"), 1},
        {"COVER", entry("/Docs/q.txt", 7), 1}, // the rename's new name, the rename still queued
        {"DELETE", entry("/Docs/q.txt", 7), 1}, // nothing at q.txt yet: queued after the rename it follows
        {"ADD", entry("/Docs/q.txt", 7), 0},
        {"COVER", entry("/Docs/q.txt", 7), 0},
        {"RECYCLE", entry("/Docs/q.txt", 7), 1},
        {"COVER", entry("/Docs/q.txt", 7), 1},
        {"ADD", entry("/Docs/r.txt", 8), 1}, // another id is not concerned
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.type) + " " + step.entry.dump());
        log.clear();
        deliver(push(step.type, {step.entry}));
        EXPECT_EQ(takeQueued().size(), step.queued);
        const bool dropped = step.queued == 0 && std::string(step.type) != "DELETE";
        EXPECT_EQ(log.texts(spdlog::level::warn).size(), dropped ? 1u : 0u);
    }
}
