/*
 * Exercises two exports of the loaded library that take text and return heap text. The tests put
 * folders, a file and a symlink on the test machine's drive C, or use fixture programs, and then
 * call an export by name through dupResult. Some tests then unload the library and read its log
 * lines. Log assertions come only after library_.unload().
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/OtherProcessHolder.h"
#include "tests/support/TestMachine.h"

namespace {

class FileChecks : public qmtest::MachineTest {
protected:
    // Looks up the export by name with the signature char*(const char*), copies the answer into a
    // std::string and only then frees it with std::free. A null answer becomes "<null>" so that it
    // stays distinct from empty text.
    std::string dupResult(const char* name, const char* argument) const
    {
        char* text = library_.function<char*(const char*)>(name)(argument);
        const std::string result = text != nullptr ? text : "<null>";
        std::free(text);
        return result;
    }

    // One library instance per test. Tests that check the log call unload() on it first.
    qmtest::LumbraLibrary library_;
};

} // namespace

TEST_F(FileChecks, PathChecksAnswerEachNamedPath)
{
    namespace fs = std::filesystem;
    // Gives the cases an existing folder, a plain file, a symlink to the folder, and, by leaving
    // it out, a missing path.
    fs::create_directories(machine.driveC() + "/Writable");
    qmtest::TestMachine::writeFile(machine.driveC() + "/file.txt", "x");
    fs::create_symlink(machine.driveC() + "/Writable", machine.driveC() + "/Link");
    struct Case {
        const char* request;
        const char* answer;
    };
    // Each request is paired with its exact answer. The text "null" comes back for an empty array,
    // for an array whose entries are all skipped, for text that is not JSON and for a null
    // request. Valid JSON that is not an array answers with empty text instead.
    const Case cases[] = {
        {R"([{"path":"C:\\Writable"},{"path":"C:\\Missing"}])",
         R"([{"path":"C:\\Writable","result":true},{"path":"C:\\Missing","result":false}])"},
        {R"([{"path":"C:\\file.txt"},{"path":"C:\\Link"}])",
         R"([{"path":"C:\\file.txt","result":true},{"path":"C:\\Link","result":true}])"},
        {"[]", "null"},
        {R"([{"path":""},{"other":"C:\\Writable"}])", "null"},
        // Elements that are no objects, and paths that are no strings, are skipped.
        {R"([["C:\\Writable"],7,{"path":["C:\\Writable"]},{"path":3},{"path":"C:\\Writable"}])",
         R"([{"path":"C:\\Writable","result":true}])"},
        {"not json", "null"},
        {nullptr, "null"},
        {R"({"path":"C:\\Writable"})", ""},
        {"\"text\"", ""},
    };
    // Streams the request, or "null" for a null pointer, so a failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(dupResult("checkPatchPathRWPermission", c.request), c.answer) << (c.request ? c.request : "null");
    library_.unload();
    // Four error lines come from the nine cases, and only two of them are pinned. The first is the
    // parse failure, with the input masked as ***. The third is the not-an-array message.
    const auto errors = qmtest::lumbraLogTexts("error");
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "checkDirRWPermission parse json failed, ***"); // a text that does not parse is not shown
    EXPECT_EQ(errors[2], "parameter is not array");
}

TEST_F(FileChecks, AFolderHeldOpenWithoutWriteSharingStillCountsAsWritable)
{
    std::filesystem::create_directories(machine.driveC() + "/Held");
    // Another process holds the folder open for reading and shares it only for reading.
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory handle at all. The check must still
    // report the folder as writable.
    qmtest::OtherProcessHolder holder(L"C:\\Held", GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(holder.opened());
    EXPECT_EQ(dupResult("checkPatchPathRWPermission", R"([{"path":"C:\\Held"}])"),
              R"([{"path":"C:\\Held","result":true}])");
}

TEST_F(FileChecks, DescriptionOfAProgramFile)
{
    // Both fixture programs are given in Windows path form as UTF-8. One has version strings and
    // the other has none.
    const std::string described = standin::toWindowsPathUtf8(QM_DESCRIBED_EXE);
    const std::string plain = standin::toWindowsPathUtf8(QM_PLAIN_EXE);
    // The product name's quotes come back escaped inside the JSON. The non-ASCII description stays
    // in UTF-8.
    EXPECT_EQ(dupResult("getExeDescInfo", described.c_str()),
              "{\"FileDescription\":\"同步 tool\",\"ProductName\":\"Fixture \\\"Product\\\"\",\"ProductVersion\":\"4.5.6.7\"}");
    EXPECT_EQ(dupResult("getExeDescInfo", plain.c_str()), "{}");
    // A missing file answers "{}", just like a program without version strings. Only a null
    // argument gives a null answer.
    EXPECT_EQ(dupResult("getExeDescInfo", "C:\\missing.exe"), "{}");
    EXPECT_EQ(dupResult("getExeDescInfo", nullptr), "<null>");
    library_.unload();
    const auto infos = qmtest::lumbraLogTexts("info");
    // At least four info lines are expected. The first is the function's own signature, the second
    // holds the described path, and the last comes from the null call.
    ASSERT_GE(infos.size(), 4u);
    EXPECT_EQ(infos[0], "const char *__cdecl getExeDescInfo(const char *)");
    EXPECT_EQ(infos[1], "getExeDescInfo, 目标可执行文件路径: " + described);
    EXPECT_EQ(infos.back(), "getExeDesInfo, 目标可执行文件路径为空");
}
