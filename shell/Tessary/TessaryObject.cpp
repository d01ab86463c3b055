#include "shell/Tessary/TessaryObject.h"

#include "shell/Tessary/CopyHook.h"
#include "shell/Tessary/ModuleCount.h"
#include "shell/Tessary/RefCount.h"

namespace qm::shell {
namespace {

template <typename Face>
DWORD faceOffset()
{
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

HRESULT Tessary::Initialize(PCIDLIST_ABSOLUTE, IDataObject*, HKEY)
{
    return E_NOTIMPL;
}

HRESULT Tessary::QueryContextMenu(HMENU, UINT, UINT, UINT, UINT)
{
    return E_NOTIMPL;
}

HRESULT Tessary::InvokeCommand(CMINVOKECOMMANDINFO*)
{
    return E_NOTIMPL;
}

HRESULT Tessary::GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT)
{
    return E_NOTIMPL;
}

} // namespace qm::shell
