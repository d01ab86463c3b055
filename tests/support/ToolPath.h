// Where the test run finds a program built with the tests (the stand-in's tools).
#pragma once

#include <string>

namespace qmtest {

// QM_TEST_BIN_DIR/NAME under CTest, else NAME in the bin folder beside this test program's folder.
std::string toolPath(const std::string& name);

} // namespace qmtest
