// Starting the process-test helper under a Windows program name, for tests of several areas.
#pragma once

#include <filesystem>
#include <string>

#include "platform/paths/PathMapping.h"
#include "platform/process/CommandLine.h"
#include "platform/win32.h"

namespace qmtest {

// Copies the helper program into a Linux folder under the given file name; returns its path.
inline std::string installHelper(const std::string& helperPath, const std::string& folder, const std::string& name)
{
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/" + name;
    std::filesystem::copy_file(helperPath, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

// Starts a program (Linux path) with a command-line tail; the caller closes both handles.
inline PROCESS_INFORMATION startHelper(const std::string& linuxProgram, const std::wstring& arguments)
{
    std::wstring commandLine = standin::quoteCommandLineArgument(standin::toWindowsPath(linuxProgram)) + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return PROCESS_INFORMATION{};
    return started;
}

} // namespace qmtest
