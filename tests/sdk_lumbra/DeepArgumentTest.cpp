// Arguments nested far deeper than any real one: every export that reads JSON takes them as
// invalid input, with its failure result and its failure line, and the host lives on.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"

namespace {

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// A line that begins so and, where the export logs the parser's reason, names the nesting.
bool logged(const std::string& level, const std::string& beginning, bool withReason = true)
{
    for (const std::string& line : qmtest::lumbraLogTexts(level))
        if (line.rfind(beginning, 0) == 0
            && (!withReason || line.find("nesting deeper than 512 levels") != std::string::npos))
            return true;
    return false;
}

} // namespace

TEST(LumbraDeepArguments, AreInvalidInputForEveryExportReadingJson)
{
    qmtest::TestMachine machine;
    const std::string deep = nested(200000);
    const std::string object = R"({"hostConfPath":"C:\\Data\\host.db","userId":"7","x":)" + deep + "}";
    const std::string batch = R"([{"key":"a","value":"1"},)" + deep + "]";
    {
        qmtest::LumbraLibrary library;
        EXPECT_EQ(library.call("mainInit", object.c_str()), -1);
        EXPECT_EQ(library.call("mainLogin", object.c_str()), -1);
        EXPECT_EQ(library.call("setBatchValueToDB", batch.c_str()), 0);
        EXPECT_EQ(library.call("launchMountCloud", object.c_str()), -1);
        char* checked = library.function<char*(const char*)>("checkPatchPathRWPermission")(batch.c_str());
        EXPECT_STREQ(checked, "null");
        std::free(checked);
        // Within the bound the same shapes are read as before.
        const std::string shallow = R"([{"key":"a","value":"1"},)" + nested(500) + "]";
        EXPECT_EQ(library.call("setBatchValueToDB", shallow.c_str()), 0);
    }
    EXPECT_TRUE(logged("error", "mainInit failed, params: ", false));
    EXPECT_TRUE(logged("error", "mainLogin() json parsing error: "));
    EXPECT_TRUE(logged("info", "setBatchValueToDB: parse json failed, "));
    EXPECT_TRUE(logged("error", "manageMountedDrives() json parsing error: "));
    EXPECT_TRUE(logged("error", "checkDirRWPermission parse json failed, ***", false));
}
