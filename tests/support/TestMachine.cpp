#include "tests/support/TestMachine.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/machine/MachineRoot.h"

namespace qmtest {

namespace {
constexpr const char* kStandInLibrary = "libqmstandin.so";
} // namespace

TestMachine::TestMachine()
{
    // Records whether the variable was set at all, so the destructor can unset it rather than
    // leave it empty.
    if (const char* current = std::getenv(standin::kMachineRootVariable)) {
        previous_ = current;
        hadPrevious_ = true;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-machine-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern string itself becomes the new folder's
    // path.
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
    // The machine's filter process and its journal recorder may still be writing into the root
    // (they end once it is gone), so a removal that raced with them is tried again, boundedly.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Errors are ignored; success is judged only by whether the folder still exists. After 100
        // tries 20 ms apart, about two seconds, the folder is left behind.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        if (!std::filesystem::exists(root_, ignored))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TestMachine::writeFile(const std::string& linuxPath, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(linuxPath).parent_path());
    // trunc drops earlier content; binary keeps the bytes unchanged.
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

void TestMachine::installSystemProgram(const std::string& builtPath, const std::string& fileName) const
{
    namespace fs = std::filesystem;
    const fs::path system32 = fs::path(driveC()) / "Windows" / "System32";
    fs::create_directories(system32);
    fs::copy_file(builtPath, system32 / fileName, fs::copy_options::overwrite_existing);
    // The library is taken from beside the built program. An existing entry is removed first,
    // since create_symlink fails when the name already exists.
    const fs::path library = fs::path(builtPath).parent_path() / kStandInLibrary;
    std::error_code ignored;
    fs::remove(system32 / kStandInLibrary, ignored);
    fs::create_symlink(library, system32 / kStandInLibrary);
}

} // namespace qmtest
