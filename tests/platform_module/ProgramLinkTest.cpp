// Every program of the bin folder loads the one shared stand-in that lies beside it, also
// when the bin folder is copied elsewhere.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace fs = std::filesystem;

namespace {

const char* const kLibrary = "libqmstandin.so";

std::vector<fs::path> programsIn(const fs::path& folder)
{
    std::vector<fs::path> programs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        if (entry.is_regular_file() && executable && entry.path().extension() != ".so")
            programs.push_back(entry.path());
    }
    return programs;
}

// The path ldd resolves the stand-in to for the program, empty when it does not load it.
std::string standInOf(const fs::path& program)
{
    std::string output;
    if (qmtest::runCommand("ldd '" + program.string() + "'", output) != 0)
        return {};
    const std::string marker = std::string(kLibrary) + " => ";
    const size_t at = output.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    return output.substr(start, output.find(' ', start) - start);
}

} // namespace

using ProgramLinkTest = qmtest::MachineTest;

TEST_F(ProgramLinkTest, EveryProgramLoadsTheStandInBesideIt)
{
    const fs::path bin = fs::path(qmtest::toolPath(kLibrary)).parent_path();
    const std::vector<fs::path> programs = programsIn(bin);
    ASSERT_FALSE(programs.empty());
    for (const fs::path& program : programs)
        EXPECT_EQ(fs::path(standInOf(program)), bin / kLibrary) << program;

    const fs::path copy = fs::path(machine.root()) / "bin-copy";
    fs::copy(bin, copy, fs::copy_options::recursive);
    for (const fs::path& program : programsIn(copy))
        EXPECT_EQ(fs::path(standInOf(program)), copy / kLibrary) << program;
}
