// localcloud: the local cloud service and its control sub-commands. Every sub-command takes
// --data DIR (default: "localcloud" in the machine root, $QM_MACHINE_ROOT).
//
//   localcloud serve [--port N] [--control-port N] [--cpp-path WINDOWS_FOLDER]
//       serve until SIGINT or SIGTERM; prints the service's addresses as one JSON line first
//   localcloud info
//   localcloud connections
//       {"accepted":N}: the HTTPS connections the service accepted since it started
//   localcloud add PATH [--folder] [--content TEXT] [--sync-folder] [--lock]
//   localcloud change PATH --content TEXT
//   localcloud rename PATH NEW_NAME
//   localcloud move PATH FOLDER_PATH
//   localcloud delete PATH
//   localcloud traffic TOTAL USED
//   localcloud space TOTAL USED
//   localcloud fault METHOD|* PATH status|json|body|hang|truncate|slow|drop|hold|stall
//                    [--status N] [--code N] [--message TEXT] [--body TEXT] [--keep BYTES] [--rate BYTES_PER_S]
//   localcloud sync-disk [--short-page N] [--zero-ids N] [--sync-folder-limit N] [BACKUP_FOLDER ...]
//       switches of the sync-disk endpoints; every switch not given goes back to its default
//   localcloud bad-certificate on|off
//   localcloud clear-faults
//   localcloud generate [--root /Sync] [--files N] [--depth N] [--width N] [--min-size BYTES]
//                       [--max-size BYTES] [--cjk SHARE] [--blank SHARE] [--seed N]
//
// Exit code 0 on success, 1 when the service or the store refused or could not be reached,
// 2 for a wrong command line.
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/machine/MachineRoot.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/localcloud/cloud/TreeGenerator.h"
#include "tools/toolsupport/CommandLine.h"
#include "tools/toolsupport/ToolMessages.h"

namespace {

using qm::tools::CommandLine;
using Json = nlohmann::json;

int usage(const std::string& message)
{
    return qm::tools::usageError("localcloud", message,
                                 "localcloud serve|info|connections|add|change|rename|move|delete|traffic|space|fault|"
                                 "sync-disk|bad-certificate|clear-faults|generate [arguments] [--data DIR]");
}

int failure(const std::string& message)
{
    return qm::tools::failure("localcloud", message);
}

std::string dataFolder(const CommandLine& line)
{
    return line.text("data", standin::machineFile("localcloud"));
}

int serve(CommandLine& line)
{
    auto port = line.number("port", 0);
    auto controlPort = line.number("control-port", 0);
    if (!line.onlyOptions({"data", "port", "control-port", "cpp-path"}) || !port || !controlPort || !line.words().empty()
        || *port < 0 || *port > 65535 || *controlPort < 0 || *controlPort > 65535)
        return usage(line.valid() ? "serve takes --port, --control-port, --cpp-path and --data" : line.error());
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before the server threads start
    qm::localcloud::LocalCloudOptions options;
    options.dataFolder = dataFolder(line);
    options.port = static_cast<unsigned short>(*port);
    options.controlPort = static_cast<unsigned short>(*controlPort);
    options.cppPath = line.text("cpp-path", options.cppPath);
    qm::localcloud::LocalCloud cloud(options);
    if (!cloud.running())
        return failure("the service could not start (see the log above)");
    Json info = cloud.info();
    info.erase("token");
    std::cout << info.dump() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}

int control(CommandLine& line, const std::string& method, const std::string& path, const Json& body)
{
    std::string error;
    const std::string url = qm::localcloud::controlUrlOf(dataFolder(line), error);
    std::optional<Json> reply = url.empty() ? std::nullopt : qm::localcloud::controlRequest(url, method, path, body, error);
    if (!reply)
        return failure(error);
    reply->erase("token");
    std::cout << reply->dump() << "\n";
    return 0;
}

// The words a sub-command needs, and the options it takes besides --data.
bool expect(CommandLine& line, size_t words, const std::set<std::string>& options)
{
    std::set<std::string> known = options;
    known.insert("data");
    return line.valid() && line.words().size() == words && line.onlyOptions(known);
}

int treeChange(CommandLine& line, const std::string& op)
{
    const std::vector<std::string>& words = line.words();
    const size_t wanted = op == "rename" || op == "move" ? 2 : 1;
    const std::set<std::string> options = op == "add" || op == "change" ? std::set<std::string>{"content"}
                                                                        : std::set<std::string>{};
    if (!expect(line, wanted, options) || (op == "change" && line.text("content", "\x01") == "\x01"))
        return usage(line.valid() ? op + ": wrong arguments" : line.error());
    Json body{{"op", op}, {"path", words[0]}, {"content", line.text("content")}, {"folder", line.flag("folder")},
              {"syncFolder", line.flag("sync-folder")}, {"lock", line.flag("lock")}};
    if (op == "rename")
        body["name"] = words[1];
    if (op == "move")
        body["to"] = words[1];
    return control(line, "POST", "/control/tree", body);
}

int figures(CommandLine& line, const std::string& which)
{
    if (!expect(line, 2, {}))
        return usage(line.valid() ? which + " takes TOTAL and USED" : line.error());
    try {
        Json body{{"total", std::stoll(line.words()[0])}, {"used", std::stoll(line.words()[1])}};
        return control(line, "POST", "/control/" + which, body);
    } catch (const std::exception&) {
        return usage(which + " takes two whole numbers");
    }
}

int fault(CommandLine& line)
{
    auto status = line.number("status", 200);
    auto code = line.number("code", 0);
    auto keep = line.number("keep", 0);
    auto rate = line.number("rate", 0);
    if (!expect(line, 3, {"status", "code", "message", "body", "keep", "rate"}) || !status || !code || !keep || !rate
        || *keep < 0 || *rate < 0)
        return usage(line.valid() ? "fault takes METHOD PATH KIND and its options" : line.error());
    const std::string method = line.words()[0] == "*" ? std::string() : line.words()[0];
    Json body{{"method", method},          {"path", line.words()[1]},  {"kind", line.words()[2]},
              {"status", *status},         {"code", *code},            {"message", line.text("message")},
              {"body", line.text("body")}, {"keep", *keep},            {"rate", *rate}};
    return control(line, "POST", "/control/fault", body);
}

int syncDisk(CommandLine& line)
{
    const qm::localcloud::SyncDiskSettings defaults;
    auto shortPage = line.number("short-page", defaults.shortPage);
    auto zeroIds = line.number("zero-ids", defaults.zeroIdEntries);
    auto limit = line.number("sync-folder-limit", defaults.syncFolderLimit);
    if (!expect(line, line.words().size(), {"short-page", "zero-ids", "sync-folder-limit"}) || !shortPage || !zeroIds
        || !limit)
        return usage(line.valid() ? "sync-disk: wrong arguments" : line.error());
    const Json body{{"shortPage", *shortPage}, {"zeroIds", *zeroIds}, {"syncFolderLimit", *limit}, {"backupDirs", line.words()}};
    return control(line, "POST", "/control/sync-disk", body);
}

int badCertificate(CommandLine& line)
{
    if (!expect(line, 1, {}) || (line.words()[0] != "on" && line.words()[0] != "off"))
        return usage("bad-certificate takes on or off");
    return control(line, "POST", "/control/certificate", Json{{"valid", line.words()[0] == "off"}});
}

int generate(CommandLine& line)
{
    qm::localcloud::TreeShape shape;
    auto files = line.number("files", shape.files);
    auto depth = line.number("depth", shape.depth);
    auto width = line.number("width", shape.width);
    auto minSize = line.number("min-size", shape.minSize);
    auto maxSize = line.number("max-size", shape.maxSize);
    auto seed = line.number("seed", static_cast<std::int64_t>(shape.seed));
    auto cjk = line.fraction("cjk", shape.cjkShare);
    auto blank = line.fraction("blank", shape.blankShare);
    if (!expect(line, 0, {"root", "files", "depth", "width", "min-size", "max-size", "seed", "cjk", "blank"}) || !files
        || !depth || !width || !minSize || !maxSize || !seed || !cjk || !blank)
        return usage(line.valid() ? "generate: wrong arguments" : line.error());
    shape = {line.text("root", shape.root), *files, static_cast<int>(*depth), static_cast<int>(*width), *minSize,
             *maxSize, *cjk, *blank, static_cast<std::uint64_t>(*seed)};
    if (!qm::localcloud::shapeValid(shape))
        return usage("generate: a parameter is out of range");
    qm::localcloud::CloudStore store;
    if (!standin::makeLinuxFolders(dataFolder(line), 0700) || !store.open(dataFolder(line) + "/cloud.db"))
        return failure("cannot open the store in " + dataFolder(line));
    const std::string user = store.defaultAccount().userId;
    qm::localcloud::GeneratedTree tree = qm::localcloud::generateTree(store, user, shape);
    if (!tree.ok)
        return failure("the tree could not be made (does " + shape.root + " exist already?)");
    std::cout << Json{{"root", shape.root}, {"folders", tree.folders}, {"files", tree.files}, {"bytes", tree.bytes}}.dump()
              << "\n";
    return 0;
}

int run(const std::string& command, CommandLine& line)
{
    if (!line.valid())
        return usage(line.error());
    if (command == "serve")
        return serve(line);
    if (command == "generate")
        return generate(line);
    if (command == "info")
        return expect(line, 0, {}) ? control(line, "GET", "/control/info", Json::object()) : usage("info takes no words");
    if (command == "connections")
        return expect(line, 0, {}) ? control(line, "GET", "/control/connections", Json::object())
                                   : usage("connections takes no words");
    if (command == "add" || command == "change" || command == "rename" || command == "move" || command == "delete")
        return treeChange(line, command);
    if (command == "traffic" || command == "space")
        return figures(line, command);
    if (command == "fault")
        return fault(line);
    if (command == "sync-disk")
        return syncDisk(line);
    if (command == "bad-certificate")
        return badCertificate(line);
    if (command == "clear-faults")
        return expect(line, 0, {}) ? control(line, "POST", "/control/clear-faults", Json::object())
                                   : usage("clear-faults takes no words");
    return usage("unknown sub-command " + command);
}

} // namespace

int main(int argc, char** argv)
{
    // Standard output carries the replies; the service's log lines go to standard error.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("localcloud"));
    if (argc < 2)
        return usage("no sub-command");
    CommandLine line(argc - 2, argv + 2, {"folder", "sync-folder", "lock"});
    return run(argv[1], line);
}
