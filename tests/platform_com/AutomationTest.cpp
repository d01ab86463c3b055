#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using Automation = qmtest::MachineTest;

TEST_F(Automation, SystemStringsKeepTheirLength)
{
    // A null source gives no string, and the length and free calls accept null, so no caller needs
    // to test for it first.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    for (const wchar_t* text : {L"", L"R", L"rule name"}) {
        BSTR copy = SysAllocString(text);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::wstring(copy), text);
        EXPECT_EQ(SysStringLen(copy), std::wstring(text).size());
        SysFreeString(copy);
    }
}

TEST_F(Automation, FirewallPolicyIsABuiltInDualClass)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&dispatch)),
              S_OK);
    INetFwPolicy2* policy = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_INetFwPolicy2, reinterpret_cast<void**>(&policy)), S_OK);
    IUnknown* other = nullptr;
    EXPECT_EQ(dispatch->QueryInterface(IID_INetFwRules, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(policy->put_FirewallEnabled(NET_FW_PROFILE2_PRIVATE, VARIANT_FALSE), E_NOTIMPL);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(policy->get_FirewallEnabled(NET_FW_PROFILE2_PUBLIC, &enabled), S_OK); // enabled by default
    EXPECT_EQ(enabled, VARIANT_TRUE);
    // Zero names no profile, so the query is refused instead of being answered with a default.
    EXPECT_EQ(policy->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(0), &enabled), E_INVALIDARG);

    standin::writeMachineJson("firewall.json", {{"rules", nlohmann::json::array({"R"})}});
    INetFwRules* rules = nullptr;
    ASSERT_EQ(policy->get_Rules(&rules), S_OK);
    BSTR present = SysAllocString(L"R");
    BSTR absent = SysAllocString(L"S");
    INetFwRule* rule = nullptr;
    EXPECT_EQ(rules->Item(present, &rule), S_OK);
    ASSERT_NE(rule, nullptr);
    rule->Release();
    // An unknown name clears the out pointer and reports a missing file, instead of leaving the
    // earlier rule in place.
    EXPECT_EQ(rules->Item(absent, &rule), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(rule, nullptr);
    SysFreeString(present);
    SysFreeString(absent);
    EXPECT_EQ(rules->Release(), 0u);
    // policy and dispatch share one reference count: the QueryInterface added a reference, so the
    // count goes from 2 to 1 here and to 0 on the next line.
    EXPECT_EQ(policy->Release(), 1u);
    EXPECT_EQ(dispatch->Release(), 0u);
    CoUninitialize();
}
