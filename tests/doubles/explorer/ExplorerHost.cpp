#include "tests/doubles/explorer/ExplorerHost.h"

#include <cstdlib>
#include <functional>
#include <map>

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "shell/Tessary/TessaryClasses.h"
#include "tests/doubles/explorer/ExplorerCommandRun.h"

namespace qmtest {
namespace {

using qm::shell::kContextMenuClass;
using qm::shell::kCopyHookClass;

using Arguments = std::vector<std::string>;
using Json = nlohmann::json;

// The DllCanUnloadNow of the module that made the last object (null before any).
LPFNCANUNLOADNOW lastModuleCanUnloadNow = nullptr;

// The module whose code serves the object: the one holding its first virtual function.
LPFNCANUNLOADNOW canUnloadNowOf(void* object)
{
    Dl_info info{};
    if (::dladdr(**static_cast<void***>(object), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    void* module = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return nullptr;
    auto* function = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(module, kDllCanUnloadNowName));
    ::dlclose(module);
    return function;
}

// Creates the class and asks for the interface; the answer goes into the line.
template <typename Interface>
Interface* create(const CLSID& clsid, const IID& iid, Json& line)
{
    void* object = nullptr;
    const HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &object);
    line["create"] = result;
    if (result != S_OK)
        return nullptr;
    lastModuleCanUnloadNow = canUnloadNowOf(object);
    return static_cast<Interface*>(object);
}

Json copyHook(const Arguments& args)
{
    Json line{{"sub", "copyhook"}};
    if (auto* hook = create<ICopyHookW>(kCopyHookClass, IID_IShellCopyHookW, line)) {
        const std::wstring source = utf8ToWide(args[1]), destination = utf8ToWide(args[2]);
        line["result"] = hook->CopyCallback(nullptr, static_cast<UINT>(std::atoi(args[0].c_str())), 0, source.c_str(),
                                            FILE_ATTRIBUTE_DIRECTORY, destination.c_str(), 0);
        hook->Release();
    }
    return line;
}

Json menu(const Arguments&)
{
    Json line{{"sub", "menu"}};
    if (auto* contextMenu = create<IContextMenu>(kContextMenuClass, IID_IContextMenu, line)) {
        line["hresult"] = contextMenu->QueryContextMenu(nullptr, 0, 1, 0x7FFF, 0);
        contextMenu->Release();
    }
    return line;
}

Json invoke(const Arguments&)
{
    Json line{{"sub", "invoke"}};
    if (auto* contextMenu = create<IContextMenu>(kContextMenuClass, IID_IContextMenu, line)) {
        line["hresult"] = contextMenu->InvokeCommand(nullptr);
        contextMenu->Release();
    }
    return line;
}

Json command(const Arguments& args)
{
    Json line{{"sub", "command"}};
    CLSID clsid{};
    const std::wstring text = utf8ToWide(args[0]);
    if (CLSIDFromString(text.c_str(), &clsid) != S_OK) {
        line["create"] = E_INVALIDARG;
        return line;
    }
    if (auto* command = create<IExplorerCommand>(clsid, IID_IExplorerCommand, line)) {
        line.update(playExplorerCommand(command, utf8ToWide(args[1]), std::atoi(args[2].c_str())));
        command->Release();
    }
    return line;
}

struct SubCommand {
    std::size_t arguments;
    std::function<Json(const Arguments&)> run;
};

} // namespace

int runExplorerHost(const std::vector<std::string>& arguments, std::ostream& out)
{
    static const std::map<std::string, SubCommand> commands = {
        {"copyhook", {3, copyHook}}, {"menu", {1, menu}}, {"invoke", {2, invoke}}, {"command", {3, command}}};
    const auto found = arguments.empty() ? commands.end() : commands.find(arguments[0]);
    if (found == commands.end() || arguments.size() != found->second.arguments + 1) {
        out << Json{{"error", "usage: explorerhost copyhook|menu|invoke|command ARGS"}}.dump() << "\n";
        return 2;
    }
    const long memoryBefore = standin::liveTaskMemoryBlocks();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    out << found->second.run(Arguments(arguments.begin() + 1, arguments.end())).dump() << "\n";
    Json end{{"taskMemoryBalance", standin::liveTaskMemoryBlocks() - memoryBefore}};
    if (lastModuleCanUnloadNow != nullptr)
        end["canUnloadNow"] = lastModuleCanUnloadNow();
    out << end.dump() << "\n";
    CoFreeUnusedLibraries();
    CoUninitialize();
    return 0;
}

} // namespace qmtest
