/*
 * Tests drag-and-drop file lists. dropOf builds a CF_HDROP block in global memory, and
 * DragQueryFileW counts, measures and copies its paths. ReleaseStgMedium frees a medium's block
 * unless an owner object was lent with it; in that case only the owner is released.
 * standin::liveGlobalBlocks counts live global blocks, so the test can see which block was freed.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

class DropFilesTest : public qmtest::MachineTest {};

// A CF_HDROP block as a data object hands it over.
HGLOBAL dropOf(const std::vector<std::wstring>& paths, BOOL wide = TRUE)
{
    // Each path ends with a zero unit and a further zero ends the list; for the two paths below
    // that is 14 + 8 + 1 = 23 units after the header.
    std::wstring list;
    for (const auto& path : paths)
        list += path + wchar_t(0);
    list += wchar_t(0);
    const SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(WCHAR);
    // GHND makes the block movable and zero-filled, so it has to be locked before it is written.
    HGLOBAL block = GlobalAlloc(GHND, size);
    auto* bytes = static_cast<char*>(GlobalLock(block));
    // The first field is the offset of the list from the start of the block, and the list starts
    // right after the header; the last field says whether the list is wide.
    DROPFILES header{sizeof(DROPFILES), {0, 0}, FALSE, wide};
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + sizeof(header), list.data(), list.size() * sizeof(WCHAR));
    GlobalUnlock(block);
    return block;
}

TEST_F(DropFilesTest, DragQueryFileCountsMeasuresAndCopiesWithTruncation)
{
    HGLOBAL drop = dropOf({L"C:\\Sync\\a.txt", L"C:\\同步\\b"});
    // Index 0xFFFFFFFF asks for the count; a null buffer asks for the path's length in units,
    // without the terminator.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 13u);
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 7u);
    // An index past the last path gives 0.
    EXPECT_EQ(DragQueryFileW(drop, 2, nullptr, 0), 0u);
    wchar_t buffer[32] = {};
    EXPECT_EQ(DragQueryFileW(drop, 1, buffer, 32), 7u);
    EXPECT_EQ(std::wstring(buffer), L"C:\\同步\\b");
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer, 4), 3u); // room for three units and the zero
    EXPECT_EQ(std::wstring(buffer), L"C:\\");
    GlobalFree(drop);
    HGLOBAL narrow = dropOf({L"C:\\x"}, FALSE);
    // The header marks this list as not wide, and DragQueryFileW then reports no files.
    EXPECT_EQ(DragQueryFileW(narrow, 0xFFFFFFFF, nullptr, 0), 0u);
    GlobalFree(narrow);
    EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
}

TEST_F(DropFilesTest, ReleaseStgMediumFreesTheBlockOrLetsTheOwnerRelease)
{
    struct Owner : IUnknown {
        int releases = 0;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(++releases); }
    } owner;
    const long before = standin::liveGlobalBlocks();
    STGMEDIUM own{};
    own.tymed = TYMED_HGLOBAL;
    own.hGlobal = dropOf({L"C:\\a"});
    STGMEDIUM lent{};
    lent.tymed = TYMED_HGLOBAL;
    HGLOBAL lentBlock = dropOf({L"C:\\b"});
    lent.hGlobal = lentBlock;
    lent.pUnkForRelease = &owner;
    EXPECT_EQ(standin::liveGlobalBlocks(), before + 2);
    ReleaseStgMedium(&own);
    ReleaseStgMedium(&lent);
    EXPECT_EQ(standin::liveGlobalBlocks(), before + 1); // the owner's block is the owner's
    EXPECT_EQ(owner.releases, 1);
    EXPECT_EQ(own.tymed, TYMED_NULL);
    EXPECT_EQ(own.hGlobal, nullptr);
    ReleaseStgMedium(nullptr);
    GlobalFree(lentBlock);
}

} // namespace
