/*
 * Tests shell-extension helpers: QISearch finding the interfaces of a multiply inherited object
 * through an offset table, SHStrDupW copying strings into task memory counted by
 * standin::liveTaskMemoryBlocks, and the recording of SetProcessDpiAwareness and MessageBoxW calls
 * in the shell event log that standin::readShellEvents reads back.
 */
#include <atomic>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "platform/shelllog/ShellEventLog.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

class ShellExtensionSupport : public qmtest::MachineTest {};

// An object with two faces, looked up by table.
struct TwoFaces : public IContextMenu, public IShellExtInit {
    // Starts at 1 for the stack object; Release never deletes, so the count only shows how many
    // references QueryInterface added.
    std::atomic<ULONG> count{1};
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        static const QITAB table[] = {
            {&IID_IContextMenu, static_cast<DWORD>(offsetof_face<IContextMenu>())},
            {&IID_IShellExtInit, static_cast<DWORD>(offsetof_face<IShellExtInit>())},
            {nullptr, 0},
        };
        return QISearch(this, table, riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU, UINT, UINT, UINT, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE, IDataObject*, HKEY) override { return E_NOTIMPL; }

    template <typename Face>
    std::ptrdiff_t offsetof_face()
    {
        // Casting this to a base class moves the pointer to that base's subobject, so the
        // difference is that subobject's offset.
        return reinterpret_cast<char*>(static_cast<Face*>(this)) - reinterpret_cast<char*>(this);
    }
};

TEST_F(ShellExtensionSupport, QISearchFindsFacesByTableAndIUnknownIsTheFirstRow)
{
    TwoFaces object;
    struct Case {
        const IID* iid;
        void* expected;
        HRESULT result;
    } cases[] = {
        {&IID_IContextMenu, static_cast<IContextMenu*>(&object), S_OK},
        {&IID_IShellExtInit, static_cast<IShellExtInit*>(&object), S_OK},
        {&IID_IUnknown, static_cast<IContextMenu*>(&object), S_OK},
        {&IID_IShellCopyHookW, nullptr, E_NOINTERFACE},
        {&IID_IClassFactory, nullptr, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        // The pointer starts non-null so that the failing cases show it is cleared.
        void* face = &object;
        const ULONG before = object.count;
        EXPECT_EQ(object.QueryInterface(*c.iid, &face), c.result);
        EXPECT_EQ(face, c.expected);
        // A found interface adds exactly one reference, and a miss adds none.
        EXPECT_EQ(object.count, before + (c.result == S_OK ? 1 : 0));
    }
    EXPECT_EQ(object.QueryInterface(IID_IContextMenu, nullptr), E_POINTER);
}

TEST_F(ShellExtensionSupport, SHStrDupWCopiesIntoTaskMemoryAndTheCountBalances)
{
    const long before = standin::liveTaskMemoryBlocks();
    LPWSTR copy = nullptr;
    ASSERT_EQ(SHStrDupW(L"同步 C:\\a", &copy), S_OK);
    EXPECT_EQ(std::wstring(copy), L"同步 C:\\a");
    LPWSTR empty = nullptr;
    ASSERT_EQ(SHStrDupW(L"", &empty), S_OK);
    // The empty string still takes a task-memory block, for its terminator.
    EXPECT_EQ(standin::liveTaskMemoryBlocks(), before + 2);
    CoTaskMemFree(copy);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(standin::liveTaskMemoryBlocks(), before);
    // Starting at a non-null value shows that a failed copy clears the output.
    LPWSTR none = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(SHStrDupW(nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SHStrDupW(L"x", nullptr), E_INVALIDARG);
}

TEST_F(ShellExtensionSupport, DpiAwarenessAndMessageBoxOwnersAreRecorded)
{
    // The first setting may already have been made by another test of this process.
    const HRESULT first = SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    EXPECT_TRUE(first == S_OK || first == E_ACCESSDENIED);
    EXPECT_EQ(SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE), E_ACCESSDENIED);
    // Rejected as outside the awareness levels, yet still logged, as events[2] shows.
    EXPECT_EQ(SetProcessDpiAwareness(static_cast<PROCESS_DPI_AWARENESS>(7)), E_INVALIDARG);
    MessageBoxW(reinterpret_cast<HWND>(0x1234), L"t", L"c", MB_OK);
    const auto events = standin::readShellEvents();
    // One event per call, in call order, including the refused second setting and the message box.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["event"], "SetProcessDpiAwareness");
    EXPECT_EQ(events[0]["value"], PROCESS_PER_MONITOR_DPI_AWARE);
    EXPECT_EQ(events[2]["result"], E_INVALIDARG);
    EXPECT_EQ(events[3]["owner"], 0x1234);
}

} // namespace
