// Kestrune.dll loaded into the test process as Explorer loads it, on a machine of its own with
// the outer client's install folder registered, and Explorer's calls as small helpers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace kestrunetest {

extern const std::wstring kInstallIcons; // the install folder's icon reference, without the number

// Runs one call that fills a task-memory text; the text ("(null)" when none), freed.
std::wstring text(HRESULT& result, const std::function<HRESULT(LPWSTR*)>& call);

class KestruneTest : public qmtest::MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new root command from the module's factory (null on failure, reported).
    IExplorerCommand* makeRoot();
    // The root's sub-commands after a title request for the paths (items with these paths).
    std::vector<IExplorerCommand*> subCommandsFor(IExplorerCommand* root, const std::vector<std::wstring>& paths);
    static void releaseAll(std::vector<IExplorerCommand*>& commands);

    void* module = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    long taskMemoryBefore = 0;
};

} // namespace kestrunetest
