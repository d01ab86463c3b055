/*
 * Builds the security attributes for a server pipe. The constructor calls build, which runs a
 * fixed order of steps: make the SIDs of LOCAL SERVICE and the administrators, copy the process
 * user's SID, combine three allow entries into an access list, and put that list in a fresh
 * descriptor. Last, build points the attributes at the descriptor. The descriptor refers to acl_,
 * and the destructor frees both together with the SIDs. A failure at any step leaves descriptor_
 * null, which is what valid() reports. Callers must check valid() before they use attributes().
 */
#include "CommonPart/pipe/PipeAccessRules.h"

namespace {

// The SID of the process's user, empty when it cannot be read.
std::vector<BYTE> processUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::vector<BYTE> sid;
    DWORD length = 0;
    // The first call, with no buffer, only reports the size needed; a length of 0 means the query
    // failed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<BYTE> buffer(length);
    if (length > 0 && GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) {
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const BYTE* bytes = static_cast<const BYTE*>(user);
        // The SID is copied into a vector the object owns, so the token buffer and handle can be
        // released.
        sid.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

EXPLICIT_ACCESS_W allow(PSID sid, DWORD rights, TRUSTEE_TYPE type)
{
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = rights;
    // SET_ACCESS gives the trustee exactly these rights. With NO_INHERITANCE, no child object
    // takes the entry.
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = type;
    // With TRUSTEE_IS_SID, this field carries the SID pointer, not a name.
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}

} // namespace

// Ties the numeric constant in the header to the named flags: if the two ever differ, the build
// stops here.
static_assert(PipeAccessRules::kUserRights == (GENERIC_READ | SYNCHRONIZE | READ_CONTROL | FILE_WRITE_ATTRIBUTES |
                                                FILE_WRITE_EA | FILE_WRITE_DATA),
              "the user's rights are the generic file write rights without FILE_CREATE_PIPE_INSTANCE");

PipeAccessRules::PipeAccessRules()
{
    // build can fail after allocating the descriptor. Freeing it and setting it to null makes
    // valid() false; the SIDs and the access list are freed by the destructor.
    if (!build() && descriptor_ != nullptr) {
        LocalFree(descriptor_);
        descriptor_ = nullptr;
    }
}

PipeAccessRules::~PipeAccessRules()
{
    if (localService_ != nullptr)
        FreeSid(localService_);
    if (administrators_ != nullptr)
        FreeSid(administrators_);
    if (acl_ != nullptr)
        LocalFree(acl_);
    if (descriptor_ != nullptr)
        LocalFree(descriptor_);
}

bool PipeAccessRules::build()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SERVICE_RID, 0, 0, 0, 0, 0, 0, 0, &localService_) ||
        !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators_))
        return false;
    user_ = processUserSid();
    if (user_.empty())
        return false;
    EXPLICIT_ACCESS_W entries[3] = {
        allow(localService_, GENERIC_READ | GENERIC_WRITE, TRUSTEE_IS_WELL_KNOWN_GROUP),
        allow(administrators_, GENERIC_READ | GENERIC_WRITE, TRUSTEE_IS_ALIAS),
        allow(user_.data(), kUserRights, TRUSTEE_IS_USER),
    };
    if (SetEntriesInAclW(3, entries, nullptr, &acl_) != ERROR_SUCCESS)
        return false;
    descriptor_ = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (descriptor_ == nullptr || !InitializeSecurityDescriptor(descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(descriptor_, TRUE, acl_, FALSE))
        return false;
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = descriptor_;
    // Handles made with these attributes are not passed to child processes.
    attributes_.bInheritHandle = FALSE;
    return true;
}
