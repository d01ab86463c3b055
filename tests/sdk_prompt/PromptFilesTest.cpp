/*
 * Tests the upgrade prompt and fallback confirmation files. The prompt file is handed out by the
 * getUpgradePromptJson export and removed by clearUpgradePrompt. The confirmUpgradeFallback export
 * writes a confirmation that qm::sdk::consumeFallbackConfirm reads and deletes. File paths come
 * from qm::sdk and are mapped to Linux paths so the tests can inspect and plant files.
 */
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/paths/PathMapping.h"
#include "sdk/prompt/PromptFiles.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

namespace fs = std::filesystem;

class PromptFiles : public qmtest::MachineTest {
protected:
    // Creates the prompt file's folder before each test, since writeFile and the folder-removal
    // checks rely on it.
    void SetUp() override { fs::create_directories(fs::path(promptPath()).parent_path()); }

    static std::string promptPath() { return standin::toLinuxPath(qm::sdk::getUpgradePromptPath()); }
    static std::string confirmPath() { return standin::toLinuxPath(qm::sdk::getFallbackConfirmPath()); }

    std::string promptJson() const
    {
        // The export is declared as returning const char*, yet its text is released here with
        // free(), so the const is cast away.
        char* text = const_cast<char*>(library_.function<const char*()>("getUpgradePromptJson")());
        const std::string copy = text != nullptr ? text : "<null>";
        std::free(text);
        return copy;
    }

    qmtest::LumbraLibrary library_;
};

// Builds the exact bytes the file must hold: CRLF line ends, a two-space indent and this key
// order. For example, "\"beta\"" at 5 gives {\r\n  "channel": "beta",\r\n  "confirmed": true,\r\n
// "confirmed_at": 5\r\n}.
std::string expectedConfirmation(const std::string& quotedChannel, long long at)
{
    return "{\r\n  \"channel\": " + quotedChannel + ",\r\n  \"confirmed\": true,\r\n  \"confirmed_at\": " +
           std::to_string(at) + "\r\n}";
}

} // namespace

TEST_F(PromptFiles, ConfirmationIsWrittenInFullAndReplacedByTheNextOne)
{
    struct Case {
        const char* channel;
        const char* quoted; // as the file spells it
    };
    const Case cases[] = {
        {"beta", "\"beta\""},
        {"a \"quoted\" \\ name", "\"a \\\"quoted\\\" \\\\ name\""},
        {"\xE6\xB5\x8B\xE8\xAF\x95", "\"\xE6\xB5\x8B\xE8\xAF\x95\""}, // CJK stays UTF-8
    };
    for (const Case& c : cases) {
        // The exact second is unknown, so the stamp is bounded by the clock read before and after
        // the call.
        const long long before = std::time(nullptr);
        EXPECT_EQ(library_.call("confirmUpgradeFallback", c.channel), 0) << c.channel;
        const long long after = std::time(nullptr);
        const std::string bytes = qmtest::TestMachine::readFile(confirmPath());
        const auto value = nlohmann::json::parse(bytes);
        const long long at = value.at("confirmed_at").get<long long>();
        EXPECT_GE(at, before);
        EXPECT_LE(at, after);
        EXPECT_EQ(bytes, expectedConfirmation(c.quoted, at));
        EXPECT_EQ(value.at("channel"), c.channel);
    }
    EXPECT_EQ(fs::directory_iterator(fs::path(confirmPath()).parent_path())->path(), confirmPath()); // no temp file
    library_.unload();
    std::vector<std::string> first = qmtest::lumbraLogTexts("info");
    // Only the first call's three info lines are compared: its argument, the pending record and
    // result 0.
    first.resize(3);
    EXPECT_EQ(first, (std::vector<std::string>{"confirmUpgradeFallback: beta",
                                               "[FallbackConfirm] pending confirm channel=beta",
                                               "confirmUpgradeFallback: 0"}));
}

TEST_F(PromptFiles, ConfirmationFailsWithoutChannelOrFolder)
{
    // An empty or null channel returns 1 and writes nothing.
    EXPECT_EQ(library_.call("confirmUpgradeFallback", ""), 1);
    EXPECT_EQ(library_.call("confirmUpgradeFallback", nullptr), 1);
    EXPECT_FALSE(fs::exists(confirmPath()));
    fs::remove_all(fs::path(confirmPath()).parent_path());
    // With the folder removed, the write fails and logs the one error checked below.
    EXPECT_EQ(library_.call("confirmUpgradeFallback", "beta"), 1);
    EXPECT_FALSE(fs::exists(confirmPath()));
    library_.unload();
    // A null channel is logged as empty text. Only the call that tried to write logs a result
    // line.
    EXPECT_EQ(qmtest::lumbraLogTexts("info"),
              (std::vector<std::string>{"confirmUpgradeFallback: ", "confirmUpgradeFallback: ",
                                        "confirmUpgradeFallback: beta", "confirmUpgradeFallback: 1"}));
    EXPECT_EQ(qmtest::lumbraLogTexts("error"), std::vector<std::string>{"[FallbackConfirm] write failed"});
}

TEST_F(PromptFiles, PromptIsHandedOverByteForByte)
{
    // With no prompt file the result is empty text, not null.
    EXPECT_EQ(promptJson(), "");
    struct Case {
        std::string content;
        std::string expected;
    };
    // 10 << 20 is 10,485,760 bytes, which checks that a large prompt comes back whole.
    const std::string large(10u << 20, 'x');
    const Case cases[] = {
        {"not {json", "not {json"},
        {R"({"offer":"beta"})", R"({"offer":"beta"})"},
        {"", ""},
        {std::string("before\0after", 12), "before"}, // the copy ends at a NUL
        {large, large},
    };
    for (const Case& c : cases) {
        qmtest::TestMachine::writeFile(promptPath(), c.content);
        EXPECT_EQ(promptJson(), c.expected) << c.content.substr(0, 20);
    }
    library_.unload();
    const auto infos = qmtest::lumbraLogTexts("info");
    // Only the first two info lines are fixed; the one for the large text is not compared.
    ASSERT_GE(infos.size(), 3u);
    EXPECT_EQ(infos[0], "getUpgradePromptJson: ");
    EXPECT_EQ(infos[1], "getUpgradePromptJson: not {json");
}

TEST_F(PromptFiles, ClearRemovesThePromptOrReportsWhyNot)
{
    EXPECT_EQ(library_.call("clearUpgradePrompt"), 0); // nothing there
    qmtest::TestMachine::writeFile(promptPath(), "{}");
    EXPECT_EQ(library_.call("clearUpgradePrompt"), 0);
    EXPECT_FALSE(fs::exists(promptPath()));
    // A folder at the prompt path is not removed: the call returns 1, the folder stays, and a
    // warning with a reason is logged.
    qmtest::TestMachine::writeFile(promptPath() + "/inside.txt", "x"); // a folder in its place
    EXPECT_EQ(library_.call("clearUpgradePrompt"), 1);
    EXPECT_TRUE(fs::exists(promptPath() + "/inside.txt"));
    fs::remove_all(fs::path(promptPath()).parent_path());
    // A missing parent folder still counts as nothing to clear.
    EXPECT_EQ(library_.call("clearUpgradePrompt"), 0); // its folder gone too
    library_.unload();
    EXPECT_EQ(qmtest::lumbraLogTexts("info"),
              (std::vector<std::string>{"clearUpgradePrompt: 0", "clearUpgradePrompt: 0", "clearUpgradePrompt: 1",
                                        "clearUpgradePrompt: 0"}));
    const auto warnings = qmtest::lumbraLogTexts("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("[UpgradePrompt] clear failed: ", 0), 0u) << warnings[0];
    // The reason after the prefix must not be empty.
    EXPECT_GT(warnings[0].size(), std::string("[UpgradePrompt] clear failed: ").size());
}

TEST_F(PromptFiles, ConsumeTakesOnlyAConfirmedChannel)
{
    struct Case {
        const char* content;
        bool taken;
        const char* channel;
        bool parseError;
    };
    // A channel is taken only when it is a non-empty string and confirmed is boolean true, and
    // only then is the file deleted. A non-string channel, a cut-short text or an empty file logs
    // one parse error. A missing or false field, or an array, logs none.
    const Case cases[] = {
        {R"({"channel":"beta","confirmed":true,"confirmed_at":1})", true, "beta", false},
        {R"({"confirmed":true,"channel":"stable"})", true, "stable", false},
        {R"({"channel":"beta","confirmed":false})", false, "", false},
        {R"({"channel":"beta"})", false, "", false},
        {R"({"channel":"beta","confirmed":"true"})", false, "", false}, // only the boolean counts
        {R"({"confirmed":true})", false, "", false},
        {R"({"channel":"","confirmed":true})", false, "", false},
        {R"({"channel":7,"confirmed":true})", false, "", true},
        {R"(["channel","confirmed"])", false, "", false},
        {R"({"channel":"beta","confirmed":tr)", false, "", true}, // a writer half way through
        {"", false, "", true},
    };
    for (const Case& c : cases) {
        qmtest::TestMachine::writeFile(confirmPath(), c.content);
        qmtest::LogCapture log;
        // "stale" shows that the output is cleared whenever nothing is taken.
        std::string channel = "stale";
        EXPECT_EQ(qm::sdk::consumeFallbackConfirm(channel), c.taken) << c.content;
        EXPECT_EQ(channel, c.channel) << c.content;
        EXPECT_EQ(fs::exists(confirmPath()), !c.taken) << c.content;
        const auto errors = log.texts(spdlog::level::err);
        EXPECT_EQ(errors.size() == 1 && errors[0].rfind("[FallbackConfirm] parse failed: ", 0) == 0, c.parseError)
            << c.content;
        if (c.taken) {
            EXPECT_EQ(log.texts(spdlog::level::info),
                      std::vector<std::string>{std::string("[FallbackConfirm] consumed channel=") + c.channel});
        }
    }
    std::string channel = "stale";
    EXPECT_FALSE(qm::sdk::consumeFallbackConfirm(channel)); // no file
    EXPECT_EQ(channel, "");
    // A written confirmation is consumed back whole.
    ASSERT_TRUE(qm::sdk::writeFallbackConfirm("beta"));
    EXPECT_TRUE(qm::sdk::consumeFallbackConfirm(channel));
    EXPECT_EQ(channel, "beta");
}
