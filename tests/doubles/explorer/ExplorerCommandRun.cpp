#include "tests/doubles/explorer/ExplorerCommandRun.h"

#include <algorithm>
#include <vector>

#include "CommonPart/text/TextConversion.h"
#include "tests/doubles/explorer/ShellItems.h"

namespace qmtest {
namespace {

using Json = nlohmann::json;

// Paths joined by '|' (no Windows name holds one); none for an empty text.
std::vector<std::wstring> splitPaths(const std::wstring& joined)
{
    std::vector<std::wstring> paths;
    for (std::size_t start = 0; !joined.empty() && start <= joined.size();) {
        const std::size_t end = std::min(joined.find(L'|', start), joined.size());
        paths.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// A text returned in task memory: its UTF-8 form (null when none), freed.
Json takeText(LPWSTR text)
{
    if (text == nullptr)
        return nullptr;
    std::wstring wide(text);
    CoTaskMemFree(text);
    return wideToUtf8(wide);
}

// Title, icon, state and flags of one command, in Explorer's order.
Json describe(IExplorerCommand* command, IShellItemArray* items)
{
    Json line;
    LPWSTR text = nullptr;
    line["titleResult"] = command->GetTitle(items, &text);
    line["title"] = takeText(text);
    text = nullptr;
    line["iconResult"] = command->GetIcon(items, &text);
    line["icon"] = takeText(text);
    EXPCMDSTATE state = 0;
    EXPCMDFLAGS flags = 0;
    line["stateResult"] = command->GetState(items, TRUE, &state);
    line["state"] = state;
    line["flagsResult"] = command->GetFlags(&flags);
    line["flags"] = flags;
    return line;
}

// The enumerator's commands, taken one Next at a time as Explorer takes them.
std::vector<IExplorerCommand*> takeAll(IEnumExplorerCommand* enumerator)
{
    std::vector<IExplorerCommand*> commands;
    IExplorerCommand* next = nullptr;
    ULONG fetched = 0;
    while (enumerator->Next(1, &next, &fetched) == S_OK && fetched == 1)
        commands.push_back(next);
    return commands;
}

} // namespace

Json playExplorerCommand(IExplorerCommand* root, const std::wstring& joinedPaths, int pick)
{
    const std::vector<std::wstring> paths = splitPaths(joinedPaths);
    IShellItemArray* items = paths.empty() ? nullptr : new ShellItemArray(paths);
    Json result{{"root", describe(root, items)}};
    IEnumExplorerCommand* enumerator = nullptr;
    result["enumResult"] = root->EnumSubCommands(&enumerator);
    std::vector<IExplorerCommand*> commands;
    if (enumerator != nullptr) {
        commands = takeAll(enumerator);
        enumerator->Release();
    }
    result["subCommands"] = Json::array();
    for (IExplorerCommand* command : commands)
        result["subCommands"].push_back(describe(command, items));
    if (pick >= 0 && static_cast<std::size_t>(pick) < commands.size())
        result["invoke"] = commands[pick]->Invoke(items, nullptr);
    for (IExplorerCommand* command : commands)
        command->Release();
    if (items != nullptr)
        items->Release();
    return result;
}

} // namespace qmtest
