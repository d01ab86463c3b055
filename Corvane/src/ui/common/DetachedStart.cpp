/*
 * Starts a program without waiting for it. Explorer is sent through ShellExecuteW and every other
 * program through CreateProcessW. Both paths share one argument string built by joinedArguments;
 * each failure writes one log line and returns false.
 */
#include "Corvane/src/ui/common/DetachedStart.h"

#include <spdlog/spdlog.h>

#include "Corvane/src/ui/common/QtPathPair.h"
#include "platform/process/CommandLine.h"
#include "platform/win32.h"

namespace qm {

namespace {

constexpr auto kShellSuccess = 32;

std::wstring joinedArguments(const QStringList& arguments)
{
    std::wstring line;
    for (const QString& argument : arguments) {
        if (!line.empty())
            line += L' ';
        // Each argument is quoted on its own and separated by a single space; an empty list gives
        // an empty string.
        line += standin::quoteCommandLineArgument(wideOf(argument));
    }
    return line;
}

bool isExplorer(const QString& program)
{
    // Takes the last segment after either separator, so "C:\Windows\explorer.exe" and "explorer"
    // both match, in any letter case.
    const QString name = program.section('\\', -1).section('/', -1);
    return name.compare("explorer.exe", Qt::CaseInsensitive) == 0 ||
           name.compare("explorer", Qt::CaseInsensitive) == 0;
}

} // namespace

bool startDetached(const QString& program, const QStringList& arguments)
{
    const std::wstring parameters = joinedArguments(arguments);
    if (isExplorer(program)) {
        // The shell is always given "explorer.exe", whatever path the caller named.
        const auto result = reinterpret_cast<LONG_PTR>(
            ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL));
        // ShellExecuteW reports success with a value above 32; lower values are its error codes
        // and are logged as they are.
        if (result > kShellSuccess)
            return true;
        spdlog::error("Start explorer failed. arguments={},result={}", arguments.join(' ').toStdString(), result);
        return false;
    }
    std::wstring commandLine = standin::quoteCommandLineArgument(wideOf(program));
    if (!parameters.empty())
        commandLine += L' ' + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, which is why a mutable buffer is passed.
    // DETACHED_PROCESS keeps the child off this process's console.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &started)) {
        spdlog::error("Start program failed. program={},error={}", program.toStdString(), GetLastError());
        return false;
    }
    // Nothing waits on the child, so both handles are closed at once; closing them does not end
    // the process.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

} // namespace qm
