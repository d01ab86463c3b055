/*
 * Implements the maintenance and upgrade service doubles on top of ServicePipe. Each constructor
 * opens its pipes. The request pipe's handler strips one trailing line feed and sends the message
 * on to login writing, program start or forwarding of a quit. Static readers list or count what
 * the pipes recorded in the machine root. ServicePipe records a message before it calls the
 * handler, so a message ignored here is still listed by messages().
 */
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "sdk/base64/Base64.h"
#include "tools/qmclient/login/LoginValues.h"
#include "tests/doubles/MaintenanceService/ServicePipe.h"

namespace qmtest {
namespace {

constexpr const char* kRequests = "maintenance-requests.jsonl";
constexpr const char* kLiveness = "maintenance-liveness.jsonl";
constexpr const char* kUpgrade = "upgrade-requests.jsonl";

// Only one trailing '\n' is removed: "quitBrevan\n\n" becomes "quitBrevan\n" and then matches none
// of the handled messages.
std::string withoutLineFeed(std::string message)
{
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

void takeLogin(const std::string& message)
{
    const std::string prefix = "Service_LoginCloud:";
    // At least the closing ':' must follow the prefix; the encoded part is whatever lies between
    // the prefix and that last ':'.
    if (message.size() < prefix.size() + 1 || message.back() != ':')
        return;
    try {
        const std::string encoded = message.substr(prefix.size(), message.size() - prefix.size() - 1);
        // A failing parse throws and is caught below, so an unreadable login leaves the stored
        // login values untouched.
        qm::client::writeLoginValues(nlohmann::json::parse(qm::decodeBase64(encoded)));
    } catch (const std::exception&) {
        // a login the real service could not read either: recorded only
    }
}

void startProgram(const std::wstring& path, bool showWindow)
{
    if (path.empty())
        return;
    // The first token stands as argv[0], so "showWindow" reaches the started program as its first
    // argument.
    std::wstring commandLine = L"Corvane.exe";
    if (showWindow)
        commandLine += L" showWindow";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
        // The child is not waited for: both handles are closed at once, so the double neither
        // tracks nor ends the program it started.
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

} // namespace

MaintenanceDouble::MaintenanceDouble(std::wstring corvanePath)
    : corvanePath_(std::move(corvanePath)),
      liveness_(std::make_unique<ServicePipe>(PipeMessenger::maintenanceLivePipeName(), kLiveness, nullptr)),
      requests_(std::make_unique<ServicePipe>(PipeMessenger::maintenancePipeName(), kRequests,
                                              [this](const std::string& message) { handle(message); }))
{
}

MaintenanceDouble::~MaintenanceDouble() = default;

bool MaintenanceDouble::serving() const
{
    return requests_->serving() && liveness_->serving();
}

void MaintenanceDouble::handle(const std::string& bytes)
{
    const std::string message = withoutLineFeed(bytes);
    // rfind at position 0 tests for a prefix.
    if (message.rfind("Service_LoginCloud:", 0) == 0)
        takeLogin(message);
    else if (message == "StartBrevan:" || message == "StartBrevan:showWindow:")
        startProgram(corvanePath_, message != "StartBrevan:");
    else if (message == "quitBrevan")
        PipeMessenger::sendSyncClient(L"quitBrevan");
}

std::vector<std::string> MaintenanceDouble::messages()
{
    std::vector<std::string> messages;
    // Connections that sent nothing are recorded as empty messages and are dropped here.
    for (std::string& message : recordedMessages(kRequests))
        if (!message.empty())
            messages.push_back(std::move(message));
    return messages;
}

bool MaintenanceDouble::waitUntilFree()
{
    // Real time: tests may run the machine's clock faster.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The liveness pipe is checked first, in the order the constructor opens them. Each
    // WaitNamedPipeW waits 10 ms; ERROR_SEM_TIMEOUT means every instance is busy, so it retries
    // until the shared deadline. Any other error, such as no pipe of that name, fails at once.
    for (const std::wstring& name : {PipeMessenger::maintenanceLivePipeName(), PipeMessenger::maintenancePipeName()}) {
        while (!WaitNamedPipeW(name.c_str(), 10)) {
            if (GetLastError() != ERROR_SEM_TIMEOUT || std::chrono::steady_clock::now() > deadline)
                return false;
        }
    }
    return true;
}

std::size_t MaintenanceDouble::livenessChecks()
{
    return recordedMessages(kLiveness).size();
}

void waitForMachineEnd()
{
    const char* root = std::getenv(standin::kMachineRootVariable);
    // Without a machine root there is nothing to watch, so the process blocks until it is ended
    // from outside.
    if (root == nullptr || *root == '\0')
        Sleep(INFINITE);
    struct stat st {};
    // Polls every 250 ms until stat fails, i.e. the root directory is gone.
    while (::stat(root, &st) == 0)
        Sleep(250);
}

UpgradeDouble::UpgradeDouble()
    : pipe_(std::make_unique<ServicePipe>(PipeMessenger::upgradePipeName(), kUpgrade, nullptr))
{
}

UpgradeDouble::~UpgradeDouble() = default;

bool UpgradeDouble::serving() const
{
    return pipe_->serving();
}

} // namespace qmtest
