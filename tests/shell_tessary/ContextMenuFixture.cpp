/*
 * Sets up a context-menu handler the way the shell does. SetUp starts GDI+ when the gdiplus flag
 * asks for it, enters a single-threaded COM apartment, and creates the object through its
 * registered class, keeping both its IContextMenu and IShellExtInit pointers. Tests then call
 * initialize with a selection, queryMenu to insert entries into a two-entry popup menu, and
 * invokeOffset or invokeVerb to run a command. TearDown releases both pointers before COM and GDI+
 * shut down.
 */
#include "tests/shell_tessary/ContextMenuFixture.h"

#include "CommonPart/shellreg/ShellHandler.h"
#include "platform/paths/PathMapping.h"
#include "tests/shell_tessary/TessaryModule.h"

namespace qmtest {

void ContextMenuTest::SetUp()
{
    const Gdiplus::GdiplusStartupInput input;
    // Subclasses clear gdiplus in their constructor, which runs before SetUp, so the module loads
    // with no GDI+ running.
    if (gdiplus) {
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr), Gdiplus::Ok);
    }
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    createObject(TessaryModule::path());
}

void ContextMenuTest::TearDown()
{
    if (init != nullptr)
        init->Release();
    if (menu != nullptr)
        menu->Release();
    CoFreeUnusedLibraries(); // the next test's machine gets a freshly loaded module and log
    CoUninitialize();
    Gdiplus::GdiplusShutdown(gdiplusToken_);
}

void ContextMenuTest::createObject(const std::string& modulePath)
{
    std::wstring clsid = L"{67BD5563-A306-4401-82E6-1F1F3B3402AC}";
    std::wstring module = standin::toWindowsPath(modulePath);
    // ASSERT_EQ returns from this void method on failure, so menu or init may stay null; TearDown
    // checks both.
    ASSERT_EQ(ShellHandler::RegisterClassesClsid(clsid.data(), module.data()), S_OK);
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kContextMenuClass, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu, &object), S_OK);
    menu = static_cast<IContextMenu*>(object);
    ASSERT_EQ(menu->QueryInterface(IID_IShellExtInit, &object), S_OK);
    init = static_cast<IShellExtInit*>(object);
}

HRESULT ContextMenuTest::initialize(const std::vector<std::wstring>& paths, SelectionDataObject::ListForm form)
{
    auto* data = new SelectionDataObject(paths, form);
    const HRESULT result = init->Initialize(nullptr, data, nullptr);
    // The fixture's reference is dropped as soon as Initialize returns, so anything the handler
    // keeps past this point it must hold by its own reference.
    data->Release();
    return result;
}

nlohmann::json ContextMenuTest::queryMenu(HRESULT& result, UINT index, UINT flags)
{
    HMENU explorerMenu = CreatePopupMenu();
    InsertMenuW(explorerMenu, 0, MF_BYPOSITION | MF_STRING, 1, L"x");
    InsertMenuW(explorerMenu, 1, MF_BYPOSITION | MF_STRING, 2, L"y");
    // With index 1 the entries go between "x" and "y", and command ids from 100 up to 150 are
    // offered.
    result = menu->QueryContextMenu(explorerMenu, index, kFirstCommand, kFirstCommand + 50, flags);
    // The tree is read before DestroyMenu, which also destroys any popup attached to Explorer's
    // menu.
    nlohmann::json tree = standin::menuTree(explorerMenu);
    DestroyMenu(explorerMenu);
    return tree;
}

HRESULT ContextMenuTest::invokeOffset(UINT offset)
{
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof(info);
    // By the shell convention, an integer in lpVerb with a zero high word is read as a command
    // offset, not a verb string.
    info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(offset));
    return menu->InvokeCommand(&info);
}

HRESULT ContextMenuTest::invokeVerb(const std::wstring& verb)
{
    CMINVOKECOMMANDINFOEX info{};
    info.cbSize = sizeof(info);
    info.fMask = CMIC_MASK_UNICODE;
    // The ANSI field carries a different verb from lpVerbW, so the result shows which of the two
    // fields the handler reads.
    info.lpVerb = "ansi";
    info.lpVerbW = verb.c_str();
    return menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

} // namespace qmtest
