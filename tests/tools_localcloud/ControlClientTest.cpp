// The control client's reading of replies (what qmclient and the tests ask the local cloud).
#include <string>

#include <gtest/gtest.h>

#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/localcloud/server/RawServer.h"

namespace lc = qm::localcloud;

// A reply counts as an answer only when its body parses as JSON with "ok" true. A refusal with
// "ok" false, a body that is not JSON, or JSON nested too deep to read all yield no value.
TEST(ControlClient, RepliesAreAnswersOnlyWhenTheyReadAsOne)
{
    lc::RawServer plain(lc::RawServer::Transport::Plain, {});
    ASSERT_TRUE(plain.running());
    // 200000 opening and 200000 closing brackets make one valid array, nested 200000 levels deep.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const struct {
        const char* name;
        std::string body;
        bool answered;
    } cases[] = {
        {"an answer", R"({"ok":true,"x":[[1]]})", true},
        {"a refusal", R"({"ok":false,"error":"no"})", false},
        {"no JSON", "ok", false},
        {"nested beyond any real reply", R"({"ok":true,"x":)" + deep + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass replaces the handler for the same route, so the request that follows gets this
        // case's body.
        plain.on("GET", "/control/info", [&c](const lc::HttpRequest&) { return lc::HttpReply::text(200, c.body); });
        std::string error;
        EXPECT_EQ(lc::controlRequest(plain.url(""), "GET", "/control/info", nlohmann::json::object(), error).has_value(),
                  c.answered);
    }
}
