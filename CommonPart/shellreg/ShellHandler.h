// Registry entries under HKEY_CLASSES_ROOT that make a module an in-process COM server and hook
// it into Explorer as a context-menu handler. Nothing is logged; every failure is the HRESULT.
#pragma once

#include <string>

#include "platform/win32.h"

class ShellHandler {
public:
    // CLSID\{id} (default: the friendly name, ContextMenuOptIn) and CLSID\{id}\InprocServer32
    // (default: the module, ThreadingModel). Stops at the first failing step; nothing is rolled
    // back. E_INVALIDARG for a null module or threading model.
    static HRESULT RegisterInprocServer(const wchar_t* module, const GUID& clsid, const wchar_t* friendlyName,
                                        const wchar_t* threadingModel);
    // Deletes CLSID\{id} with everything below it.
    static HRESULT UnregisterInprocServer(const GUID& clsid);

    // <type>\shellex\ContextMenuHandlers\<name> = {id}. A file type that begins with '.' is
    // replaced by the program id its key names, when it names one.
    static HRESULT RegisterShellExtContextMenuHandler(const wchar_t* fileType, const GUID& clsid,
                                                      const wchar_t* friendlyName);
    static HRESULT UnregisterShellExtContextMenuHandler(const wchar_t* fileType, const wchar_t* friendlyName);

    // CLSID\<id>\InProcServer32 with the module and ThreadingModel "Apartment".
    static HRESULT RegisterClassesClsid(wchar_t* clsidText, wchar_t* module);
    // Deletes CLSID\<id>\InProcServer32, then CLSID\<id> (which fails while it has other subkeys).
    static HRESULT UnRegisterClassesClsid(wchar_t* clsidText);

private:
    static HRESULT setClassesRootValue(const std::wstring& keyPath, const wchar_t* valueName, const wchar_t* text);
    static HRESULT getClassesRootValue(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& text,
                                       DWORD bufferBytes);
    static LONG deleteClassesRootTree(const std::wstring& keyPath);
    static HRESULT contextMenuHandlerKey(const wchar_t* fileType, const wchar_t* friendlyName, std::wstring& key);
};
