// A fresh emulated machine for one test: a temporary machine root, set for this process,
// removed again at the end.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace qmtest {

class TestMachine {
public:
    TestMachine();
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    const std::string& root() const { return root_; }
    // The Linux folder of drive C.
    std::string driveC() const { return root_ + "/drive_c"; }
    // Writes a file (creating its folders) at a Linux path.
    static void writeFile(const std::string& linuxPath, const std::string& content);
    static std::string readFile(const std::string& linuxPath);
    // Puts a program of build/bin into the machine's C:\Windows\System32 under a file name,
    // with the shared stand-in library beside it, as Windows keeps its system libraries there.
    void installSystemProgram(const std::string& builtPath, const std::string& fileName) const;

private:
    std::string root_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Base fixture: every test gets its own machine.
class MachineTest : public ::testing::Test {
protected:
    TestMachine machine;
};

} // namespace qmtest
