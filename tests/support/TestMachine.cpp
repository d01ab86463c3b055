#include "tests/support/TestMachine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine/MachineRoot.h"

namespace qmtest {

TestMachine::TestMachine()
{
    if (const char* current = std::getenv(standin::kMachineRootVariable)) {
        previous_ = current;
        hadPrevious_ = true;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-machine-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary machine root");
    root_ = pattern;
    setenv(standin::kMachineRootVariable, root_.c_str(), 1);
}

TestMachine::~TestMachine()
{
    if (hadPrevious_)
        setenv(standin::kMachineRootVariable, previous_.c_str(), 1);
    else
        unsetenv(standin::kMachineRootVariable);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TestMachine::writeFile(const std::string& linuxPath, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(linuxPath).parent_path());
    std::ofstream out(linuxPath, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TestMachine::readFile(const std::string& linuxPath)
{
    std::ifstream in(linuxPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace qmtest
