/*
 * Loads the Lumbra library with dlopen and reads back the log it writes. The log is found by
 * searching the machine's drive_c tree, split into lines, and filtered by a "[SDK] [level] "
 * marker. Tests read it after unload().
 */
#include "tests/sdk_lumbra/LumbraLibrary.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace qmtest {

// RTLD_NOW resolves every symbol before dlopen returns. A failed load is reported with dlerror's
// text and leaves handle_ null.
LumbraLibrary::LumbraLibrary() : handle_(::dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL))
{
    EXPECT_NE(handle_, nullptr) << ::dlerror();
}

void LumbraLibrary::unload()
{
    // The destructor calls this again after a test's own unload, and the null check keeps dlclose
    // from running twice.
    if (handle_ != nullptr)
        ::dlclose(handle_);
    handle_ = nullptr;
}

std::string LumbraLibrary::path()
{
    return toolPath("Lumbra.dll");
}

std::string lumbraLogPath()
{
    const char* root = std::getenv("QM_MACHINE_ROOT");
    std::error_code error;
    // The error_code overload makes a missing drive_c yield no entries, so the result is empty
    // text. The first Lumbra.log met wins.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(root) + "/drive_c", error))
        if (entry.path().filename() == "Lumbra.log")
            return entry.path().string();
    return {};
}

std::vector<std::string> lumbraLogLines()
{
    std::vector<std::string> lines;
    // An empty path fails to open, so no lines are read.
    std::ifstream in(lumbraLogPath());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty()) // a system error text ends with its own line break
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> lumbraLogTexts(const std::string& level)
{
    std::vector<std::string> texts;
    // The line is searched with find rather than matched as a prefix, so text before the marker,
    // such as a timestamp, is allowed.
    const std::string marker = "[SDK] [" + level + "] ";
    for (const std::string& line : lumbraLogLines()) {
        const auto at = line.find(marker);
        if (at != std::string::npos)
            texts.push_back(line.substr(at + marker.size()));
    }
    return texts;
}

bool lumbraLogged(const std::string& level, const std::string& text)
{
    const auto texts = lumbraLogTexts(level);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace qmtest
