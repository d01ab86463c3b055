// The JSON documents of the machine root as every process reads them.
#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

using MachineFiles = qmtest::MachineTest;

// A file that does not parse reads as empty, and one error line names it and the place of the
// error (or the number that does not fit); a missing file or one that parses logs nothing.
TEST_F(MachineFiles, AFileThatDoesNotParseIsNamedWithThePlaceOfTheError)
{
    const struct {
        const char* name;
        const char* content; // null: no file
        nlohmann::json read;
        const char* place; // in the error line and the parse error; null: neither
    } cases[] = {
        {"a trailing comma", "{\n  \"signatureSalt\": \"x\",\n}\n", nlohmann::json::object(), "line 3, column 1"},
        {"a cut file", "{\"a\": [1, 2", nlohmann::json::object(), "line 1, column 12"},
        {"an empty file", "", nlohmann::json::object(), "line 1, column 1"},
        {"a number out of range", "{\"a\": 1e500}", nlohmann::json::object(), "number overflow parsing '1e500'"},
        {"a sound file", "{\"a\": 1}", {{"a", 1}}, nullptr},
        {"no file", nullptr, nlohmann::json::object(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = machine.root() + "/settings.json";
        std::remove(path.c_str());
        if (c.content != nullptr)
            qmtest::TestMachine::writeFile(path, c.content);
        qmtest::LogCapture log;
        std::string parseError = "left from before";
        EXPECT_EQ(standin::readMachineJson("settings.json", &parseError), c.read);
        const std::vector<std::string> errors = log.texts(spdlog::level::err);
        if (c.place == nullptr) {
            EXPECT_TRUE(parseError.empty()) << parseError;
            EXPECT_TRUE(errors.empty());
            continue;
        }
        EXPECT_NE(parseError.find(c.place), std::string::npos) << parseError;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(path + " does not parse", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.place), std::string::npos) << errors[0];
    }
}
