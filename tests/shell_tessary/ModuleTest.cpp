/*
 * Loads the module directly through TessaryModule and checks its class objects, reference counts,
 * exports and isolation. factory asks getClassObject for an IClassFactory, and the tests create
 * objects through it while watching canUnloadNow. That answers S_FALSE while an object or server
 * lock is alive and S_OK once none is left. Two tests use nm and the dynamic loader. They check
 * that the module exports only DllGetClassObject and DllCanUnloadNow besides the shared classes,
 * and that a second module in the same process keeps its own copy of shared code.
 */
#include <array>
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/shelllog/ShellEventLog.h"
#include "platform/win32.h"
#include "tests/shell_tessary/TessaryModule.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

using qmtest::kContextMenuClass;
using qmtest::kCopyHookClass;

class TessaryModuleTest : public qmtest::MachineTest {
protected:
    qmtest::TessaryModule module;

    IClassFactory* factory(const CLSID& clsid)
    {
        void* object = nullptr;
        // EXPECT rather than ASSERT since the helper returns a value; callers check the result for
        // null.
        EXPECT_EQ(module.getClassObject(clsid, IID_IClassFactory, &object), S_OK);
        return static_cast<IClassFactory*>(object);
    }
};

TEST_F(TessaryModuleTest, BothClassesMakeTheSameObjectAndOthersMakeNothing)
{
    ASSERT_TRUE(module.loaded());
    // Both class ids give the same kind of object exposing both the context menu and the copy
    // hook.
    for (const CLSID* clsid : {&kCopyHookClass, &kContextMenuClass}) {
        IClassFactory* made = factory(*clsid);
        ASSERT_NE(made, nullptr);
        void* unknown = nullptr;
        void* menu = nullptr;
        void* hook = nullptr;
        ASSERT_EQ(made->CreateInstance(nullptr, IID_IUnknown, &unknown), S_OK);
        auto* object = static_cast<IUnknown*>(unknown);
        EXPECT_EQ(object->QueryInterface(IID_IContextMenu, &menu), S_OK);
        EXPECT_EQ(menu, unknown); // IUnknown is the context-menu face
        EXPECT_EQ(object->QueryInterface(IID_IShellCopyHookW, &hook), S_OK);
        auto* copyHook = static_cast<ICopyHookW*>(hook);
        // A path outside any sync root is allowed.
        EXPECT_EQ(copyHook->CopyCallback(nullptr, FO_DELETE, 0, L"D:\\elsewhere", 0, nullptr, 0), static_cast<UINT>(IDYES));
        // Set to a non-null address so the check shows a refused QueryInterface clears the out
        // pointer.
        void* other = &other;
        EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(static_cast<IContextMenu*>(menu)->QueryContextMenu(nullptr, 0, 1, 10, 0), S_OK); // no program: nothing added
        copyHook->Release();
        static_cast<IUnknown*>(menu)->Release();
        // CreateInstance and the two QueryInterface calls each hold a reference; after two are
        // released one remains, so unloading is refused and the last Release returns 0.
        EXPECT_EQ(module.canUnloadNow(), S_FALSE);
        EXPECT_EQ(object->Release(), 0u);
        made->Release();
        EXPECT_EQ(module.canUnloadNow(), S_OK);
    }
    // A class id the module does not serve.
    const CLSID unknownClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* object = &object;
    EXPECT_EQ(module.getClassObject(unknownClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // A known class asked for an interface other than its factory's.
    EXPECT_EQ(module.getClassObject(kCopyHookClass, IID_IContextMenu, &object), E_NOINTERFACE);
    EXPECT_EQ(module.canUnloadNow(), S_OK); // nothing left alive
}

TEST_F(TessaryModuleTest, FactoryRefusesAggregationAndCountsServerLocks)
{
    ASSERT_TRUE(module.loaded());
    IClassFactory* made = factory(kCopyHookClass);
    ASSERT_NE(made, nullptr);
    struct Outer : IUnknown {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
    } outer;
    void* object = &object;
    // A non-null outer unknown asks for aggregation, which is refused with the out pointer
    // cleared.
    EXPECT_EQ(made->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(made->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(made->LockServer(TRUE), S_OK);
    // The factory drops to zero references, but the server lock still keeps the module loaded.
    EXPECT_EQ(made->Release(), 0u);
    EXPECT_EQ(module.canUnloadNow(), S_FALSE); // the lock holds it
    // A fresh factory to take the lock off again.
    IClassFactory* again = factory(kContextMenuClass);
    // The lock count belongs to the module, not to one factory, so a factory of the other class
    // can remove it.
    EXPECT_EQ(again->LockServer(FALSE), S_OK);
    again->Release();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST_F(TessaryModuleTest, NewObjectsAskForPerMonitorDpiAwareness)
{
    IClassFactory* made = factory(kCopyHookClass);
    void* object = nullptr;
    ASSERT_EQ(made->CreateInstance(nullptr, IID_IShellCopyHookW, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    made->Release();
    bool asked = false;
    // The request is looked for among the shell events logged while the object was made.
    for (const auto& event : standin::readShellEvents())
        asked = asked || (event["event"] == "SetProcessDpiAwareness" && event["value"] == PROCESS_PER_MONITOR_DPI_AWARE);
    EXPECT_TRUE(asked);
}

TEST_F(TessaryModuleTest, UnloadsAndLoadsAgain)
{
    for (int round = 0; round < 3; ++round) {
        // Each round uses its own TessaryModule, and canUnloadNow must be S_OK once its factory is
        // released.
        qmtest::TessaryModule another;
        ASSERT_TRUE(another.loaded());
        void* object = nullptr;
        ASSERT_EQ(another.getClassObject(kCopyHookClass, IID_IClassFactory, &object), S_OK);
        static_cast<IUnknown*>(object)->Release();
        EXPECT_EQ(another.canUnloadNow(), S_OK);
    }
}

// The names a module exports besides the classes of the shared code.
std::set<std::string> plainExports(const std::string& path)
{
    std::set<std::string> plain;
    // The path is single-quoted for the shell, and -C demangles names so the class prefixes below
    // can be matched.
    FILE* pipe = ::popen(("nm -D --defined-only -C '" + path + "'").c_str(), "r");
    // If the pipe cannot be opened the set comes back empty, and the comparison with the pair
    // fails.
    if (pipe == nullptr)
        return plain;
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        const std::string text(line.data());
        // Each nm line holds an address, a type and a name, and the name starts after the second
        // space: an address, T and DllCanUnloadNow give DllCanUnloadNow.
        std::string name = text.substr(text.find(' ', text.find(' ') + 1) + 1);
        name = name.substr(0, name.find('\n'));
        // rfind at position 0 is a prefix test, leaving out names of the shared StringUtil and
        // ShellHandler classes.
        if (name.rfind("StringUtil::", 0) != 0 && name.rfind("ShellHandler::", 0) != 0)
            plain.insert(name);
    }
    ::pclose(pipe);
    return plain;
}

TEST_F(TessaryModuleTest, ExportsOnlyTheClassObjectPairAndTheSharedClasses)
{
    const std::set<std::string> pair{"DllCanUnloadNow", "DllGetClassObject"};
    EXPECT_EQ(plainExports(qmtest::TessaryModule::path()), pair);
    // The second tool module is held to the same rule.
    EXPECT_EQ(plainExports(qmtest::toolPath("Kestrune.dll")), pair);
}

TEST_F(TessaryModuleTest, TwoModulesInOneProcessKeepTheirOwnCode)
{
    // RTLD_LOCAL keeps the second module's symbols out of the global scope.
    void* other = ::dlopen(qmtest::toolPath("Kestrune.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(other, nullptr);
    auto otherGet = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(other, kDllGetClassObjectName));
    ASSERT_NE(otherGet, nullptr);
    EXPECT_NE(otherGet, module.getClassObject);
    void* object = nullptr;
    // The second module answers this class with E_INVALIDARG, while the fixture's module gives a
    // factory.
    EXPECT_EQ(otherGet(kCopyHookClass, IID_IClassFactory, &object), E_INVALIDARG); // Kestrune's answer
    ASSERT_EQ(module.getClassObject(kCopyHookClass, IID_IClassFactory, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    // The shared text class: each module binds to its own copy.
    const char* symbol = "_ZN10StringUtil6toUtf8B5cxx11EPKwi";
    // RTLD_NOLOAD returns a handle only to the module the fixture already loaded; closing it right
    // after dlsym drops just that extra reference.
    void* self = ::dlopen(qmtest::TessaryModule::path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* mine = ::dlsym(self, symbol);
    ::dlclose(self);
    // Looked up through each module's own handle, the same name resolves inside that module.
    void* theirs = ::dlsym(other, symbol);
    EXPECT_NE(mine, nullptr);
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(mine, theirs);
    ::dlclose(other);
}

} // namespace
