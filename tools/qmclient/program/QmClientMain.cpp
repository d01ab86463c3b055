// qmclient: the outer client's side of the system, for the demo run and the tests.
//
//   qmclient seed [--data DIR] [--platform TEXT] [--version TEXT] [--cache-path WINDOWS_PATH]
//                 [--app-path WINDOWS_PATH] [--host-config-db WINDOWS_PATH]
//       asks the local cloud serving from DIR (default: "localcloud" in the machine root) for
//       its addresses and account, then writes the login values into brevanConfig and the
//       host configuration into its database, as the outer client does after a login.
//   qmclient show-window | start-compare | stop-compare | is-synchronising | quit | logout
//   qmclient changed ACTION FILE_ID ATTRIBUTES PATH | menu-command ID PATH... | get-string KEY
//   qmclient get-menu-items PATH... | send-line TEXT
//       send one line to the sync program's application pipe and print its replies, one a line.
//
// Exit code 0 on success, 1 when the local cloud cannot be reached or a write failed, 2 for a
// wrong command line.
#include <iostream>

#include "platform/machine/MachineRoot.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/qmclient/program/AppPipeCommands.h"
#include "tools/qmclient/seed/LoginSeed.h"
#include "tools/toolsupport/CommandLine.h"
#include "tools/toolsupport/ToolMessages.h"

namespace {

int usage(const std::string& message)
{
    return qm::tools::usageError("qmclient", message,
                                 "qmclient seed [--data DIR] [--platform TEXT] [--version TEXT] [--cache-path PATH]"
                                 " [--app-path PATH] [--host-config-db PATH]\n"
                                 "qmclient PIPE-COMMAND ... (see the program's header)");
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
    if (!line.valid() || !line.words().empty()
        || !line.onlyOptions({"data", "platform", "version", "cache-path", "app-path", "host-config-db"}))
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
    if (!qm::client::writeLoginSeed(*values))
        return failure("the login values could not be written");
    std::cout << "seeded user " << values->userId << " for " << values->host << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage("no sub-command");
    const std::string command = argv[1];
    qm::tools::CommandLine line(argc - 2, argv + 2, {});
    if (command == "seed")
        return seed(line);
    if (qm::client::isPipeCommand(command))
        return qm::client::runPipeCommand(command, line);
    return usage("unknown sub-command " + command);
}
