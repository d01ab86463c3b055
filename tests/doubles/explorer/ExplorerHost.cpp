/*
 * Runs one Explorer-side sub-command against an extension module and reports the results as JSON
 * lines. runExplorerHost strips an optional leading --no-gdiplus, looks up the sub-command's name
 * and argument count in a table, then starts GDI+ and COM and calls that sub-command's function
 * with the remaining arguments. Each sub-command creates its class through create, which also
 * stores the DllCanUnloadNow of the module serving the object in shared state. That lets the
 * closing line ask the module after every object is released, together with the task-memory
 * balance counted around the run.
 */
#include "tests/doubles/explorer/ExplorerHost.h"

#include <cstdlib>
#include <functional>
#include <map>

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "platform/gdi/GdiPlus.h"
#include "shell/Tessary/TessaryClasses.h"
#include "tests/doubles/explorer/ExplorerCommandRun.h"
#include "tests/doubles/explorer/SelectionDataObject.h"

namespace qmtest {
namespace {

using qm::shell::kContextMenuClass;
using qm::shell::kCopyHookClass;

using Arguments = std::vector<std::string>;
using Json = nlohmann::json;

// Command ids handed to QueryContextMenu start here, and a numeric verb in invokeVerb is an offset
// from it, so verb "0" names the item with id 1.
constexpr UINT kFirstCommand = 1;

// The DllCanUnloadNow of the module that made the last object (null before any).
LPFNCANUNLOADNOW lastModuleCanUnloadNow = nullptr;

// The module whose code serves the object: the one holding its first virtual function.
LPFNCANUNLOADNOW canUnloadNowOf(void* object)
{
    Dl_info info{};
    // A COM object's first word points at its vtable, whose first slot lies in the serving
    // module's code, so dladdr on that slot names the module's file.
    if (::dladdr(**static_cast<void***>(object), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // RTLD_NOLOAD returns a handle only for a module already loaded, so nothing new is loaded; the
    // dlclose below gives back the reference this call took.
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
    // The HRESULT is recorded whatever it is, so a failed creation still shows in the line.
    line["create"] = result;
    if (result != S_OK)
        return nullptr;
    // Overwritten on every successful creation, so only the last object's module is asked at the
    // end.
    lastModuleCanUnloadNow = canUnloadNowOf(object);
    return static_cast<Interface*>(object);
}

Json copyHook(const Arguments& args)
{
    Json line{{"sub", "copyhook"}};
    if (auto* hook = create<ICopyHookW>(kCopyHookClass, IID_IShellCopyHookW, line)) {
        const std::wstring source = utf8ToWide(args[1]), destination = utf8ToWide(args[2]);
        // The operation code is the first argument read with atoi (0 for non-numeric text); the
        // source is always passed with the directory attribute and the destination with none.
        line["result"] = hook->CopyCallback(nullptr, static_cast<UINT>(std::atoi(args[0].c_str())), 0, source.c_str(),
                                            FILE_ATTRIBUTE_DIRECTORY, destination.c_str(), 0);
        hook->Release();
    }
    return line;
}

// The selection argument: paths separated by "|" (no Windows path holds one).
std::vector<std::wstring> selectionOf(const std::string& text)
{
    std::vector<std::wstring> paths;
    std::size_t start = 0;
    // Splits at each '|': for "a|b" the first bar is at 1, giving "a", then start is 2 and no bar
    // follows, giving "b". Empty text gives one empty path, and a trailing bar gives a final empty
    // path.
    for (std::size_t bar = text.find('|'); ; bar = text.find('|', start)) {
        paths.push_back(utf8ToWide(text.substr(start, bar - start)));
        if (bar == std::string::npos)
            return paths;
        start = bar + 1;
    }
}

// Initialize with the selection, then QueryContextMenu into an empty menu at position 0 with
// command ids from 1. The line gets both answers and the menu Explorer would show.
void showMenu(IUnknown* object, const std::string& selection, Json& line)
{
    void* faces[2] = {};
    // Both interfaces come from the one object, and Initialize runs before QueryContextMenu, the
    // order Explorer uses.
    object->QueryInterface(IID_IShellExtInit, &faces[0]);
    object->QueryInterface(IID_IContextMenu, &faces[1]);
    auto* init = static_cast<IShellExtInit*>(faces[0]);
    auto* contextMenu = static_cast<IContextMenu*>(faces[1]);
    auto* data = new SelectionDataObject(selectionOf(selection));
    line["initialize"] = init->Initialize(nullptr, data, nullptr);
    // Only the creation reference is dropped here, so the extension keeps the data object only if
    // Initialize took a reference of its own.
    data->Release();
    HMENU menu = CreatePopupMenu();
    // Items go in at position 0 with ids from kFirstCommand up to 0x7FFF.
    line["hresult"] = contextMenu->QueryContextMenu(menu, 0, kFirstCommand, 0x7FFF, CMF_NORMAL);
    // The menu is read back before DestroyMenu frees it.
    line["menu"] = standin::menuTree(menu);
    DestroyMenu(menu);
    init->Release();
    contextMenu->Release();
}

Json menu(const Arguments& args)
{
    Json line{{"sub", "menu"}};
    if (auto* object = create<IUnknown>(kContextMenuClass, IID_IUnknown, line)) {
        showMenu(object, args[0], line);
        object->Release();
    }
    return line;
}

// "w:TEXT" is a verb string, passed in the extended structure as Explorer does; anything else
// is read as an offset from the first command.
HRESULT invokeVerb(IContextMenu* contextMenu, const std::string& verb)
{
    // Only a verb beginning with "w:" counts as a string; the prefix is dropped before widening.
    const bool wide = verb.rfind("w:", 0) == 0;
    const std::wstring wideVerb = utf8ToWide(wide ? verb.substr(2) : verb);
    CMINVOKECOMMANDINFOEX info{};
    // The short size is reported unless a string verb is given, so for numeric verbs the extension
    // sees only the basic structure.
    info.cbSize = sizeof(CMINVOKECOMMANDINFO);
    if (!wide) {
        // The offset travels in lpVerb itself as a small integer, not as a pointer to text.
        info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(std::atoi(verb.c_str())));
    } else {
        info.cbSize = sizeof(CMINVOKECOMMANDINFOEX);
        // With CMIC_MASK_UNICODE set, the extension takes the verb from lpVerbW.
        info.fMask = CMIC_MASK_UNICODE;
        info.lpVerb = verb.c_str();
        info.lpVerbW = wideVerb.c_str();
    }
    return contextMenu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

Json invoke(const Arguments& args)
{
    Json line{{"sub", "invoke"}};
    if (auto* object = create<IUnknown>(kContextMenuClass, IID_IUnknown, line)) {
        Json shown;
        // The menu is built first, as Explorer does before any InvokeCommand, but its answers go
        // into a throwaway object, so the line holds only the creation and invoke results.
        showMenu(object, args[0], shown);
        void* contextMenu = nullptr;
        object->QueryInterface(IID_IContextMenu, &contextMenu);
        line["hresult"] = invokeVerb(static_cast<IContextMenu*>(contextMenu), args[1]);
        static_cast<IContextMenu*>(contextMenu)->Release();
        object->Release();
    }
    return line;
}

Json command(const Arguments& args)
{
    Json line{{"sub", "command"}};
    CLSID clsid{};
    const std::wstring text = utf8ToWide(args[0]);
    // A CLSID that cannot be parsed is reported as a creation result of E_INVALIDARG; nothing is
    // created and no module is recorded.
    if (CLSIDFromString(text.c_str(), &clsid) != S_OK) {
        line["create"] = E_INVALIDARG;
        return line;
    }
    if (auto* command = create<IExplorerCommand>(clsid, IID_IExplorerCommand, line)) {
        // The played run's keys are merged into the line beside "create"; the third argument is
        // the pick, negative for none.
        line.update(playExplorerCommand(command, utf8ToWide(args[1]), std::atoi(args[2].c_str())));
        command->Release();
    }
    return line;
}

// Table entry: how many arguments follow the sub-command's name, and the function that runs it.
struct SubCommand {
    std::size_t arguments;
    std::function<Json(const Arguments&)> run;
};

} // namespace

int runExplorerHost(std::vector<std::string> arguments, std::ostream& out)
{
    // Explorer has GDI+ running; --no-gdiplus leaves it stopped.
    const bool gdiplus = arguments.empty() || arguments[0] != "--no-gdiplus";
    if (!gdiplus)
        arguments.erase(arguments.begin());
    static const std::map<std::string, SubCommand> commands = {
        {"copyhook", {3, copyHook}}, {"menu", {1, menu}}, {"invoke", {2, invoke}}, {"command", {3, command}}};
    const auto found = arguments.empty() ? commands.end() : commands.find(arguments[0]);
    // The count must match exactly: "menu" needs its name plus one selection, two arguments in
    // all.
    if (found == commands.end() || arguments.size() != found->second.arguments + 1) {
        out << Json{{"error", "usage: explorerhost [--no-gdiplus] copyhook|menu|invoke|command ARGS"}}.dump() << "\n";
        // Usage errors return before GDI+ or COM start, so nothing needs shutting down.
        return 2;
    }
    ULONG_PTR gdiplusToken = 0;
    const Gdiplus::GdiplusStartupInput gdiplusInput;
    if (gdiplus)
        Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    // Counted after GDI+ starts, so its startup allocations stay out of the balance.
    const long memoryBefore = standin::liveTaskMemoryBlocks();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    out << found->second.run(Arguments(arguments.begin() + 1, arguments.end())).dump() << "\n";
    Json end{{"taskMemoryBalance", standin::liveTaskMemoryBlocks() - memoryBefore}};
    // Asked before CoFreeUnusedLibraries and CoUninitialize, while the module is still loaded; the
    // key is absent when no object was created.
    if (lastModuleCanUnloadNow != nullptr)
        end["canUnloadNow"] = lastModuleCanUnloadNow();
    out << end.dump() << "\n";
    CoFreeUnusedLibraries();
    CoUninitialize();
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return 0;
}

} // namespace qmtest
