#include "Corvane/src/main/Startup.h"

#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "platform/win32.h"

std::wstring applicationNameW;

namespace {

// Qt's application name as on Windows: the executable's name without its extension.
std::wstring windowsApplicationName()
{
    QString name = QCoreApplication::applicationName();
    if (name.endsWith(".exe", Qt::CaseInsensitive))
        name.chop(4);
    return std::wstring(name.utf16(), name.utf16() + name.size());
}

// Runs the command line and waits for it without a time-out; its exit code, or -1.
long runAndWait(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return -1;
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exitCode = 0;
    const bool read = GetExitCodeProcess(started.hProcess, &exitCode);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return read ? static_cast<long>(exitCode) : -1;
}

} // namespace

bool killOtherInstances()
{
    spdlog::info("Check other brevan instances...");
    applicationNameW = windowsApplicationName();
    const qint64 pid = QCoreApplication::applicationPid();
    // The system's own taskkill, by full path, so that no other program of that name is run.
    const std::wstring program = getFolderPath(CSIDL_SYSTEM) + L"\\taskkill.exe";
    const std::wstring commandLine = L"\"" + program + L"\" /F /IM \"" + applicationNameW + L".exe\" /FI \"PID ne "
        + std::to_wstring(pid) + L"\"";
    return runAndWait(commandLine) == 0;
}
