// The COM registration of the extension's copy-hook and context-menu handlers, regsvr32 runs
// and the Windows version gates.
#include "CommonPart/shellreg/ShellExtensionInstaller.h"

#include <spdlog/spdlog.h>

#include "CommonPart/shellreg/ShellHandler.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"

namespace {

// The copy-hook class is registered from its text form and the context-menu class is parsed with
// CLSIDFromString, so both strings must keep the braced GUID form.
const std::wstring kCopyHookClsid = L"{A622C081-AE71-4458-BC85-CAE641439BFA}";
const std::wstring kContextMenuClsid = L"{67BD5563-A306-4401-82E6-1F1F3B3402AC}";
// These are two spellings of one key. RegSetValueW gets the form with the trailing backslash,
// creating the key and writing its default value. RegDeleteKeyW gets the form without it and
// removes only this leaf key.
const std::wstring kCopyHookKeyForWrite = L"Directory\\shellex\\CopyHookHandlers\\QMCopyHook\\";
const std::wstring kCopyHookKeyForDelete = L"Directory\\shellex\\CopyHookHandlers\\QMCopyHook";
// The context-menu handler is registered under this class key. Because the name does not start
// with a dot, contextMenuHandlerKey uses it as is and looks up no ProgID.
const wchar_t* const kContextMenuFileType = L"AllFileSystemObjects";
const wchar_t* const kContextMenuClassName = L"Cloud context menu handler";
const wchar_t* const kContextMenuHandlerName = L"CloudContextMenuHandler";
const wchar_t* const kThreadingModel = L"Apartment";

struct WindowsVersion {
    unsigned major = 0, minor = 0, build = 0;
};

// Major and minor are the high and low words of dwFileVersionMS, and build is the high word of
// dwFileVersionLS. For example, MS 0x000A0000 and LS 0x55F00000 give 10.0.22000.
WindowsVersion systemVersion()
{
    VS_FIXEDFILEINFO info{}; // stays zero when the version cannot be read: 0.0.0
    getSystemFileVersion(info);
    return {HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS), HIWORD(info.dwFileVersionLS)};
}

// The full path starts the copy in the system folder rather than one found by searching. When the
// folder lookup fails, the bare name is returned and left for ShellExecuteExW to resolve.
std::wstring systemProgram(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return name;
    return std::wstring(folder) + L"\\" + name;
}

// The HRESULT's bits are handed to lastErrorText as a DWORD, and turning them into text is left to
// that function.
std::string errorText(HRESULT result)
{
    return lastErrorText(static_cast<DWORD>(result));
}

} // namespace

// Writes the copy-hook key and class, then the context-menu class and its handler. Copy-hook
// failures are only logged, so the result reflects the context-menu steps alone. A bad CLSID
// string or a failed server write returns early; otherwise the handler registration's HRESULT is
// returned.
HRESULT ShellExtensionInstaller::registerShellExtension(const std::wstring& dllPath)
{
    const LSTATUS hookWritten =
        RegSetValueW(HKEY_CLASSES_ROOT, kCopyHookKeyForWrite.c_str(), REG_SZ, kCopyHookClsid.c_str(), 0);
    if (hookWritten != ERROR_SUCCESS)
        spdlog::error("Server.Com.CopyHook handler key not written.{}", lastErrorText(static_cast<DWORD>(hookWritten)));

    // RegisterClassesClsid takes non-const wchar_t pointers, so the constant and the path are
    // copied into mutable strings first.
    std::wstring clsidText = kCopyHookClsid;
    std::wstring module = dllPath;
    const HRESULT copyHook = ShellHandler::RegisterClassesClsid(clsidText.data(), module.data());
    if (copyHook != S_OK)
        spdlog::error("Server.Com.CopyHook Register failed.{}", errorText(copyHook));
    else
        spdlog::critical("Server.Com.CopyHook Register successed.");

    CLSID contextMenu{};
    HRESULT result = CLSIDFromString(kContextMenuClsid.c_str(), &contextMenu);
    if (FAILED(result))
        return result;
    // The class and its InprocServer32 entry are written before the handler key that names the
    // class.
    result = ShellHandler::RegisterInprocServer(dllPath.c_str(), contextMenu, kContextMenuClassName, kThreadingModel);
    if (FAILED(result)) {
        spdlog::error("Server.Com.ContextMenu Register failed.{}", errorText(result));
        return result;
    }
    result = ShellHandler::RegisterShellExtContextMenuHandler(kContextMenuFileType, contextMenu, kContextMenuHandlerName);
    spdlog::critical("Server.Com.ContextMenu Register successed.");
    return result;
}

// Undoes registerShellExtension in the same order. The hook key's delete result is ignored and
// copy-hook failures are only logged. It returns early when removing the context-menu server
// fails; otherwise it returns the result of removing the handler key.
HRESULT ShellExtensionInstaller::unregisterShellExtension()
{
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kCopyHookKeyForDelete.c_str());

    std::wstring clsidText = kCopyHookClsid;
    const HRESULT copyHook = ShellHandler::UnRegisterClassesClsid(clsidText.data());
    if (copyHook != S_OK)
        spdlog::error("Server.Com.CopyHook Unregister failed.{}", errorText(copyHook));
    else
        spdlog::critical("Server.Com.CopyHook Unregister successed.");

    CLSID contextMenu{};
    HRESULT result = CLSIDFromString(kContextMenuClsid.c_str(), &contextMenu);
    if (FAILED(result))
        return result;
    result = ShellHandler::UnregisterInprocServer(contextMenu);
    if (FAILED(result)) {
        spdlog::error("Server.Com.ContextMenu Unregister failed.{}", errorText(result));
        return result;
    }
    result = ShellHandler::UnregisterShellExtContextMenuHandler(kContextMenuFileType, kContextMenuHandlerName);
    spdlog::critical("Server.Com.ContextMenu Unregister successed.");
    return result;
}

// Initializes COM, creates the copy-hook class in process as IUnknown, and releases it.
// CoUninitialize runs whenever CoInitialize succeeded, including S_FALSE, so the calls stay
// balanced. Any success code becomes S_OK and a failure HRESULT is returned unchanged.
HRESULT ShellExtensionInstaller::testCopyHookClass()
{
    HRESULT result = CoInitialize(nullptr);
    if (FAILED(result))
        return result;
    CLSID copyHook{};
    result = CLSIDFromString(kCopyHookClsid.c_str(), &copyHook);
    if (SUCCEEDED(result)) {
        IUnknown* instance = nullptr;
        result = CoCreateInstance(copyHook, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&instance));
        if (instance != nullptr)
            instance->Release();
    }
    CoUninitialize();
    return SUCCEEDED(result) ? S_OK : result;
}

// Asks COM to unload in-process servers that are no longer in use; the return value is always 0.
int ShellExtensionInstaller::freeUnusedLibraries()
{
    CoFreeUnusedLibraries();
    return 0;
}

// True means only that the file exists and regsvr32 was launched with /s, which is silent. Whether
// registration succeeded is not known here, and the quotes keep a path with spaces as one
// argument.
bool ShellExtensionInstaller::registerDll(std::wstring path)
{
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        spdlog::error("[registerDll] file is not exist.{}", wideToUtf8(path));
        return false;
    }
    launchProcess(systemProgram(L"regsvr32.exe"), L"/s \"" + path + L"\"");
    return true;
}

bool ShellExtensionInstaller::unregisterDll(std::wstring path)
{
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        spdlog::error("[unregisterDll] file is not exist. {}", wideToUtf8(path));
        return false;
    }
    launchProcess(systemProgram(L"regsvr32.exe"), L"/s /u \"" + path + L"\"");
    return true;
}

// SW_HIDE keeps the started program's window hidden. A launch failure is only logged, because the
// method returns nothing.
void ShellExtensionInstaller::launchProcess(std::wstring program, std::wstring parameters)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_DEFAULT; // the process is not waited for, so no handle is asked for
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info))
        spdlog::error("execute process failed.");
}

// Accepts a major version above 9, except 10.0 with a build of 16298 or lower. For example,
// 10.0.16299 passes, 10.0.16298 fails, and an unreadable version (0.0.0) fails.
bool ShellExtensionInstaller::isSystemSupported()
{
    const WindowsVersion version = systemVersion();
    spdlog::info("Current system version: {}.{}.{}", version.major, version.minor, version.build);
    if (version.major > 9 && !(version.major == 10 && version.minor == 0 && version.build <= 16298))
        return true;
    spdlog::error("The Current system version is not supported ");
    return false;
}

// True only for version 10.0 with a build of 22000 or higher; an unreadable version (0.0.0) gives
// false.
bool ShellExtensionInstaller::isWindows11()
{
    const WindowsVersion version = systemVersion();
    return version.major == 10 && version.minor == 0 && version.build >= 22000;
}
