/*
 * Checks the pictures of the context menu's popup and entries. It covers their size at each
 * monitor DPI and their lifetime tied to the loaded module. It also covers what the menu shows
 * when the module cannot find its own resources or GDI+ is not running. MenuBitmapsTest adds
 * bitmapSizes, which runs a menu query and lists the title's size followed by each entry's.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "tests/shell_tessary/ContextMenuFixture.h"
#include "tests/shell_tessary/TessaryModule.h"

namespace {

using qmtest::ContextMenuTest;
using qmtest::popupOf;
using Json = nlohmann::json;

class MenuBitmapsTest : public ContextMenuTest {
protected:
    // The title's and the entries' bitmap sizes (null where an entry has none).
    Json bitmapSizes()
    {
        HRESULT result = E_UNEXPECTED;
        const Json popup = popupOf(queryMenu(result));
        // value falls back to null where there is no bitmapSize, so a query without pictures gives
        // three nulls.
        Json sizes = Json::array({popup.value("bitmapSize", Json())});
        for (const Json& entry : popup["submenu"])
            sizes.push_back(entry.value("bitmapSize", Json()));
        return sizes;
    }
};

TEST_F(MenuBitmapsTest, PicturesAreScaledToTheMonitorsDpi)
{
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    struct Case {
        const char* name;
        Json display;
        Json size;
    } cases[] = {
        {"default", Json::object(), {16, 16}},
        {"96", {{"dpi", 96}}, {16, 16}},
        {"120", {{"dpi", 120}}, {20, 20}},
        {"144", {{"dpi", 144}}, {24, 24}},
        {"480", {{"dpi", 480}}, {80, 80}},
        {"no monitor: 96", {{"monitor", false}, {"dpi", 144}}, {16, 16}},
        {"failing call: 96", {{"dpiResult", E_FAIL}, {"dpi", 144}}, {16, 16}},
        {"0: no picture", {{"dpi", 0}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(standin::setMachineFact("display", c.display));
        // Pictures scale as 16 times dpi over 96, so 144 gives 24 and 480 gives 80. With no
        // monitor or a failing DPI call, 96 is used, and 0 gives no picture.
        EXPECT_EQ(bitmapSizes(), Json({c.size, c.size, c.size}));
    }
}

TEST_F(MenuBitmapsTest, MenusReuseTheModulesBitmapsWhichGoWithIt)
{
    const long before = standin::liveBitmaps();
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    bitmapSizes();
    const long kept = standin::liveBitmaps();
    // Three bitmaps, the title's and the two entries', are made on the first query and kept.
    EXPECT_EQ(kept, before + 3);
    for (int i = 0; i < 100; ++i) // each menu is a pipe conversation of some 50 ms
        bitmapSizes();
    EXPECT_EQ(standin::liveBitmaps(), kept);
    // Releasing and nulling both pointers lets CoFreeUnusedLibraries unload the module, which
    // frees its bitmaps, and makes TearDown skip its releases.
    init->Release();
    menu->Release();
    init = nullptr;
    menu = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_EQ(standin::liveBitmaps(), before);
}

TEST_F(MenuBitmapsTest, AModuleThatCannotFindItselfShowsNoPictures)
{
    // A copy under another name looks for "Tessary.dll" beside itself, which is not loaded.
    const std::string copy = machine.driveC() + "/Other.dll";
    std::filesystem::copy_file(qmtest::TessaryModule::path(), copy);
    // The fixture's objects are released before createObject overwrites both pointers.
    init->Release();
    menu->Release();
    createObject(copy);
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    EXPECT_EQ(bitmapSizes(), Json({nullptr, nullptr, nullptr}));
    // Each step of the resource lookup logs its own error.
    const std::string log = qmtest::shellLogWith("resourceData is null.");
    for (const char* line : {"hModule is null.", "resourceInformationHandle is null.", "resourceData is null."})
        EXPECT_NE(log.find(std::string("[error] ") + line), std::string::npos) << line;
}

class MenuWithoutGdiplusTest : public MenuBitmapsTest {
protected:
    // Runs before SetUp, so GDI+ is never started for these tests.
    MenuWithoutGdiplusTest() { gdiplus = false; }
};

TEST_F(MenuWithoutGdiplusTest, EntriesComeWithoutPictures)
{
    ASSERT_EQ(initialize({L"C:\\Sync\\a"}), S_OK);
    EXPECT_EQ(bitmapSizes(), Json({nullptr, nullptr, nullptr}));
    EXPECT_NE(qmtest::shellLogWith("bitmap is null.").find("[error] bitmap is null."), std::string::npos);
}

} // namespace
