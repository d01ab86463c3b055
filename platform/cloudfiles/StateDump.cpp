/*
 * Builds JSON answers for tools and tests. dumpItem reads an item's stored placeholder state and
 * adds its path and attributes; dumpMachine lists the stored registrations and the live
 * connections. runControlCommand dispatches a named command to CloudRequests. Commands that name
 * an item go through withItem, which checks the "path" field, opens the item and runs the action
 * on it. Every command reply carries its HRESULT under "result".
 */
#include "platform/cloudfiles/StateDump.h"

#include "platform/cloudfiles/CloudRequests.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/ItemAccess.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/SyncRoots.h"
#include "platform/files/FileApi.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

nlohmann::json reply(HRESULT result)
{
    // The HRESULT is stored unsigned, so failure codes appear as large positive numbers rather
    // than negative ones.
    return nlohmann::json{{"result", static_cast<std::uint32_t>(result)}};
}

// The item the command's path names, opened through the descriptor handed over with the command
// when there is one of the same file.
template <typename Action>
HRESULT withItem(const nlohmann::json& command, Action action, int handedFd = -1)
{
    // A missing or non-string path gives E_INVALIDARG before anything is opened.
    if (!command.contains("path") || !command["path"].is_string())
        return E_INVALIDARG;
    OwnedItem owned;
    const HRESULT opened = owned.openThrough(utf8ToUtf16(command["path"].get<std::string>()), handedFd);
    // The action runs only on an opened item, and its HRESULT is passed back unchanged.
    return FAILED(opened) ? opened : action(owned.item());
}

} // namespace

nlohmann::json dumpItem(const std::wstring& windowsPath)
{
    OwnedItem owned;
    const HRESULT opened = owned.open(windowsPath);
    // An open failure is reported under "error", not "result".
    if (FAILED(opened))
        return nlohmann::json{{"error", static_cast<std::uint32_t>(opened)}};
    nlohmann::json item = stateToJson(owned.item().fd, readPlaceholderState(owned.item().fd));
    item["path"] = utf16ToUtf8(windowsPath);
    // The attributes are queried again by the Windows path, separately from the descriptor the
    // state was read through.
    item["attributes"] = GetFileAttributesW(windowsPath.c_str());
    return item;
}

nlohmann::json dumpMachine()
{
    nlohmann::json roots = nlohmann::json::array();
    for (const auto& record : syncRoots())
        roots.push_back(recordToJson(record));
    nlohmann::json connections = nlohmann::json::array();
    for (const auto& connection : machineConnections())
        connections.push_back(connection);
    return nlohmann::json{{"syncRoots", roots}, {"connections", connections}};
}

nlohmann::json runControlCommand(const nlohmann::json& command, int transferFd)
{
    // A non-object command, or one without a "command" field, gets the name "" and ends in
    // E_NOTIMPL.
    const std::string name = command.is_object() ? command.value("command", std::string()) : std::string();
    if (name == "open") {
        return reply(withItem(
            command,
            [transferFd](CloudItem item) {
                item.transferFd = transferFd;
                return CloudRequests::fetchData(item, false);
            },
            transferFd));
    }
    if (name == "enum")
        return reply(withItem(command, [](const CloudItem& item) { return CloudRequests::fetchPlaceholders(item); }));
    if (name == "cancel") {
        // An integer key takes precedence over the path; a key of any other type falls back to
        // cancelling by path.
        if (command.contains("key") && command["key"].is_number_integer())
            return reply(CloudRequests::cancelKey(command["key"].get<LONGLONG>()));
        return reply(withItem(command, [](const CloudItem& item) { return CloudRequests::cancelFor(item); }));
    }
    if (name == "requests") {
        nlohmann::json answer = reply(S_OK);
        answer["requests"] = CloudRequests::describe();
        return answer;
    }
    return reply(E_NOTIMPL);
}

} // namespace standin
