// A machine whose sync root is registered through the wrapper, with the small provider of the
// stand-in's own tests for hydration, and readers of an item's platform state.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/src/model/FileInfo.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"

namespace wraptest {

class WrapperTest : public cftest::CloudTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string& root();
    // A Linux path of drive C for a Windows path under it.
    std::string linuxOf(const std::string& windowsPath) const;
    void writePlain(const std::string& windowsPath, const std::string& content = "plain");
    void makeFolder(const std::string& windowsPath);
    // The item's state as the platform keeps it.
    static nlohmann::json state(const std::string& windowsPath);
};

fileInfo_t record(const std::string& name, std::int64_t id, int type = 0, std::int64_t size = 0);

} // namespace wraptest
