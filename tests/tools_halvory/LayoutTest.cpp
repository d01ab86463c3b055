/*
 * Tests the ClientVersionLayout functions directly on a client root under the test machine's C
 * drive. The tests cover normalising version text, reading and writing current.json, migrating a
 * flat install into a version folder, moving items, and removing other version folders. The
 * functions are given the Windows path kRoot, while the tests check files through the mapped path
 * from root() and check error and info lines through LogCapture.
 */
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"
#include "tools/Halvory/ClientVersionLayout.h"

namespace fs = std::filesystem;
using namespace ClientVersionLayout;

namespace {

const std::wstring kRoot = L"C:\\Client";

class LayoutTest : public qmtest::MachineTest {
protected:
    // The root exists before each test, so files and folders can be written under it.
    void SetUp() override { fs::create_directories(root()); }
    std::string root() const { return machine.driveC() + "/Client"; }
    void put(const std::string& relative, const std::string& content = "x") const
    {
        qmtest::TestMachine::writeFile(root() + "/" + relative, content);
    }
    // Creates the parent folders, then copies a built client there, overwriting any earlier copy.
    void putProgram(const std::string& relative, const char* built) const
    {
        fs::create_directories(fs::path(root() + "/" + relative).parent_path());
        fs::copy_file(built, root() + "/" + relative, fs::copy_options::overwrite_existing);
    }
    std::string currentJson() const { return qmtest::TestMachine::readFile(root() + "/current.json"); }

    qmtest::LogCapture log;
};

} // namespace

TEST(VersionTexts, Normalised)
{
    // Commas become dots, text before the first digit or after the last number is dropped, and a
    // trailing dot is removed; no ASCII digit gives 0.0.0.0. For example, "release 3.1.0 beta"
    // gives 3.1.0 and "v2024" gives 2024.
    const std::pair<std::wstring, std::wstring> versions[] = {
        {L"3,1,0,5", L"3.1.0.5"},       {L"release 3.1.0 beta", L"3.1.0"}, {L"1.2.3-beta", L"1.2.3"},
        {L"1.2.", L"1.2"},              {L"", L"0.0.0.0"},                 {L"...", L"0.0.0.0"},
        {L"v2024", L"2024"},            {L"１.２", L"0.0.0.0"}, // only ASCII digits count
    };
    for (const auto& [text, expected] : versions)
        EXPECT_EQ(NormalizeVersion(text), expected);

    // NormalizeProductVersion keeps suffixes such as -rc1 and removes the blanks after commas.
    // Text that is only whitespace gives an empty string rather than 0.0.0.0.
    const std::pair<std::string, std::string> products[] = {
        {"3, 1, 0, 5", "3.1.0.5"}, {"1.0-rc1", "1.0-rc1"}, {"2.0.-", "2.0"}, {" \t\r\n", ""}, {"1.2.3.", "1.2.3"},
    };
    for (const auto& [text, expected] : products)
        EXPECT_EQ(NormalizeProductVersion(text), expected);

    // A folder name counts as a version only if it has digits and dots with at least one digit.
    // That rejects 1.0-old, backup, the empty name and "...".
    const std::pair<std::wstring, bool> folders[] = {
        {L"2024", true}, {L"1.0", true}, {L"3.1.0.5", true}, {L"1.0-old", false},
        {L"backup", false}, {L"", false}, {L"...", false},
    };
    for (const auto& [name, expected] : folders)
        EXPECT_EQ(IsVersionDirName(name), expected) << std::string(name.begin(), name.end());
}

TEST_F(LayoutTest, CurrentJsonIsWrittenInItsExactForm)
{
    CurrentJson current;
    current.version = L"1.2.3";
    current.previous = L"0.0.0.0";
    current.updated_at = 123;
    ASSERT_TRUE(WriteCurrentJson(kRoot, current));
    EXPECT_EQ(currentJson(),
              "{\r\n  \"previous\": \"\",\r\n  \"swapping\": false,\r\n  \"updated_at\": 123,\r\n  \"version\": \"1.2.3\"\r\n}");
    EXPECT_FALSE(fs::exists(root() + "/current.json.tmp"));

    // updated_at 0 is replaced by the current time when written. The previous "1,2,2" is read back
    // as 1.2.2.
    current.updated_at = 0;
    current.previous = L"1,2,2";
    current.swapping = true;
    const std::int64_t before = std::time(nullptr);
    ASSERT_TRUE(WriteCurrentJson(kRoot, current));
    CurrentJson read;
    ASSERT_TRUE(ReadCurrentJson(kRoot, read));
    EXPECT_EQ(read.previous, L"1.2.2");
    EXPECT_TRUE(read.swapping);
    EXPECT_GE(read.updated_at, before);
    // Allows 5 s between taking the time here and the write.
    EXPECT_LE(read.updated_at, before + 5);
}

TEST_F(LayoutTest, AFailedWriteLeavesTheOldFileWhole)
{
    put("current.json", "{\"version\":\"1.0\"}");
    // A folder at the .tmp path stops the temporary file from being opened. The old file stays
    // unchanged, which shows the write goes through the temporary file.
    fs::create_directories(root() + "/current.json.tmp"); // the temporary file cannot be made
    CurrentJson current;
    current.version = L"2.0";
    EXPECT_FALSE(WriteCurrentJson(kRoot, current));
    EXPECT_TRUE(log.contains(spdlog::level::err, "[ClientVersionLayout] WriteCurrentJson open failed path=C:\\Client\\current.json"));
    EXPECT_EQ(currentJson(), "{\"version\":\"1.0\"}");
}

TEST_F(LayoutTest, ReadingCurrentJson)
{
    struct Case {
        const char* text;
        bool result;
        bool parseLine;
        const wchar_t* version;
        const wchar_t* previous;
        std::int64_t updatedAt;
    };
    const Case cases[] = {
        {"{\"version\":\"1.2.3\",\"previous\":\"1.2.2\",\"swapping\":true,\"updated_at\":7}", true, false, L"1.2.3", L"1.2.2", 7},
        {"{\"version\":\"1.2.3\",\"previous\":\"0.0.0.0\"}", true, false, L"1.2.3", L"", 0},
        {"{\"version\":\"1.2.3\",\"updated_at\":1.9}", true, false, L"1.2.3", L"", 1},
        {"{}", false, false, L"0.0.0.0", L"", 0},
        {"{\"version\":\"\"}", false, false, L"0.0.0.0", L"", 0},
        {"{\"version\":\"0.0.0.0\"}", false, false, L"0.0.0.0", L"", 0},
        {"{\"version\":\"beta\"}", false, false, L"0.0.0.0", L"", 0},
        {"{\"version\":5}", false, true, nullptr, nullptr, 0},
        {"{\"version\":\"1.0\",\"swapping\":\"yes\"}", false, true, nullptr, nullptr, 0},
        {"{\"version\":\"1.0\",\"previous\":null}", false, true, nullptr, nullptr, 0},
        {"{\"version\":\"1.0\",\"updated_at\":1e30}", false, true, nullptr, nullptr, 0},
        {"{\"version\":\"1.0\",\"updated_at\":18446744073709551615}", false, true, nullptr, nullptr, 0},
        {"{\"version\":\"1.0\",", false, true, nullptr, nullptr, 0},
        {"[\"1.0\"]", false, true, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        put("current.json", c.text);
        log.clear();
        CurrentJson current;
        EXPECT_EQ(ReadCurrentJson(kRoot, current), c.result) << c.text;
        EXPECT_EQ(log.contains(spdlog::level::err, "[ClientVersionLayout] ReadCurrentJson parse failed"), c.parseLine) << c.text;
        if (c.version != nullptr) {
            EXPECT_EQ(current.version, c.version) << c.text;
            EXPECT_EQ(current.previous, c.previous) << c.text;
            EXPECT_EQ(current.updated_at, c.updatedAt) << c.text;
        }
    }
    // A missing file gives false and writes no log line at all.
    fs::remove(root() + "/current.json");
    log.clear();
    CurrentJson current;
    EXPECT_FALSE(ReadCurrentJson(kRoot, current));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LayoutTest, AFlatInstallMovesIntoItsVersionFolder)
{
    // Only these known client items move. user-notes.txt and the existing 2024 folder stay in the
    // root.
    const char* items[] = {"resources/app.asar", "locales/en.pak", "dependent-file/Tessary.dll", "web-file/index.html",
                           "chrome_100_percent.pak", "chrome_200_percent.pak", "d3dcompiler_47.dll", "ffmpeg.dll",
                           "icudtl.dat", "libEGL.dll", "libGLESv2.dll", "LICENSE.electron.txt",
                           "LICENSES.chromium.html", "resources.pak", "snapshot_blob.bin", "v8_context_snapshot.bin",
                           "vk_swiftshader.dll", "vk_swiftshader_icd.json", "vulkan-1.dll", "favicon.ico"};
    for (const char* item : items)
        put(item);
    putProgram("Halvory.exe", QM_CLIENT_VERSIONED);
    putProgram("Halvory-service-worker.exe", QM_CLIENT_VERSIONED);
    put("user-notes.txt");
    put("2024/keep.txt");
    // NeedsMigration is true before the migration and false after it.
    EXPECT_TRUE(NeedsMigration(kRoot));

    std::wstring version;
    ASSERT_TRUE(MigrateFlatLayout(kRoot, version));
    EXPECT_EQ(version, L"3.1.0.5");
    for (const char* item : items) {
        EXPECT_TRUE(fs::exists(root() + "/3.1.0.5/" + item)) << item;
        EXPECT_FALSE(fs::exists(root() + "/" + item)) << item;
    }
    EXPECT_TRUE(fs::exists(root() + "/3.1.0.5/Halvory.exe"));
    EXPECT_TRUE(fs::exists(root() + "/3.1.0.5/Halvory-service-worker.exe"));
    EXPECT_TRUE(fs::exists(root() + "/user-notes.txt"));
    EXPECT_TRUE(fs::exists(root() + "/2024/keep.txt"));
    CurrentJson current;
    ASSERT_TRUE(ReadCurrentJson(kRoot, current));
    EXPECT_EQ(current.version, L"3.1.0.5");
    EXPECT_FALSE(NeedsMigration(kRoot));
    // Migrating again only reads the current version.
    ASSERT_TRUE(MigrateFlatLayout(kRoot, version));
    EXPECT_EQ(version, L"3.1.0.5");
}

TEST_F(LayoutTest, AClientWithoutVersionDataMigratesIntoTheNoVersionFolder)
{
    put("resources/app.asar");
    putProgram("Halvory.exe", QM_CLIENT_PLAIN);
    std::wstring version;
    EXPECT_TRUE(MigrateFlatLayout(kRoot, version));
    // The plain build carries no version, so it goes into 0.0.0.0.
    EXPECT_EQ(version, L"0.0.0.0");
    EXPECT_TRUE(fs::exists(root() + "/0.0.0.0/Halvory.exe"));
    // "0.0.0.0" is never a current version: a later migration finds nothing to do.
    CurrentJson current;
    EXPECT_FALSE(ReadCurrentJson(kRoot, current));
    EXPECT_FALSE(MigrateFlatLayout(kRoot, version));

    // Without the program nothing can be migrated, and nothing moves.
    fs::remove_all(root());
    put("dependent-file/x.dll");
    put("resources/app.asar");
    EXPECT_FALSE(MigrateFlatLayout(kRoot, version));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "[ClientVersionLayout] no client program to migrate, flat layout left as it is"));
    EXPECT_TRUE(fs::exists(root() + "/dependent-file/x.dll"));
    EXPECT_TRUE(fs::exists(root() + "/resources/app.asar"));
    EXPECT_FALSE(fs::exists(root() + "/0.0.0.0"));
}

// A migration that cannot record its version moves everything back: the flat install stays
// whole and startable, never half in a version folder without a "current.json".
TEST_F(LayoutTest, AMigrationThatCannotCompleteLeavesTheInstallAsItWas)
{
    put("resources/app.asar");
    put("locales/en.pak");
    putProgram("Halvory.exe", QM_CLIENT_VERSIONED);
    // A folder at the .tmp path stops current.json from being written.
    fs::create_directories(root() + "/current.json.tmp"); // "current.json" cannot be written
    std::wstring version;
    EXPECT_FALSE(MigrateFlatLayout(kRoot, version));
    EXPECT_TRUE(fs::exists(root() + "/Halvory.exe"));
    EXPECT_TRUE(fs::exists(root() + "/resources/app.asar"));
    EXPECT_TRUE(fs::exists(root() + "/locales/en.pak"));
    EXPECT_FALSE(fs::exists(root() + "/3.1.0.5"));
    EXPECT_FALSE(fs::exists(root() + "/current.json"));

    // Once it can be written, the same install migrates.
    fs::remove(root() + "/current.json.tmp");
    EXPECT_TRUE(MigrateFlatLayout(kRoot, version));
    EXPECT_TRUE(fs::exists(root() + "/3.1.0.5/Halvory.exe"));
    EXPECT_TRUE(fs::exists(root() + "/3.1.0.5/resources/app.asar"));
}

TEST_F(LayoutTest, MoveItemCopiesWhereRenameFails)
{
    put("a/one.txt", "1");
    put("b/other.txt", "2"); // a folder that is not empty cannot be renamed over
    // b already holds a file, so a, the source folder, has its contents merged into b and is then
    // removed.
    EXPECT_TRUE(MoveItem(kRoot + L"\\a", kRoot + L"\\b"));
    EXPECT_EQ(qmtest::TestMachine::readFile(root() + "/b/one.txt"), "1");
    EXPECT_EQ(qmtest::TestMachine::readFile(root() + "/b/other.txt"), "2");
    EXPECT_FALSE(fs::exists(root() + "/a"));
    // A missing source counts as a successful move.
    EXPECT_TRUE(MoveItem(kRoot + L"\\missing", kRoot + L"\\elsewhere"));
    // The missing parent folders c and d are created for the target.
    EXPECT_TRUE(MoveItem(kRoot + L"\\b\\one.txt", kRoot + L"\\c\\d\\one.txt"));
    EXPECT_EQ(qmtest::TestMachine::readFile(root() + "/c/d/one.txt"), "1");
}

TEST_F(LayoutTest, OnlyOtherVersionFoldersAreRemoved)
{
    for (const char* folder : {"2024", "1.0", "3.1.0.5", "1.0-old", "backup"})
        put(std::string(folder) + "/file");
    put("9.9");                                         // a file, not a folder
    fs::create_directories(machine.root() + "/elsewhere/7.0");
    qmtest::TestMachine::writeFile(machine.root() + "/elsewhere/7.0/keep", "k");
    // A link named 7.0 points to a folder outside the root. The test checks that the file in the
    // linked folder survives.
    fs::create_directory_symlink(machine.root() + "/elsewhere/7.0", root() + "/7.0");

    RemoveOldVersionDirs(kRoot, L"3,1,0,5");
    for (const char* gone : {"2024", "1.0"})
        EXPECT_FALSE(fs::exists(root() + "/" + gone)) << gone;
    for (const char* kept : {"3.1.0.5", "1.0-old", "backup", "9.9"})
        EXPECT_TRUE(fs::exists(root() + "/" + kept)) << kept;
    EXPECT_EQ(qmtest::TestMachine::readFile(machine.root() + "/elsewhere/7.0/keep"), "k");
    EXPECT_TRUE(log.contains(spdlog::level::info, "[ClientVersionLayout] remove old version dir: C:\\Client\\2024"));
}
