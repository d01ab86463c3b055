/*
 * Test helpers that reach the synced files the way an ordinary program would. Reads and appends go
 * through a `sh -c` child, placeholder state comes from the platform's item dump, and download
 * faults are set through the `localcloud` tool. Every path is a server path that is mapped to a
 * local or Windows path first.
 */
#include "tests/e2e_hydration/ReadThroughFilter.h"

#include <gtest/gtest.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace e2e {

int ReadThroughFilter::shell(const std::string& script, const std::vector<std::string>& arguments,
                             std::string& output) const
{
    // The trailing `sh` fills $0, so the arguments become $1, $2 and so on; the KILL after 120 s
    // ends a read that the filter holds forever.
    std::string command = "timeout -s KILL 120 sh -c " + qmtest::shellQuoted(script) + " sh";
    for (const std::string& argument : arguments)
        command += " " + qmtest::shellQuoted(argument);
    // Stderr is merged, so on failure the output holds the shell's message instead of the file's
    // bytes.
    return qmtest::runCommand(command + " 2>&1", output);
}

bool ReadThroughFilter::readLocal(const std::string& serverPath, std::string& bytes) const
{
    return shell("cat \"$1\"", {localPath(serverPath)}, bytes) == 0;
}

bool ReadThroughFilter::appendLocal(const std::string& serverPath, const std::string& text) const
{
    std::string output;
    const bool appended = shell("printf '%s' \"$2\" >> \"$1\"", {localPath(serverPath), text}, output) == 0;
    EXPECT_TRUE(appended) << "the append to " << serverPath << ": " << output;
    return appended;
}

bool ReadThroughFilter::isDehydrated(const std::string& serverPath) const
{
    // A dump without the key reads as hydrated; localSize below reports -1 in the same case.
    return standin::dumpItem(standin::utf8ToUtf16(windowsPath(serverPath))).value("dehydrated", false);
}

std::int64_t ReadThroughFilter::localSize(const std::string& serverPath) const
{
    return standin::dumpItem(standin::utf8ToUtf16(windowsPath(serverPath))).value("size", std::int64_t{-1});
}

bool ReadThroughFilter::faultDownloads(const std::vector<std::string>& kindAndArguments) const
{
    std::vector<std::string> words{"fault", "GET", qm::localcloud::kDownloadLocationPath};
    words.insert(words.end(), kindAndArguments.begin(), kindAndArguments.end());
    std::string output;
    const int code = tool("localcloud", words, &output);
    EXPECT_EQ(code, 0) << output;
    return code == 0;
}

std::string textOfSize(size_t size, char seed)
{
    std::string text;
    for (size_t line = 0; text.size() < size; ++line)
        text += std::string(1, seed) + " line " + std::to_string(line) + " of a file the service holds\n";
    // Cuts the last line so the length is exact; a size of 0 gives an empty string.
    text.resize(size);
    return text;
}

} // namespace e2e
