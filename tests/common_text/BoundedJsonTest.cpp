// The nesting bound of JSON read from outside.
#include <string>

#include <gtest/gtest.h>

#include "CommonPart/text/BoundedJson.h"

namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']')
{
    return std::string(depth, open) + std::string(depth, close);
}

} // namespace

TEST(BoundedJson, NestingBeyondTheBoundIsASyntaxErrorBracketsInStringsDoNotCount)
{
    std::string objects;
    for (int i = 0; i < 513; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(513, '}');
    const struct {
        const char* name;
        std::string text;
        std::size_t exceededAt; // npos: within the bound
    } cases[] = {
        {"512 arrays", nested(512), std::string::npos},
        {"513 arrays", nested(513), 512},
        {"513 objects", objects, 5 * 512},
        {"mixed", "[{\"a\":" + nested(510) + "}]", std::string::npos},
        {"mixed, one deeper", "[{\"a\":" + nested(511) + "}]", 6 + 510},
        {"brackets in a string", "[\"" + std::string(600, '[') + "\"]", std::string::npos},
        {"escaped quote in a string", "[\"\\\"" + std::string(600, '{') + "\"]", std::string::npos},
        {"escaped backslash ends the string", "[\"\\\\\"," + nested(512) + "]", 512 + 5},
        {"200000 arrays", nested(200000), 512},
        {"closers alone", std::string(600, ']'), std::string::npos},
        {"not json", "a[b", std::string::npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::jsonDepthExceededAt(c.text), c.exceededAt);
        const bool within = c.exceededAt == std::string::npos;
        const bool valid = nlohmann::json::accept(c.text);
        EXPECT_EQ(qm::parseJsonOrDiscarded(c.text).is_discarded(), !(within && valid));
        if (within && valid) {
            EXPECT_EQ(qm::parseJson(c.text), nlohmann::json::parse(c.text));
        } else {
            try {
                qm::parseJson(c.text);
                ADD_FAILURE() << "no parse error";
            } catch (const nlohmann::json::parse_error& error) {
                if (!within) {
                    EXPECT_NE(std::string(error.what()).find("nesting deeper than 512 levels"), std::string::npos);
                }
            }
        }
    }
}
