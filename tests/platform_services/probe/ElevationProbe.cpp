// Exits with 1 when it runs as a member of the Administrators group, 0 when not, 2 when the
// test fails.
#include "platform/win32.h"

int main()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
        return 2;
    BOOL member = FALSE;
    const BOOL asked = CheckTokenMembership(nullptr, admins, &member);
    FreeSid(admins);
    return !asked ? 2 : member ? 1 : 0;
}
