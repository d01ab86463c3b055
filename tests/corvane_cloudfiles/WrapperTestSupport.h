// A machine whose sync root is registered through the wrapper, with the small provider of the
// stand-in's own tests for hydration.
#pragma once

#include <string>

#include "Corvane/src/model/FileInfo.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"

namespace wraptest {

class WrapperTest : public cftest::CloudTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string& root();
};

fileInfo_t record(const std::string& name, std::int64_t id, int type = 0, std::int64_t size = 0);

} // namespace wraptest
