/*
 * Implements one object with three faces and one reference count. The copy hook hands each
 * operation to copyHookVerdict. The context menu runs Initialize, then QueryContextMenu, then
 * InvokeCommand or GetCommandString. Initialize keeps the selection as joined paths, and
 * QueryContextMenu asks the sync program for a title and entries and stores them. The later calls
 * find entries by offset or id in that stored list. Each object counts toward the module's live
 * count from construction to destruction.
 */
#include "shell/Tessary/TessaryObject.h"

#include <utility>

#include "shell/Tessary/CopyHook.h"
#include "shell/Tessary/MenuLayout.h"
#include "shell/Tessary/MenuSelection.h"
#include "shell/Tessary/ModuleCount.h"
#include "shell/Tessary/RefCount.h"
#include "shell/menu/MenuConversation.h"

namespace qm::shell {
namespace {

template <typename Face>
DWORD faceOffset()
{
    // Finds a base's offset within Tessary by casting a pointer into raw storage of the object's
    // size; no object is ever constructed there. QISearch needs these offsets.
    alignas(Tessary) static char probe[sizeof(Tessary)];
    auto* object = reinterpret_cast<Tessary*>(probe);
    return static_cast<DWORD>(reinterpret_cast<char*>(static_cast<Face*>(object)) - probe);
}

} // namespace

Tessary::Tessary()
{
    moduleAddRef();
}

Tessary::~Tessary()
{
    moduleRelease();
}

HRESULT Tessary::QueryInterface(REFIID riid, void** object)
{
    // The offsets are the same for every object, so the table is built once; QISearch answers
    // IUnknown from its first entry.
    static const QITAB table[] = {
        {&IID_IContextMenu, faceOffset<IContextMenu>()},
        {&IID_IShellExtInit, faceOffset<IShellExtInit>()},
        {&IID_IShellCopyHookW, faceOffset<ICopyHookW>()},
        {nullptr, 0},
    };
    return QISearch(this, table, riid, object);
}

ULONG Tessary::AddRef()
{
    return static_cast<ULONG>(++refs_);
}

ULONG Tessary::Release()
{
    return dropReference(refs_, this);
}

UINT Tessary::CopyCallback(HWND, UINT operation, UINT, PCWSTR source, DWORD, PCWSTR destination, DWORD)
{
    return copyHookVerdict(operation, source, destination);
}

HRESULT Tessary::Initialize(PCIDLIST_ABSOLUTE, IDataObject* selection, HKEY)
{
    // Cleared first so that a failed or repeated Initialize never keeps an earlier selection.
    selectedPaths.clear();
    if (selection == nullptr)
        return E_INVALIDARG;
    selectedPaths = selectedPathsOf(selection);
    return selectedPaths.empty() ? E_FAIL : S_OK;
}

HRESULT Tessary::QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT, UINT flags)
{
    // A default-only query adds nothing, reported as success with zero commands used.
    if (flags & CMF_DEFAULTONLY)
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    MenuQueryResult answer = queryMenuItems(selectedPaths);
    title = std::move(answer.title);
    items = std::move(answer.items);
    // The stored list is replaced even when empty, so a later invocation finds no entry.
    if (items.empty())
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    return addMenuLayout(menu, index, firstCommand, title, items);
}

HRESULT Tessary::InvokeCommand(CMINVOKECOMMANDINFO* command)
{
    const MenuItem* entry = invokedEntry(command, items);
    if (entry == nullptr)
        return E_FAIL;
    sendMenuCommand(L"MENU_COMMAND:" + entry->id, selectedPaths);
    return S_OK;
}

HRESULT Tessary::GetCommandString(UINT_PTR command, UINT type, UINT*, CHAR* name, UINT size)
{
    // Only the wide verb is answered; command is the offset into the entries, as in invokedEntry.
    if (command >= items.size() || type != GCS_VERBW)
        return E_INVALIDARG;
    return StringCchCopyW(reinterpret_cast<LPWSTR>(name), size, items[command].id.c_str());
}

} // namespace qm::shell
