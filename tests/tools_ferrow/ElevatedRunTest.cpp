#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/services/ServiceRecords.h"
#include "platform/win32.h"
#include "sdk/base64/Base64.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"
#include "tools/Ferrow/FerrowRun.h"

using ElevatedRun = qmtest::MachineTest;

// Blank structure that only the raw text given to the program shows (a process's argument
// list on Linux has lost it).
TEST_F(ElevatedRun, TwoBlanksGiveAnEmptyPayload)
{
    qmtest::LogCapture log;
    const std::string good = qm::encodeBase64(R"({"args":"1","serviceNameList":[]})");
    EXPECT_EQ(qm::runElevated(L"start  " + std::wstring(good.begin(), good.end())), 0);
    const auto errors = log.texts(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("json error: ", 0), 0u);
    EXPECT_EQ(errors[0].substr(errors[0].size() - 11), ", command: ");
    EXPECT_EQ(log.texts(spdlog::level::info),
              (std::vector<std::string>{"参数: start", "参数: ", "参数: " + good}));
}
