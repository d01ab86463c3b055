// cftool: plays "another program" against the cloud-files stand-in of the machine.
//   cftool open <path>       open a placeholder: waits until it is hydrated or the request fails
//   cftool enum <folder>     list a folder: asks the provider for its children when due
//   cftool cancel <path>     cancels the running data requests of a file
//   cftool requests <path>   the running and recent requests of the connection holding path
//   cftool dump <path>       the item's cloud-files state as JSON
//   cftool roots             the machine's registrations and connections as JSON
// Paths are Windows paths of the machine ("C:\Users\x\Sync\a.txt").
// Exit code 0 on success, 1 on a failed request, 2 on bad usage.
#include <cstdio>
#include <string>

#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/ControlSocket.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/cloudfiles/SyncRoots.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"
#include "platform/base/ErrorMessages.h"
#include "platform/cloudfiles/CfApi.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: cftool open|enum|cancel|requests|dump <path> | cftool roots\n");
    return 2;
}

// The control socket of the connection whose root holds the path ("" when none).
std::string socketFor(const std::string& windowsPath)
{
    const nlohmann::json connection = standin::machineConnectionFor(standin::toLinuxPathUtf8(windowsPath));
    return connection.is_object() ? connection.value("socket", std::string()) : std::string();
}

std::string messageOf(HRESULT result)
{
    WCHAR text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(result), 0, text, 512, nullptr);
    return standin::utf16ToUtf8(std::wstring(text, length));
}

int print(const nlohmann::json& document, bool ok)
{
    std::printf("%s\n", document.dump(2).c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "roots")
        return print(standin::dumpMachine(), true);
    if (argc != 3)
        return usage();
    const std::string command = argv[1];
    const std::string path = argv[2];
    if (command == "dump") {
        const nlohmann::json item = standin::dumpItem(standin::utf8ToUtf16(path));
        return print(item, !item.contains("error"));
    }
    if (command != "open" && command != "enum" && command != "cancel" && command != "requests")
        return usage();
    const std::string socket = socketFor(path);
    nlohmann::json reply;
    if (socket.empty())
        reply = {{"result", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING))}};
    else
        reply = standin::sendControlCommand(socket, {{"command", command}, {"path", path}});
    const auto result = static_cast<HRESULT>(reply.value("result", 0xFFFFFFFFu));
    reply["message"] = messageOf(result);
    return print(reply, SUCCEEDED(result));
}
