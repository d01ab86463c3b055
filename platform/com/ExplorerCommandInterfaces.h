// The interfaces of Explorer's command model (the context menu of newer Explorer versions): a
// command, its sub-command enumerator, the selected items and the bind context, with their
// interface ids and constants. Declarations only: the host and the extensions implement them.
#pragma once

#include "platform/com/ComBase.h"

using SFGAOF = ULONG;
using EXPCMDSTATE = DWORD;
using EXPCMDFLAGS = DWORD;

// Command states.
#define ECS_ENABLED 0x00u
// Each state is its own bit, so states combine with OR; ECS_ENABLED is the absence of all of them.
#define ECS_DISABLED 0x01u
#define ECS_HIDDEN 0x02u
#define ECS_CHECKBOX 0x04u
#define ECS_CHECKED 0x08u
#define ECS_RADIOCHECK 0x10u

// Command flags.
#define ECF_DEFAULT 0x000u
// The flags are distinct bits as well and combine with OR; ECF_DEFAULT sets none.
#define ECF_HASSUBCOMMANDS 0x001u
#define ECF_HASSPLITBUTTON 0x002u
#define ECF_HIDELABEL 0x004u
#define ECF_ISSEPARATOR 0x008u
#define ECF_HASLUASHIELD 0x010u
#define ECF_SEPARATORBEFORE 0x020u
#define ECF_SEPARATORAFTER 0x040u
#define ECF_ISDROPDOWN 0x080u
#define ECF_TOGGLEABLE 0x100u
#define ECF_AUTOMENUICONS 0x200u

// Display names of an item.
enum SIGDN : int {
    SIGDN_NORMALDISPLAY = 0,
    // The value is above the largest int, so it is cast to fit the enum's int base and is held as
    // a negative number; compare it only through the enumerator.
    SIGDN_FILESYSPATH = static_cast<int>(0x80058000u),
};
using SICHINTF = DWORD;
using SIATTRIBFLAGS = int;
using GETPROPERTYSTOREFLAGS = int;
// A property is named by the pair of a GUID and a number.
struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;

// Declared only, so the methods below can take pointers to these types without their definitions.
struct IEnumShellItems;
struct IRunningObjectTable;
struct IEnumString;
struct IMoniker;
struct BIND_OPTS;

// The interface ids that callers pass as riid to QueryInterface or a creation call to ask for
// these interfaces.
inline constexpr IID IID_IExplorerCommand = {0xA08CE4D0, 0xFA25, 0x44AB, {0xB5, 0x7C, 0xC7, 0xB1, 0xC3, 0x23, 0xE0, 0xB9}};
inline constexpr IID IID_IEnumExplorerCommand = {0xA88826F8, 0x186F, 0x4987, {0xAA, 0xDE, 0xEA, 0x0C, 0xEF, 0x8F, 0xBF, 0xE8}};
inline constexpr IID IID_IShellItemArray = {0xB63EA76D, 0x1F85, 0x456F, {0xA1, 0x9C, 0x48, 0x15, 0x9E, 0xFA, 0x85, 0x8B}};
inline constexpr IID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
inline constexpr IID IID_IBindCtx = {0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IAgileObject = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

// The order of the virtual methods fixes each one's slot in the object's function table, and
// modules built apart rely on those slots. Insert nothing and keep the order, here and in every
// interface below.
struct IBindCtx : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterObjectBound(IUnknown* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RevokeObjectBound(IUnknown* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseBoundObjects() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBindOptions(BIND_OPTS* options) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBindOptions(BIND_OPTS* options) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRunningObjectTable(IRunningObjectTable** table) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterObjectParam(LPOLESTR key, IUnknown* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectParam(LPOLESTR key, IUnknown** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumObjectParam(IEnumString** keys) = 0;
    virtual HRESULT STDMETHODCALLTYPE RevokeObjectParam(LPOLESTR key) = 0;

protected:
    // Protected and non-virtual, so an interface pointer cannot be deleted; the object ends only
    // through its own Release.
    ~IBindCtx() = default;
};

struct IShellItem : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* context, REFGUID handler, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParent(IShellItem** parent) = 0;
    // The form picks the kind of name; SIGDN_FILESYSPATH asks for a file-system path.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF mask, SFGAOF* attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(IShellItem* other, SICHINTF hint, int* order) = 0;

protected:
    ~IShellItem() = default;
};

struct IShellItemArray : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* context, REFGUID handler, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID riid, void** store) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY key, REFIID riid, void** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS flags, SFGAOF mask, SFGAOF* attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemAt(DWORD index, IShellItem** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems** items) = 0;

protected:
    ~IShellItemArray() = default;
};

// Declared ahead because IExplorerCommand::EnumSubCommands names it before its definition below.
struct IEnumExplorerCommand;

struct IExplorerCommand : public IUnknown {
    // Texts are returned in task memory (SHStrDupW); the caller frees them.
    virtual HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* items, LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* items, LPWSTR* icon) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray* items, LPWSTR* tip) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* items, IBindCtx* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** commands) = 0;

protected:
    ~IExplorerCommand() = default;
};

struct IEnumExplorerCommand : public IUnknown {
    // Follows the usual COM enumerator pattern: it fills up to count pointers and reports in
    // fetched how many it gave.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumExplorerCommand** copy) = 0;

protected:
    ~IEnumExplorerCommand() = default;
};

// An object that may be called from any apartment; it has no methods of its own.
struct IAgileObject : public IUnknown {
protected:
    // Protected like the others; the struct exists so that IID_IAgileObject names an interface
    // that can be queried.
    ~IAgileObject() = default;
};
