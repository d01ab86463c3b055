// Security identifiers. A Linux user has the SID S-1-5-21-<a>-<b>-<c>-<1000 + uid>, where
// a-b-c identify the machine: the machine fact "machineSid" ("S-1-5-21-a-b-c") when set, else
// values derived from /etc/machine-id, so every process of the machine agrees.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};
using PSID = void*;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15

enum WELL_KNOWN_SID_TYPE {
    WinLocalSystemSid = 22,
    WinBuiltinAdministratorsSid = 26,
};

#define SECURITY_MAX_SID_SIZE 68

BOOL IsValidSid(PSID sid);
// Served: WinLocalSystemSid, the account the machine's services run as. Here that is a Linux
// user, named by the machine fact "serviceAccount" (default "root"), so its SID is that user's
// SID; the domain SID is not used. A short buffer gives ERROR_INSUFFICIENT_BUFFER with the size
// needed; an unknown account or another type gives ERROR_INVALID_PARAMETER.
BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD* size);
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID first, PSID second);
// The text form ("S-1-5-21-..."), in a buffer the caller frees with LocalFree.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);

namespace standin {

// The binary SID of a Linux user.
std::vector<BYTE> userSid(unsigned uid);

} // namespace standin
