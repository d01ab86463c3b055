/*
 * Loads the module with dlopen for each test, after setting the environment value its icon paths
 * are built from. It then resolves the two COM exports and records the live task-memory count.
 * TearDown checks that the module may unload, that task memory is back to that count and that no
 * shell item is alive. The helpers drive calls in shell order: a title request with a selection
 * fills the root's entries, and EnumSubCommands then hands those entries out.
 */
#include "tests/shell_kestrune/KestruneFixture.h"

#include <dlfcn.h>

#include "CommonPart/registry/RegistryUtil.h"
#include "shell/Kestrune/KestruneClass.h"
#include "tests/doubles/explorer/ShellItems.h"
#include "tests/support/ToolPath.h"

namespace kestrunetest {

const std::wstring kInstallIcons = L"C:\\Program Files\\Halvory\\dependent-file\\BrevanResource.dll,-";

void KestruneTest::SetUp()
{
    // The icon references the module returns start at this executable's folder, which
    // kInstallIcons matches; a test may overwrite the value before calling makeRoot.
    ASSERT_TRUE(setRegValueText(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                L"Halvory", {REG_SZ, L"C:\\Program Files\\Halvory\\Halvory.exe"}));
    module = ::dlopen(qmtest::toolPath("Kestrune.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(module, kDllGetClassObjectName));
    canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(module, kDllCanUnloadNowName));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    taskMemoryBefore = standin::liveTaskMemoryBlocks();
}

void KestruneTest::TearDown()
{
    // SetUp stopped before loading, so there is nothing to check or close.
    if (module == nullptr)
        return;
    // Whatever a test did, everything it made is released by now.
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(standin::liveTaskMemoryBlocks(), taskMemoryBefore);
    EXPECT_EQ(qmtest::ShellItemArray::liveItems(), 0);
    ::dlclose(module);
}

IExplorerCommand* KestruneTest::makeRoot()
{
    void* factory = nullptr;
    EXPECT_EQ(getClassObject(qm::kestrune::kExplorerCommandClass, IID_IClassFactory, &factory), S_OK);
    if (factory == nullptr)
        return nullptr;
    void* root = nullptr;
    EXPECT_EQ(static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, IID_IExplorerCommand, &root), S_OK);
    static_cast<IClassFactory*>(factory)->Release();
    return static_cast<IExplorerCommand*>(root);
}

// Returns "(null)" when the call leaves the pointer null, so a test can tell no text from an empty
// one. Otherwise the text is copied and freed with CoTaskMemFree, which keeps TearDown's
// task-memory balance intact.
std::wstring text(HRESULT& result, const std::function<HRESULT(LPWSTR*)>& call)
{
    LPWSTR value = nullptr;
    result = call(&value);
    if (value == nullptr)
        return L"(null)";
    std::wstring copy(value);
    CoTaskMemFree(value);
    return copy;
}

std::vector<IExplorerCommand*> KestruneTest::subCommandsFor(IExplorerCommand* root, const std::vector<std::wstring>& paths)
{
    auto* items = new qmtest::ShellItemArray(paths);
    HRESULT result = S_OK;
    // The title request is what queries the pipe and fills the root's entry list; the title itself
    // is discarded.
    text(result, [&](LPWSTR* title) { return root->GetTitle(items, title); });
    items->Release();
    std::vector<IExplorerCommand*> commands;
    IEnumExplorerCommand* enumerator = nullptr;
    if (root->EnumSubCommands(&enumerator) != S_OK)
        return commands;
    IExplorerCommand* batch[8] = {};
    ULONG fetched = 0;
    // Takes at most eight entries in one Next. The enumerator is released afterwards, so the
    // caller owns the returned commands and must release them.
    enumerator->Next(8, batch, &fetched);
    commands.assign(batch, batch + fetched);
    enumerator->Release();
    return commands;
}

void KestruneTest::releaseAll(std::vector<IExplorerCommand*>& commands)
{
    for (IExplorerCommand* command : commands)
        command->Release();
    commands.clear();
}

} // namespace kestrunetest
