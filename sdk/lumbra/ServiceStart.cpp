/*
 * Starts services by running a launcher program from the given folder with a Base64 JSON payload,
 * then waits up to 60 s for it to end; every failure maps to 5. launchServicesAndWait then waits
 * for the maintenance pipe: up to 20 opens half a second apart, followed by one WaitNamedPipeW of
 * 5 s that decides the result.
 */
#include "sdk/lumbra/ServiceStart.h"

#include <cstdio>
#include <exception>

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "sdk/base64/Base64.h"

namespace qm::sdk {
namespace {

constexpr DWORD kFerrowWaitMs = 60000;
constexpr int kPipeAttempts = 20;
constexpr DWORD kPipeAttemptPauseMs = 500;
constexpr DWORD kPipeWaitMs = 5000;

// The outcome of a started Ferrow.exe: 0 or 5.
int awaitFerrow(HANDLE process, const std::vector<std::string>& services)
{
    const DWORD waited = WaitForSingleObject(process, kFerrowWaitMs);
    if (waited == WAIT_TIMEOUT) {
        spdlog::error("Service {} 启动超时", services);
        // After a timeout the launcher is ended with exit code 1 and the call fails.
        TerminateProcess(process, 1);
        return 5;
    }
    if (waited != WAIT_OBJECT_0) {
        spdlog::error("等待进程完成失败，LastError: {}", lastErrorText(GetLastError()));
        return 5;
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process, &exitCode)) {
        spdlog::error("获取进程退出码失败，LastError: {}", lastErrorText(GetLastError()));
        return 5;
    }
    if (exitCode != 0) {
        spdlog::error("Service {} 启动失败，退出码: {}", services, exitCode);
        return 5;
    }
    spdlog::info("Service {} 启动成功", services);
    return 0;
}

int startFerrow(const std::string& cppPath, const std::vector<std::string>& services, const std::string& argument)
{
    spdlog::info("Launch Service: {}, arg: {}", services, argument);
    // cppPath is joined without a separator, so it must end with a backslash; "C:\\App" would name
    // a file beside the folder.
    const std::wstring program = utf8ToWide(cppPath) + L"Ferrow.exe";
    spdlog::info("scPath: {}", wideToUtf8(program));
    const nlohmann::json payload = {{"args", argument}, {"serviceNameList", services}};
    // With args "-q" the payload is {"args":"-q","serviceNameList":[...]}; Base64 keeps it a
    // single command-line token with no quotes or spaces.
    std::wstring commandLine = L"Ferrow.exe start " + utf8ToWide(encodeBase64(payload.dump()));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The command line is passed as commandLine.data(), a writable buffer, since CreateProcessW
    // may modify it.
    PROCESS_INFORMATION started{};
    // No handle of the caller's goes to a program that asks for elevation.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        spdlog::error("启动Ferrow.exe 失败 cmd: {}, lasterror: {}", wideToUtf8(commandLine), GetLastError());
        return 5;
    }
    spdlog::info("启动Ferrow.exe 成功 cmd: {}", wideToUtf8(commandLine));
    const int result = awaitFerrow(started.hProcess, services);
    // Both handles returned by CreateProcessW are closed whatever the outcome.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return result;
}

} // namespace

const std::vector<std::string>& productServices()
{
    static const std::vector<std::string> services = {"OmbrixBrevan Maintenance Service", "OmbrixBrevan Upgrade Service"};
    return services;
}

int launchService(const std::string& cppPath, const std::vector<std::string>& services, const std::string& argument)
{
    try {
        // Exceptions, for example from building the JSON or converting text, are printed to
        // standard output rather than logged, and become 5.
        return startFerrow(cppPath, services, argument);
    } catch (const std::exception& error) {
        std::printf("launchService() 失败: %s\n", error.what());
        std::fflush(stdout);
        return 5;
    }
}

int launchServicesAndWait(const std::string& cppPath, const std::vector<std::string>& services,
                          const std::string& argument)
{
    // A failed launch skips the pipe wait entirely.
    if (launchService(cppPath, services, argument) != 0)
        return 5;
    const std::wstring pipeName = PipeMessenger::maintenancePipeName();
    for (int attempt = 0; attempt < kPipeAttempts; ++attempt) {
        HANDLE pipe = PipeMessenger::openPipe(pipeName);
        if (pipe != INVALID_HANDLE_VALUE) {
            spdlog::info("MaintenanceService is running...");
            PipeMessenger::closePipe(pipe);
            // The first successful open ends the polling; twenty failures cost about ten seconds
            // before the final wait.
            break;
        }
        spdlog::info("MaintenanceService is not running, retry...");
        Sleep(kPipeAttemptPauseMs);
    }
    // This wait runs after polling either way; it fails at once when no instance of the pipe
    // exists, and otherwise waits up to 5 s for a free one.
    if (WaitNamedPipeW(pipeName.c_str(), kPipeWaitMs))
        return 0;
    spdlog::error("MaintenanceService WaitNamedPipe failed, errorMsg: {}", lastErrorText(GetLastError()));
    return 5;
}

} // namespace qm::sdk
