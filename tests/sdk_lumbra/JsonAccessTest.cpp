// The accessor of string members in the outer client's JSON texts.
#include <gtest/gtest.h>

#include "sdk/lumbra/JsonAccess.h"
#include "tests/support/LogCapture.h"

// getJsonStringOrEmpty returns the member's string, or an empty string with one error line when
// the member is missing or not a string. A value that is not an object reads as missing.
TEST(JsonAccess, StringMembersOrEmptyWithOneLine)
{
    const nlohmann::json object = {{"name", "值 a"}, {"empty", ""}, {"number", 7}, {"none", nullptr}};
    const struct {
        nlohmann::json from;
        const char* key;
        const char* result;
        const char* line; // error level; empty when none
    } cases[] = {
        {object, "name", "值 a", ""},
        {object, "empty", "", ""},
        {object, "missing", "", "Json value missing is not exist"},
        {object, "number", "", "Json value number is not a string"},
        {object, "none", "", "Json value none is not a string"},
        {nlohmann::json::array({"name"}), "name", "", "Json value name is not exist"},
        {nlohmann::json(), "name", "", "Json value name is not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh capture in each case means each case sees only its own lines.
        qmtest::LogCapture log;
        EXPECT_EQ(qm::sdk::getJsonStringOrEmpty(c.from, c.key), c.result);
        const auto lines = log.texts(spdlog::level::err);
        // An empty line field means no error line is expected.
        EXPECT_EQ(lines, *c.line == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
}
