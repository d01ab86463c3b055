// The classic context menu as Explorer reaches it: the class entry written by the installing
// side, CoCreateInstance, GDI+ running, and the sync program's pipe played by the scripted
// server. Helpers call the object's two faces the way Explorer does.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/gdi/GdiPlus.h"
#include "platform/win32.h"
#include "tests/doubles/apppipe/AppPipeDouble.h"
#include "tests/doubles/explorer/SelectionDataObject.h"
#include "tests/support/TestMachine.h"

namespace qmtest {

inline constexpr UINT kFirstCommand = 100;

class ContextMenuTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the module file as the context-menu class and makes an object of it.
    void createObject(const std::string& modulePath);
    HRESULT initialize(const std::vector<std::wstring>& paths,
                       SelectionDataObject::ListForm form = SelectionDataObject::ListForm::Wide);
    // QueryContextMenu into a menu of Explorer's own entries "x", "y"; the menu's tree after it.
    nlohmann::json queryMenu(HRESULT& result, UINT index = 1, UINT flags = CMF_NORMAL);
    HRESULT invokeOffset(UINT offset);
    HRESULT invokeVerb(const std::wstring& verb);

    AppPipeDouble server;
    IShellExtInit* init = nullptr;
    IContextMenu* menu = nullptr;
    bool gdiplus = true;

private:
    ULONG_PTR gdiplusToken_ = 0;
};

// The popup's entry of a menu tree made by queryMenu at position 1.
inline const nlohmann::json& popupOf(const nlohmann::json& tree)
{
    return tree.at(2);
}

} // namespace qmtest
