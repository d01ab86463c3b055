// The interfaces through which Explorer talks to in-process shell extensions: the copy hook,
// the context-menu initialiser and the context menu, with their interface ids and constants.
#pragma once

#include "platform/com/ComBase.h"
#include "platform/registry/Registry.h"

using HMENU = void*;

#include "platform/com/DataTransfer.h"
struct ITEMIDLIST;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// File operations a copy hook is asked about.
#define FO_MOVE 0x0001u
#define FO_COPY 0x0002u
#define FO_DELETE 0x0003u
#define FO_RENAME 0x0004u

// QueryContextMenu flags.
#define CMF_NORMAL 0x00000000u
#define CMF_DEFAULTONLY 0x00000001u

// GetCommandString kinds.
#define GCS_VERBA 0x00000000u
#define GCS_HELPTEXTA 0x00000001u
#define GCS_VALIDATEA 0x00000002u
#define GCS_VERBW 0x00000004u
#define GCS_HELPTEXTW 0x00000005u
#define GCS_VALIDATEW 0x00000006u

// CMINVOKECOMMANDINFO.fMask
#define CMIC_MASK_UNICODE 0x00004000u

#define SEVERITY_SUCCESS 0u
#define SEVERITY_ERROR 1u
#define MAKE_HRESULT(severity, facility, code)                                                                     \
    static_cast<HRESULT>((static_cast<std::uint32_t>(severity) << 31) | (static_cast<std::uint32_t>(facility) << 16) | \
                         static_cast<std::uint32_t>(code))

// What Explorer passes to InvokeCommand. The verb is an offset from the first command id
// (a value below 0x10000) or a verb string; the extended form adds the wide texts.
struct CMINVOKECOMMANDINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    DWORD dwHotKey;
    HANDLE hIcon;
};

struct CMINVOKECOMMANDINFOEX {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    DWORD dwHotKey;
    HANDLE hIcon;
    LPCSTR lpTitle;
    LPCWSTR lpVerbW;
    LPCWSTR lpParametersW;
    LPCWSTR lpDirectoryW;
    LPCWSTR lpTitleW;
    POINT ptInvoke;
};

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
