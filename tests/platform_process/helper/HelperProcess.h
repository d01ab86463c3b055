// Starting the process-test helper under a Windows program name, for tests of several areas.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/machine/MachineRoot.h"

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

// Starts a program (Linux path) as a plain child on the given machine root, its standard output
// into outputFile when one is named; the child's id, or -1.
inline pid_t spawnOnMachine(const std::string& linuxProgram, std::vector<std::string> arguments,
                            const std::string& machineRoot, const std::string& outputFile = "")
{
    const std::string variable = std::string(standin::kMachineRootVariable) + "=";
    const std::string setting = variable + machineRoot;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind(variable, 0) != 0)
            environment.push_back(*entry);
    environment.push_back(const_cast<char*>(setting.c_str()));
    environment.push_back(nullptr);
    arguments.insert(arguments.begin(), linuxProgram);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (::posix_spawn(&pid, linuxProgram.c_str(), &actions, nullptr, argv.data(), environment.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace qmtest
