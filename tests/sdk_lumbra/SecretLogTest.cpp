// No export writes a secret value into its log, whatever its input: the exports whose
// arguments carry values (JSON texts and key/value pairs) get secrets in every shape they may
// come in: well formed, cut short, of another type than expected, nested. The other exports
// that log their arguments take names and paths only (getHostConfigFromDB, getValueFromDB,
// installMountDriver, setMountDriveLetter, setMountDriveName, showMyComputer, the firewall
// senders, getProcessIdByName, getExeDescInfo, confirmUpgradeFallback).
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"

namespace {

// One export call: its name, its single argument or key, and the second argument used only by the
// two key/value exports.
struct Case {
    const char* exportName;
    std::string argument;
    std::string value; // for the key/value exports: argument is the key
};

class SecretLog : public qmtest::MachineTest {
protected:
    void call(const Case& c) const
    {
        const std::string name = c.exportName;
        // These two exports take a second text, so they are called through a two-argument
        // signature.
        if (name == "setHostConfigToDB" || name == "setValueToDB") {
            library_.function<int(const char*, const char*)>(c.exportName)(c.argument.c_str(), c.value.c_str());
        } else if (name == "checkPatchPathRWPermission") {
            // This export returns a text that the caller frees with free(); the text itself is
            // dropped.
            std::free(library_.function<char*(const char*)>(c.exportName)(c.argument.c_str()));
        } else {
            // Every other export takes one text and returns an int, which is ignored: only the log
            // is checked.
            library_.call(c.exportName, c.argument.c_str());
        }
    }

    qmtest::LumbraLibrary library_;
};

} // namespace

TEST_F(SecretLog, NoExportLogsASecretValue)
{
    // One successful initialisation with plain paths comes first, so the later calls run against a
    // set-up library; if it fails, the test stops.
    ASSERT_EQ(library_.call("mainInit", R"({"hostConfPath":"C:\\Data\\host.db","electronDbPath":"C:\\Data\\e.db"})"), 0);
    // Every secret carries the tag S3CR3T, so one search over the whole log covers all cases. Some
    // texts are cut short mid-value, some are nested, of the wrong type or not a batch array.
    const Case cases[] = {
        {"mainInit", R"({"hostConfPath":"C:\\Data\\host.db","token":"S3CR3T-init-1"})", ""},
        {"mainInit", R"({"hostConfPath":"C:\\Data\\host.db","token":"S3CR3T-init-2)", ""},
        {"mainInit", R"({"hostConfPath":7,"password":"S3CR3T-init-3"})", ""},
        {"mainLogin", R"({"token":"S3CR3T-login-1)", ""},
        {"mainLogin", R"([{"token":"S3CR3T-login-2"}])", ""},
        {"mainLogin", R"({"user":{"accessToken":"S3CR3T-login-3"}})", ""},
        {"mainLogin", R"({"token":"S3CR3T-login-4" x})", ""},
        {"setBatchValueToDB", R"([{"key":"password","value":"S3CR3T-batch-1)", ""},
        {"setBatchValueToDB", R"([{"key":"password","value":"S3CR3T-batch-2"} nonsense])", ""},
        {"setBatchValueToDB", R"({"key":"token","value":"S3CR3T-batch-3"})", ""},
        {"setBatchValueToDB", R"([[{"key":"token","value":"S3CR3T-batch-4"}]])", ""},
        {"setBatchValueToDB", R"([{"key":"token","value":{"v":"S3CR3T-batch-5"}}])", ""},
        {"setBatchValueToDB", R"([{"key":"a","value":"b","refreshToken":"S3CR3T-batch-6"}])", ""},
        {"setBatchValueToDB", R"([{"key":"apiKey","value":"S3CR3T-batch-7"},{"key":9,"secret":"S3CR3T-batch-8"}])", ""},
        {"setBatchValueToDB", R"("S3CR3T-batch-9" is no batch)", ""},
        {"setHostConfigToDB", "accessToken", "S3CR3T-host-1"},
        {"setValueToDB", "downloadKey", "S3CR3T-value-1"},
        {"launchMountCloud", R"({"action":"none","driveLetter":"M","driveName":"N","token":"S3CR3T-mount-1"})", ""},
        {"launchMountCloud", R"({"action":"open","password":"S3CR3T-mount-2)", ""},
        {"checkPatchPathRWPermission", R"([{"path":"C:\\x","token":"S3CR3T-paths-1"}])", ""},
        {"checkPatchPathRWPermission", R"([{"path":"C:\\x","secret":"S3CR3T-paths-2)", ""},
    };
    for (const Case& c : cases)
        call(c);
    // Unloading flushes the log before it is read.
    library_.unload();

    const std::vector<std::string> lines = qmtest::lumbraLogLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exportName) + " " + c.argument);
        // Any line naming the export followed by "(" counts. This keeps a case that logs nothing
        // from passing the secret check below by default.
        bool entered = false;
        for (const std::string& line : lines)
            entered = entered || line.find(std::string(c.exportName) + "(") != std::string::npos;
        EXPECT_TRUE(entered) << "the export wrote its entry line";
    }
    // The tag may appear in no line at all, including error and skip messages.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("S3CR3T"), std::string::npos) << line;
    // What may be shown still is.
    const auto has = [&lines](const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    // Masking keeps each key and replaces only its value with ***.
    EXPECT_TRUE(has(R"( | {"hostConfPath":"C:\\Data\\host.db","token":"***"})"));
    EXPECT_TRUE(has(R"(setBatchValueToDB: element skipped, [{"key":"token","value":"***"}])"));
    // Keys come out sorted: "refreshToken" is written before "value", unlike in the input.
    EXPECT_TRUE(has(R"( | [{"key":"a","refreshToken":"***","value":"b"}])"));
    // The key/value exports log the key and the masked value joined by a comma.
    EXPECT_TRUE(has(" | accessToken,***"));
    // A cut-short text logs the parser's message; the column that follows varies and is left open.
    EXPECT_TRUE(has("mainLogin() json parsing error: [json.exception.parse_error.101] parse error at line 1, column "));
}
