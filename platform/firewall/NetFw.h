// The Windows Firewall policy interfaces: the policy class NetFwPolicy2 with INetFwPolicy2 and
// its rule collection INetFwRules, declared in their documented method order.
#pragma once

#include "platform/com/Automation.h"

// The profile values are single bits, and several of them OR together into the LONG masks of
// get_CurrentProfileTypes and EnableRuleGroup. For example, DOMAIN | PUBLIC is 0x5. ALL sets every
// bit below the sign bit.
enum NET_FW_PROFILE_TYPE2 {
    NET_FW_PROFILE2_DOMAIN = 0x1,
    NET_FW_PROFILE2_PRIVATE = 0x2,
    NET_FW_PROFILE2_PUBLIC = 0x4,
    NET_FW_PROFILE2_ALL = 0x7FFFFFFF,
};

// NET_FW_ACTION_MAX is one past the last real action, not an action itself.
enum NET_FW_ACTION { NET_FW_ACTION_BLOCK = 0, NET_FW_ACTION_ALLOW = 1, NET_FW_ACTION_MAX = 2 };

enum NET_FW_MODIFY_STATE {
    NET_FW_MODIFY_STATE_OK = 0,
    NET_FW_MODIFY_STATE_GP_OVERRIDE = 1,
    NET_FW_MODIFY_STATE_INBOUND_BLOCKED = 2,
};

// The class identifier that creates the policy object. The three identifiers that follow name the
// interfaces asked for through QueryInterface. The bytes are fixed and must match exactly.
inline constexpr CLSID CLSID_NetFwPolicy2 = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
inline constexpr IID IID_INetFwPolicy2 = {0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};
inline constexpr IID IID_INetFwRules = {0x9C4C6277, 0x5027, 0x441E, {0xAF, 0xAE, 0xCA, 0x1F, 0x54, 0x2D, 0xA0, 0x09}};
inline constexpr IID IID_INetFwRule = {0xAF230D27, 0xBABA, 0x4E42, {0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2}};

// A rule. The system only asks whether one exists, so its own properties are not declared
// here; the stand-in's rule objects answer IUnknown and IDispatch.
struct INetFwRule : public IDispatch {
protected:
    // Because the destructor is protected, a caller cannot delete a rule through this pointer. Its
    // lifetime goes through the IUnknown reference count instead.
    ~INetFwRule() = default;
};

// Only declared, because it appears only behind a pointer in get_ServiceRestriction.
struct INetFwServiceRestriction;

// Callers reach each method by its slot after IDispatch's methods. Adding, removing or reordering
// a method here moves every later slot.
struct INetFwRules : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(BSTR name) = 0;
    // Looks a rule up by its name and hands back an interface pointer to it.
    virtual HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) = 0;
    // The doubled underscore is the get_ prefix followed by the property name _NewEnum.
    virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) = 0;

protected:
    ~INetFwRules() = default;
};

// Most getters and setters take one profile value, while get_CurrentProfileTypes gives a LONG
// bitmask. Slot order matters here just as it does for INetFwRules.
struct INetFwPolicy2 : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* profileTypesBitmask) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType, VARIANT* interfaces) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType, VARIANT interfaces) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* block) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL block) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                VARIANT_BOOL* disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                VARIANT_BOOL disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction** restriction) = 0;
    // Unlike the per-profile methods, this takes a LONG so that several profile bits can be passed
    // at once.
    virtual HRESULT STDMETHODCALLTYPE EnableRuleGroup(LONG profileTypesBitmask, BSTR group, VARIANT_BOOL enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(LONG profileTypesBitmask, BSTR group,
                                                         VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION* action) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION action) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType,
                                                                NET_FW_ACTION* action) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType,
                                                                NET_FW_ACTION action) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR group, VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE* modifyState) = 0;

protected:
    // Protected for the same reason as the rule's destructor: release the object through its
    // reference count, never with delete.
    ~INetFwPolicy2() = default;
};
