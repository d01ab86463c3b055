// A small in-process server for the tests: serves three classes whose objects only know
// IUnknown, counts its live objects for DllCanUnloadNow, and notes each register and unregister
// call as a line "register <module>" or "unregister <module>" in the file "server-calls.txt" of
// the machine root (QM_MACHINE_ROOT). The tests copy it under the file names they need.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>

#include "platform/com/ComServer.h"

namespace {

// The third entry equals kServedClass in the tests; the tests also use a class outside this list
// to get CLASS_E_CLASSNOTAVAILABLE.
constexpr CLSID kServedClasses[] = {
    {0xA622C081, 0xAE71, 0x4458, {0xBC, 0x85, 0xCA, 0xE6, 0x41, 0x43, 0x9B, 0xFA}},
    {0x67BD5563, 0xA306, 0x4401, {0x82, 0xE6, 0x1F, 0x1F, 0x3B, 0x34, 0x02, 0xAC}},
    {0x3F2504E0, 0x4F89, 0x11D3, {0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01}},
};

// Counts live TestObject instances plus the references handed out on the factory, so either one
// keeps DllCanUnloadNow at S_FALSE.
std::atomic<long> liveObjects{0};
// Net LockServer count: each lock adds 1 and each unlock takes 1 away.
std::atomic<long> serverLocks{0};

class TestObject final : public IUnknown {
public:
    TestObject() { ++liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (!(riid == IID_IUnknown))
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Private, so that only Release can destroy an object, after its last reference is gone.
    ~TestObject() { --liveObjects; }
    // The creator holds the first reference.
    std::atomic<ULONG> references_{1};
};

class TestFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory))
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    // The factory is a static object with no count of its own. Each reference moves liveObjects
    // instead, and the fixed return values only tell callers that it is still alive.
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        ++liveObjects;
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        --liveObjects;
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The new object starts with one reference. On success QueryInterface adds a second and
        // Release drops the creator's, so the caller ends up holding 1. On failure the count goes
        // from 1 to 0 and the object is deleted.
        auto* created = new TestObject();
        const HRESULT result = created->QueryInterface(riid, object);
        created->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

TestFactory factory;

bool served(REFCLSID clsid)
{
    for (const auto& entry : kServedClasses)
        if (entry == clsid)
            return true;
    return false;
}

HRESULT noteCall(const char* what)
{
    const char* root = std::getenv("QM_MACHINE_ROOT");
    Dl_info info{};
    // dladdr on a function of this module gives the file the module was loaded from, which is the
    // copy the tests made, not the build output.
    if (root == nullptr || ::dladdr(reinterpret_cast<void*>(&noteCall), &info) == 0 || info.dli_fname == nullptr)
        return E_FAIL;
    // Appending lets register and unregister calls from separate runs pile up as lines.
    FILE* file = std::fopen((std::string(root) + "/server-calls.txt").c_str(), "a");
    if (file == nullptr)
        return E_FAIL;
    std::fprintf(file, "%s %s\n", what, info.dli_fname);
    std::fclose(file);
    return S_OK;
}

} // namespace

QM_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // The class is checked before the interface, so an unserved class fails the same way for any
    // riid.
    if (!served(clsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}

QM_COM_EXPORT HRESULT DllCanUnloadNow()
{
    // S_OK only when no object, factory reference or lock is left.
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

QM_COM_EXPORT HRESULT DllRegisterServer()
{
    return noteCall("register");
}

QM_COM_EXPORT HRESULT DllUnregisterServer()
{
    return noteCall("unregister");
}
