// qmclient: the outer client's side of the system, for the demo run and the tests.
//
//   qmclient seed [--data DIR] [--platform TEXT] [--version TEXT] [--cache-path WINDOWS_PATH]
//                 [--app-path WINDOWS_PATH] [--host-config-db WINDOWS_PATH] [--corvane WINDOWS_PATH]
//                 [--first-use]
//       asks the local cloud serving from DIR (default: "localcloud" in the machine root) for
//       its addresses and account, then does what the outer client does after a login: loads
//       Lumbra.dll, which makes sure the product's services run (starting them through
//       Ferrow.exe) and hands the login to the maintenance service, which keeps the values in
//       brevanConfig; the client writes the host configuration into its database. Missing
//       service records are added first, run by the service doubles beside this program (the
//       maintenance double starts the sync program at --corvane, default Corvane.exe beside
//       this program). With --first-use it then does what the first-use window does: the
//       cache path becomes the registered main sync root and the first-use time stamp is written.
//
//   qmclient call EXPORT [ARGUMENTS...]
//       loads Lumbra.dll, calls the export with the text arguments and prints its result.
//
//   qmclient show-window | start-compare | stop-compare | is-synchronising | quit | logout
//   qmclient changed ACTION FILE_ID ATTRIBUTES PATH | menu-command ID PATH... | get-string KEY
//   qmclient get-menu-items PATH... | send-line TEXT
//       send one line to the sync program's application pipe and print its replies, one a line.
//
// Exit code 0 on success, 1 when the local cloud cannot be reached or a write failed, 2 for a
// wrong command line.
#include <iostream>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/text/TextConversion.h"

#include "platform/machine/MachineRoot.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/qmclient/program/AppPipeCommands.h"
#include "tools/qmclient/program/SdkClient.h"
#include "tools/qmclient/program/ServiceSetup.h"
#include "tools/qmclient/seed/FirstUse.h"
#include "tools/qmclient/seed/LoginSeed.h"
#include "tools/toolsupport/CommandLine.h"
#include "tools/toolsupport/ToolMessages.h"

namespace {

constexpr int kLoginWaitMs = 10000;
constexpr int kLoginPollMs = 50;

int failure(const std::string& message);
std::string logIn(const qm::client::LoginSeed& values);

int usage(const std::string& message)
{
    return qm::tools::usageError("qmclient", message,
                                 "qmclient seed [--data DIR] [--platform TEXT] [--version TEXT] [--cache-path PATH]"
                                 " [--app-path PATH] [--host-config-db PATH] [--corvane PATH] [--first-use]\n"
                                 "       qmclient call EXPORT [ARGUMENTS...]\n"
                                 "       qmclient PIPE-COMMAND ... (see the program's header)");
}

int failure(const std::string& message)
{
    return qm::tools::failure("qmclient", message);
}

std::optional<nlohmann::json> serviceInfo(const std::string& dataFolder, std::string& error)
{
    const std::string url = qm::localcloud::controlUrlOf(dataFolder, error);
    if (url.empty())
        return std::nullopt;
    return qm::localcloud::controlRequest(url, "GET", "/control/info", nlohmann::json::object(), error);
}

int seed(qm::tools::CommandLine& line)
{
    if (!line.onlyOptions({"data", "platform", "version", "cache-path", "app-path", "host-config-db", "corvane"})
        || !line.valid() || !line.words().empty())
        return usage(line.valid() ? "seed takes options only" : line.error());
    std::string error;
    std::optional<nlohmann::json> info = serviceInfo(line.text("data", standin::machineFile("localcloud")), error);
    if (!info)
        return failure(error);
    std::optional<qm::client::LoginSeed> values = qm::client::seedFromServiceInfo(*info);
    if (!values)
        return failure("the local cloud's description is incomplete");
    values->platform = line.text("platform", values->platform);
    values->version = line.text("version", values->version);
    values->cachePath = line.text("cache-path", values->cachePath);
    values->appPath = line.text("app-path", values->appPath);
    values->hostConfigDbPath = line.text("host-config-db", values->hostConfigDbPath);
    const std::wstring corvane = utf8ToWide(line.text("corvane", wideToUtf8(qm::client::programFolder()) + "\\Corvane.exe"));
    if (!qm::client::prepareServices(corvane))
        return failure("the service records could not be written");
    if (const std::string problem = logIn(*values); !problem.empty())
        return failure(problem);
    if (line.flag("first-use") && !qm::client::registerFirstUse(values->cachePath))
        return failure("the sync folder could not be registered");
    std::cout << "seeded user " << values->userId << " for " << values->host << "\n";
    return 0;
}

// Whether brevanConfig holds every value of the login (the service writes them one by one).
bool loginKept(const nlohmann::json& login)
{
    for (auto it = login.begin(); it != login.end(); ++it)
        if (getConfigValue(it.key().c_str()) != it->get<std::string>())
            return false;
    return true;
}

// The login through the library; the problem, or empty text once the maintenance service has
// kept the values.
std::string logIn(const qm::client::LoginSeed& values)
{
    qm::client::SdkClient sdk;
    if (!sdk.loaded())
        return "Lumbra.dll could not be loaded";
    std::string failed;
    if (const int result = sdk.initialiseAndLogin(values.hostConfigDbPath, qm::client::loginObject(values), failed);
        result != 0)
        return failed + " returned " + std::to_string(result);
    if (sdk.setHostConfig(kAllHostConfigKey, values.hostConfig.dump()) != 0)
        return "the host configuration could not be written";
    nlohmann::json login = qm::client::loginObject(values);
    login[kHostConfigDbPathKey] = values.hostConfigDbPath; // added by the library
    for (int waited = 0; waited < kLoginWaitMs; waited += kLoginPollMs) {
        if (loginKept(login))
            return {};
        Sleep(kLoginPollMs);
    }
    return "the maintenance service did not keep the login";
}

int call(qm::tools::CommandLine& line)
{
    if (!line.onlyOptions({}) || !line.valid() || line.words().empty())
        return usage(line.valid() ? "call needs an export" : line.error());
    const std::vector<std::string> arguments(line.words().begin() + 1, line.words().end());
    qm::client::SdkClient sdk;
    if (!sdk.loaded())
        return failure("Lumbra.dll could not be loaded");
    std::string result;
    if (!sdk.call(line.words()[0], arguments, result))
        return usage("unknown export or wrong number of arguments: " + line.words()[0]);
    std::cout << result << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage("no sub-command");
    const std::string command = argv[1];
    qm::tools::CommandLine line(argc - 2, argv + 2, {"first-use"});
    if (command == "seed")
        return seed(line);
    if (command == "call")
        return call(line);
    if (qm::client::isPipeCommand(command))
        return qm::client::runPipeCommand(command, line);
    return usage("unknown sub-command " + command);
}
