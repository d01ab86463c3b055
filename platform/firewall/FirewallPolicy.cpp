#include "platform/firewall/FirewallPolicy.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/com/RefCounted.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

// NET_FW_PROFILE2_PRIVATE, the profile reported when the document gives no integer
// currentProfiles.
constexpr LONG kDefaultProfiles = NET_FW_PROFILE2_PRIVATE;

nlohmann::json firewallDocument()
{
    return readMachineJson("firewall.json");
}

// True only when the document has a failing array holding this exact call name, as {"failing":
// ["Item"]} does for Item; non-string entries are ignored.
bool failing(const char* call)
{
    const nlohmann::json document = firewallDocument();
    const auto list = document.find("failing");
    if (list == document.end() || !list->is_array())
        return false;
    for (const auto& entry : *list)
        if (entry.is_string() && entry.get<std::string>() == call)
            return true;
    return false;
}

// The reference count, QueryInterface for IUnknown, IDispatch and the interface itself, and
// IDispatch's methods (not implemented).
template <typename Interface>
class DispatchObject : public standin::RefCounted<Interface> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // *object is cleared before any refusal, and AddRef counts the reference the caller now
        // holds.
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != iid_)
            return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

protected:
    // iid_ is a reference, so the IID passed must outlive the object, as the global IID constants
    // do.
    explicit DispatchObject(const IID& iid) : iid_(iid) {}
    virtual ~DispatchObject() = default;

private:
    const IID& iid_;
};

// The rule Item returns; it holds no data from the entry it was found by.
class FirewallRule final : public DispatchObject<INetFwRule> {
public:
    FirewallRule() : DispatchObject(IID_INetFwRule) {}
};

class FirewallRules final : public DispatchObject<INetFwRules> {
public:
    FirewallRules() : DispatchObject(IID_INetFwRules) {}

    HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Add(INetFwRule*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Remove(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) override
    {
        if (rule == nullptr)
            return E_POINTER;
        *rule = nullptr;
        if (failing("Item"))
            return E_FAIL;
        // A null BSTR is read as an empty name, since SysStringLen gives 0 for it; the UTF-16 name
        // is compared as UTF-8 with each string of rules, case-sensitively: with rules ["Allow
        // A"], L"Allow A" gives S_OK and L"allow a" does not.
        const std::string wanted = utf16ToUtf8(std::wstring(name != nullptr ? name : L"", SysStringLen(name)));
        const nlohmann::json document = firewallDocument();
        const auto rules = document.find("rules");
        if (rules != document.end() && rules->is_array())
            for (const auto& entry : *rules)
                if (entry.is_string() && entry.get<std::string>() == wanted) {
                    *rule = new FirewallRule();
                    return S_OK;
                }
        // A name not in rules, or no rules array, gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
        // with *rule null.
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

class FirewallPolicy final : public DispatchObject<INetFwPolicy2> {
public:
    FirewallPolicy() : DispatchObject(IID_INetFwPolicy2) {}

    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* profiles) override
    {
        if (profiles == nullptr)
            return E_POINTER;
        if (failing("get_CurrentProfileTypes"))
            return E_FAIL;
        // Example: {"currentProfiles": 5} reports 5, while a missing or non-integer value reports
        // the private profile.
        const nlohmann::json value = firewallDocument().value("currentProfiles", nlohmann::json(kDefaultProfiles));
        *profiles = value.is_number_integer() ? value.get<LONG>() : kDefaultProfiles;
        return S_OK;
    }
    // Enabled when any profile of the mask is enabled; a mask of no known profile is invalid.
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profiles, VARIANT_BOOL* enabled) override
    {
        if (enabled == nullptr)
            return E_POINTER;
        if (failing("get_FirewallEnabled"))
            return E_FAIL;
        // Domain, private and public are the bits 1, 2 and 4; a mask such as 8 that holds none of
        // them gives E_INVALIDARG and leaves *enabled unset.
        const LONG known = NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
        if ((profiles & known) == 0)
            return E_INVALIDARG;
        const nlohmann::json states = firewallDocument().value("enabled", nlohmann::json::object());
        bool on = false;
        for (LONG bit : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
            // Each profile counts as enabled unless enabled has its bit's decimal number as key
            // with a boolean false: {"enabled": {"2": false}} makes mask 2 false but mask 6 true,
            // as public has no entry.
            const auto state = states.is_object() ? states.find(std::to_string(bit)) : states.end();
            const bool bitOn = state == states.end() || !state->is_boolean() || state->get<bool>();
            on = on || ((profiles & bit) != 0 && bitOn);
        }
        *enabled = on ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // This method and the others below that answer E_NOTIMPL write nothing to their
    // out-parameters.
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2,
                                                                               VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2,
                                                                               VARIANT_BOOL) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) override
    {
        if (rules == nullptr)
            return E_POINTER;
        *rules = nullptr;
        if (failing("get_Rules"))
            return E_FAIL;
        *rules = new FirewallRules();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableRuleGroup(LONG, BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(LONG, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE*) override { return E_NOTIMPL; }
};

} // namespace

HRESULT createFirewallPolicy(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // failing("create") makes creation itself fail before any object is made.
    if (failing("create"))
        return E_FAIL;
    auto* policy = new FirewallPolicy();
    // QueryInterface adds the caller's reference and Release gives up this function's, so with an
    // unsupported riid E_NOINTERFACE is returned, *object is null and no reference is kept here.
    const HRESULT result = policy->QueryInterface(riid, object);
    policy->Release();
    return result;
}

} // namespace standin
