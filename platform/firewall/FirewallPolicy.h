// The built-in NetFwPolicy2 class. The machine's firewall is the machine-root document
// "firewall.json", read afresh by every call:
//   {"rules": ["name", ...],              rule names (compared exactly)
//    "currentProfiles": 2,                bitmask of NET_FW_PROFILE_TYPE2 (default: private)
//    "enabled": {"1": true, "2": false},  per profile bit (default: enabled)
//    "failing": ["get_Rules", ...]}       calls that fail with E_FAIL: "create", "get_Rules",
//                                         "Item", "get_CurrentProfileTypes", "get_FirewallEnabled"
// Calls the system does not make answer E_NOTIMPL.
#pragma once

#include "platform/firewall/NetFw.h"

namespace standin {

HRESULT createFirewallPolicy(REFIID riid, void** object);

} // namespace standin
