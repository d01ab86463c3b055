// The module's exports, its factory and objects as COM sees them, and the module played by
// explorerhost in a process of its own.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/shellreg/ShellHandler.h"
#include "platform/paths/PathMapping.h"
#include "shell/Kestrune/KestruneClass.h"
#include "tests/doubles/apppipe/AppPipeDouble.h"
#include "tests/shell_kestrune/KestruneFixture.h"
#include "tests/shell_kestrune/HostRuns.h"
#include "tests/support/ToolPath.h"

namespace kestrunetest {
namespace {

using qm::kestrune::kExplorerCommandClass;

// A class id the module does not serve; it yields E_INVALIDARG only when the requested interface
// is one the export accepts.
const CLSID kOtherClass = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Offered by a projection's object base, not by this one.
const IID kIMarshal = {0x00000003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIWeakReferenceSource = {0x00000038, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

using ModuleTest = KestruneTest;

// The cases fix the order of checks. A null out pointer gives E_POINTER. An unknown interface
// gives E_NOINTERFACE whatever the class. Only for IClassFactory or IUnknown is the class
// compared, and a wrong class gives E_INVALIDARG.
TEST_F(ModuleTest, TheClassObjectIsCheckedPointerFirstThenInterfaceThenClass)
{
    EXPECT_EQ(getClassObject(kExplorerCommandClass, IID_IClassFactory, nullptr), E_POINTER);
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT result;
    } cases[] = {
        {"another interface of another class", &kOtherClass, &IID_IExplorerCommand, E_NOINTERFACE},
        {"another interface of the class", &kExplorerCommandClass, &IID_IContextMenu, E_NOINTERFACE},
        {"another class", &kOtherClass, &IID_IClassFactory, E_INVALIDARG},
        {"the factory", &kExplorerCommandClass, &IID_IClassFactory, S_OK},
        {"the factory as IUnknown", &kExplorerCommandClass, &IID_IUnknown, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The out pointer starts non-null (it points at itself), so the next check proves that a
        // failing call clears it.
        void* object = &object;
        EXPECT_EQ(getClassObject(*c.clsid, *c.iid, &object), c.result);
        EXPECT_EQ(object != nullptr, c.result == S_OK);
        if (object != nullptr)
            static_cast<IUnknown*>(object)->Release();
        // Each object got here is already released, so the module may unload after every case.
        EXPECT_EQ(canUnloadNow(), S_OK);
    }
}

TEST_F(ModuleTest, FactoryIgnoresAnOuterObjectAndCountsLocks)
{
    void* made = nullptr;
    ASSERT_EQ(getClassObject(kExplorerCommandClass, IID_IClassFactory, &made), S_OK);
    auto* factory = static_cast<IClassFactory*>(made);
    // The live factory alone keeps the module loaded.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    void* object = &object;
    // An outer object is not looked at: the caller gets a command of its own.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IExplorerCommand, &object), S_OK);
    ASSERT_NE(object, nullptr);
    // A count of 0 on the first Release shows the command is a separate object holding one
    // reference, not one tied to the factory passed as outer.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, &object), E_NOINTERFACE);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The factory's own count reaches 0 here, but the lock taken above still holds the module.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_FALSE); // the lock holds the module
    // A fresh factory is fetched because LockServer needs an object to call on. After the unlock
    // and its release, both counts are back to zero for TearDown.
    ASSERT_EQ(getClassObject(kExplorerCommandClass, IID_IClassFactory, &made), S_OK);
    EXPECT_EQ(static_cast<IClassFactory*>(made)->LockServer(FALSE), S_OK);
    static_cast<IUnknown*>(made)->Release();
}

TEST_F(ModuleTest, ReleasingMoreThanWasTakenEndsTheProcess)
{
    // EXPECT_DEATH runs the block in a child process and accepts any message, since the pattern is
    // empty. The first unlock cancels the unit the live factory holds, so the second would take
    // the module count below zero.
    EXPECT_DEATH(
        {
            void* made = nullptr;
            getClassObject(kExplorerCommandClass, IID_IClassFactory, &made);
            auto* factory = static_cast<IClassFactory*>(made);
            factory->LockServer(FALSE); // the factory's own unit
            factory->LockServer(FALSE); // below 0
        },
        "");
}

TEST_F(ModuleTest, ObjectsAnswerTheirInterfaceIUnknownAndAgility)
{
    IExplorerCommand* root = makeRoot();
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* name;
        const IID* iid;
        HRESULT result;
    } cases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"the command", &IID_IExplorerCommand, S_OK},
        {"agile", &IID_IAgileObject, S_OK},
        {"no marshaller", &kIMarshal, E_NOINTERFACE},
        {"no weak references", &kIWeakReferenceSource, E_NOINTERFACE},
        {"no enumerator", &IID_IEnumExplorerCommand, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The out pointer starts non-null so the check below shows that refused interfaces clear
        // it.
        void* face = &face;
        EXPECT_EQ(root->QueryInterface(*c.iid, &face), c.result);
        // Only these two are compared with root; the agile answer is only checked for being
        // non-null.
        if (*c.iid == IID_IUnknown || *c.iid == IID_IExplorerCommand) {
            EXPECT_EQ(face, root);
        }
        EXPECT_EQ(face != nullptr, c.result == S_OK);
        if (face != nullptr) {
            // Each successful query added one reference on top of makeRoot's, so releasing it
            // brings the count back to 1.
            EXPECT_EQ(static_cast<IUnknown*>(face)->Release(), 1u);
        }
    }
    EXPECT_EQ(root->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // The root entered the loop with exactly one reference, so AddRef gives 1 + 1 = 2.
    EXPECT_EQ(root->AddRef(), 2u);
    EXPECT_EQ(root->Release(), 1u);
    // The root alone still holds the module.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(root->Release(), 0u);
}

TEST_F(ModuleTest, ExplorerhostPlaysTheNewerMenuThroughTheRegisteredClass)
{
    // Registers the class under this id for the module's Windows path. The host tool then creates
    // the class, describes the root and its entries and invokes one, and the JSON it prints is
    // compared field by field.
    std::wstring clsid = L"{4E493BA1-F4AD-4E27-A721-6799D5A54728}";
    std::wstring path = standin::toWindowsPath(qmtest::toolPath("Kestrune.dll"));
    ASSERT_EQ(ShellHandler::RegisterClassesClsid(clsid.data(), path.data()), S_OK);
    const std::string icons = "C:\\Program Files\\Halvory\\dependent-file\\BrevanResource.dll,-";
    // Builds the record the host tool prints for one command: each query's result beside its
    // value, with the icon, state and flags calls expected to succeed.
    auto described = [](const nlohmann::json& title, HRESULT titleResult, const std::string& icon, int state,
                        int flags) {
        return nlohmann::json{{"titleResult", titleResult}, {"title", title},       {"iconResult", S_OK},
                              {"icon", icon},               {"stateResult", S_OK},  {"state", state},
                              {"flagsResult", S_OK},        {"flags", flags}};
    };
    // Gives the class, a selection of two paths separated by '|', and 1, which the expected
    // MENU_COMMAND:1 shows is the entry invoked.
    const std::string arguments = "command '{4E493BA1-F4AD-4E27-A721-6799D5A54728}' 'C:\\Sync\\p1|C:\\Sync\\p2' 1";
    {
        // The pipe double lives only in this block, so the second run finds no program to answer.
        qmtest::AppPipeDouble server;
        const std::vector<nlohmann::json> lines = runHost(arguments);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], nlohmann::json({{"sub", "command"},
                                            {"create", S_OK},
                                            {"root", described("Trovik同步空间", S_OK, icons + "110", 1, 1)},
                                            {"enumResult", S_OK},
                                            {"subCommands",
                                             {described("保持离线可用", S_OK, icons + "113", 0, 0),
                                              described("不占用电脑空间", S_OK, icons + "112", 0, 0)}},
                                            {"invoke", S_OK}}));
        // Every text was freed by its receiver, and the module may go.
        EXPECT_EQ(lines[1], nlohmann::json({{"taskMemoryBalance", 0}, {"canUnloadNow", S_OK}}));
        // The command goes out on its own connection after the two query lines, which makes it the
        // third line recorded. It may arrive after the host's output is read, hence the wait.
        ASSERT_TRUE(server.waitForLines(3, std::chrono::seconds(5)));
        // On the wire the two paths are joined by the 0x1E separator, not by the '|' used in the
        // arguments.
        EXPECT_EQ(server.lines()[2], "MENU_COMMAND:1:C:\\Sync\\p1\x1e" "C:\\Sync\\p2");
    }
    // Without the sync program: no title and no sub-commands; the state hides the label.
    const std::vector<nlohmann::json> lines = runHost(arguments);
    ASSERT_EQ(lines.size(), 2u);
    // With no program, the title and the enumeration both give E_NOTIMPL, and state and flags are
    // 4 instead of 1.
    EXPECT_EQ(lines[0], nlohmann::json({{"sub", "command"},
                                        {"create", S_OK},
                                        {"root", described(nullptr, E_NOTIMPL, icons + "110", 4, 4)},
                                        {"enumResult", E_NOTIMPL},
                                        {"subCommands", nlohmann::json::array()}}));
    EXPECT_EQ(lines[1], nlohmann::json({{"taskMemoryBalance", 0}, {"canUnloadNow", S_OK}}));
}

} // namespace
} // namespace kestrunetest
