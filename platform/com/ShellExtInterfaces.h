// The interfaces through which Explorer talks to in-process shell extensions: the copy hook,
// the context-menu initialiser and the context menu, with their interface ids and constants.
#pragma once

#include "platform/com/ComBase.h"
#include "platform/registry/Registry.h"

using HMENU = void*;

#include "platform/com/DataTransfer.h"
struct CMINVOKECOMMANDINFO;
struct ITEMIDLIST;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// File operations a copy hook is asked about.
#define FO_MOVE 0x0001u
#define FO_COPY 0x0002u
#define FO_DELETE 0x0003u
#define FO_RENAME 0x0004u

inline constexpr IID IID_IShellCopyHookW = {0x000214FC, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct ICopyHookW : public IUnknown {
    // IDYES lets the operation go on, IDNO skips this item, IDCANCEL stops the operation.
    virtual UINT STDMETHODCALLTYPE CopyCallback(HWND owner, UINT operation, UINT flags, PCWSTR source,
                                                DWORD sourceAttributes, PCWSTR destination,
                                                DWORD destinationAttributes) = 0;

protected:
    ~ICopyHookW() = default;
};

struct IShellExtInit : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* selection, HKEY progId) = 0;

protected:
    ~IShellExtInit() = default;
};

struct IContextMenu : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand,
                                                       UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* command) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR command, UINT type, UINT* reserved, CHAR* name,
                                                       UINT size) = 0;

protected:
    ~IContextMenu() = default;
};

// One row of an object's interface table for QISearch: the interface and the offset of its face
// from the object's start. The table ends with a row whose iid is null.
struct QITAB {
    const IID* piid;
    DWORD dwOffset;
};

// Table-driven QueryInterface: the face of the row whose interface is riid, or of the first row
// for IUnknown, AddRef'ed through it; E_NOINTERFACE (and a null result) otherwise; E_POINTER for
// a null result pointer.
HRESULT QISearch(void* object, const QITAB* table, REFIID riid, void** result);
