// Control of the sync program: starting and quitting go through the maintenance service,
// showing the window, logging out and the busy question go to the program's own pipe.
#include <atomic>
#include <exception>
#include <iostream>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/shellreg/ShellExtensionInstaller.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "sdk/control/BusyQuestion.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/lumbra/SdkLog.h"

namespace {

// A pause taken only when the program is already running, before the show request goes to its
// pipe.
constexpr DWORD kShowWindowDelayMs = 2000;
// The first build of version 10.0 that counts as supported; earlier 10.0 builds are refused.
constexpr DWORD kFirstSupportedBuild = 16299;

// Guards showSyncWindow so that only one call at a time runs the delay and the send.
std::atomic<bool> showingWindow{false};

int showWindow()
{
    // When the program's process is not found, the maintenance service is asked to start it with
    // its window shown, in place of a message to its pipe.
    if (ShellExtensionInstaller().findProcessIdByName(L"Corvane.exe") == 0) {
        spdlog::info("Brevan client process doesn't exists.");
        if (!PipeMessenger::sendMaintenanceService(L"StartBrevan:showWindow:")) {
            spdlog::error("Send MaintenanceService message failed.");
            return -1;
        }
        return 0;
    }
    Sleep(kShowWindowDelayMs);
    if (!PipeMessenger::sendSyncClient(L"showWindow")) {
        spdlog::error("Send brevanClient message failed.");
        return -1;
    }
    return 0;
}

} // namespace

int launchBrevanProcess()
{
    // A standard exception from logging or the send is reported on standard output and turns into
    // -1.
    try {
        qm::sdk::logEntry("launchBrevanProcess");
        if (PipeMessenger::sendMaintenanceService(L"StartBrevan:"))
            return 0;
        spdlog::error("Send service message failed.");
    } catch (const std::exception& error) {
        std::cout << "launchBrevanProcess() 失败: " << error.what() << std::endl;
    }
    return -1;
}

int logout()
{
    qm::sdk::logEntry("logout");
    // 0 when the message is sent, 1 when it is not.
    return PipeMessenger::sendSyncClient(L"logoutBrevan") ? 0 : 1;
}

int showSyncWindow()
{
    qm::sdk::logEntry("showSyncWindow");
    bool idle = false;
    // compare_exchange_strong sets the flag only if it was false, so a call that finds another one
    // running returns 0 at once without showing anything.
    if (!showingWindow.compare_exchange_strong(idle, true)) {
        spdlog::info("In execution,return.");
        return 0;
    }
    const int result = showWindow();
    showingWindow = false;
    return result;
}

bool isSynchronising()
{
    qm::sdk::logEntry("isSynchronising");
    return qm::sdk::askIsSynchronising();
}

bool isSystemSupportBrevan()
{
    qm::sdk::logEntry("isSystemSupportBrevan");
    VS_FIXEDFILEINFO info{};
    getSystemFileVersion(info);
    // The system file's version holds major and minor in the high dword and the build in the high
    // word of the low dword: 10.0.19041 passes, 10.0.15063 and any major below 10 fail.
    const DWORD major = HIWORD(info.dwFileVersionMS);
    const DWORD minor = LOWORD(info.dwFileVersionMS);
    const DWORD build = HIWORD(info.dwFileVersionLS);
    spdlog::info("Current system version: {}.{}.{}", major, minor, build);
    const bool supported = major > 9 && !(major == 10 && minor == 0 && build < kFirstSupportedBuild);
    if (!supported)
        spdlog::error("The current system version does not supported ");
    return supported;
}

int quit()
{
    qm::sdk::logEntry("quit");
    const bool sent = PipeMessenger::sendMaintenanceService(L"quitBrevan");
    // The SDK log is closed whether or not the message was sent.
    qm::sdk::closeSdkLog();
    return sent ? 0 : 1;
}

bool isBrevanEnabled()
{
    qm::sdk::logEntry("isBrevanEnabled");
    // Enabled means the current user has a registered sync root; an empty result means none.
    return !WindowsShellExtensions().getCurrentUidSyncRoot().empty();
}
