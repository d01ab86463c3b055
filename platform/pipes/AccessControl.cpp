/*
 * Builds SIDs and access lists as byte blocks from LocalAlloc, laid out as their headers describe,
 * and fills security descriptors in place. A SID from AllocateAndInitializeSid can serve as the
 * trustee of an entry for SetEntriesInAclW, which copies it into the list.
 * SetSecurityDescriptorDacl then stores that list's pointer in a descriptor prepared by
 * InitializeSecurityDescriptor.
 */
#include "platform/pipes/AccessControl.h"

#include <cstring>
#include <vector>

#include "platform/base/ErrorMessages.h"
#include "platform/base/LastError.h"

namespace {

// A SID is these 8 bytes followed by one DWORD per sub-authority: byte 0 is the revision, byte 1
// the count, and bytes 2 to 7 the six authority bytes.
constexpr size_t kSidHeader = 8; // revision, count, authority
constexpr size_t kMaxSubAuthorities = 8;
// Each allowed entry is this 8-byte prefix (4-byte ACE_HEADER, 4-byte mask) followed by the whole
// SID.
constexpr size_t kAceHeader = sizeof(ACE_HEADER) + sizeof(DWORD); // header and mask

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

} // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6,
                              DWORD sub7, PSID* sid)
{
    if (authority == nullptr || sid == nullptr || subAuthorityCount > kMaxSubAuthorities)
        return fail(ERROR_INVALID_PARAMETER);
    const DWORD parts[kMaxSubAuthorities] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    // LPTR memory is zero-filled. Three sub-authorities give 8 + 3 * 4 = 20 bytes and a count of 0
    // gives 8; arguments past subAuthorityCount are ignored.
    auto* bytes = static_cast<BYTE*>(LocalAlloc(LPTR, kSidHeader + subAuthorityCount * sizeof(DWORD)));
    if (bytes == nullptr)
        return FALSE;
    bytes[0] = SID_REVISION;
    bytes[1] = subAuthorityCount;
    std::memcpy(bytes + 2, authority->Value, sizeof(authority->Value));
    std::memcpy(bytes + kSidHeader, parts, subAuthorityCount * sizeof(DWORD));
    *sid = bytes;
    return TRUE;
}

PVOID FreeSid(PSID sid)
{
    LocalFree(sid);
    return nullptr;
}

DWORD SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl)
{
    if (newAcl == nullptr || (count > 0 && entries == nullptr))
        return ERROR_INVALID_PARAMETER;
    if (oldAcl != nullptr)
        return ERROR_CALL_NOT_IMPLEMENTED;
    // The first pass checks every entry and sums the size before anything is allocated, so a
    // refused entry leaves *newAcl untouched; the second pass writes the list.
    size_t size = sizeof(ACL);
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_W& entry = entries[i];
        if (entry.Trustee.TrusteeForm != TRUSTEE_IS_SID ||
            (entry.grfAccessMode != GRANT_ACCESS && entry.grfAccessMode != SET_ACCESS))
            return ERROR_CALL_NOT_IMPLEMENTED;
        if (!IsValidSid(entry.Trustee.ptstrName))
            return ERROR_INVALID_SID;
        // Example: one trustee whose SID has two sub-authorities (16 bytes) gives 8 + 8 + 16 = 32
        // bytes.
        size += kAceHeader + GetLengthSid(entry.Trustee.ptstrName);
    }
    // AclSize is a WORD, so a list over 65535 bytes is refused; every single entry then also fits
    // its WORD AceSize.
    if (size > 0xFFFFu)
        return ERROR_INVALID_PARAMETER;
    auto* bytes = static_cast<BYTE*>(LocalAlloc(LPTR, size));
    if (bytes == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    ACL header{ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(count), 0};
    std::memcpy(bytes, &header, sizeof(header));
    size_t offset = sizeof(ACL);
    for (ULONG i = 0; i < count; ++i) {
        const DWORD sidLength = GetLengthSid(entries[i].Trustee.ptstrName);
        // Every entry becomes an access-allowed ACE with no flags; SET_ACCESS is written like
        // GRANT_ACCESS and grfInheritance is not read.
        ACE_HEADER ace{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(kAceHeader + sidLength)};
        std::memcpy(bytes + offset, &ace, sizeof(ace));
        std::memcpy(bytes + offset + sizeof(ace), &entries[i].grfAccessPermissions, sizeof(DWORD));
        std::memcpy(bytes + offset + kAceHeader, entries[i].Trustee.ptstrName, sidLength);
        // AceSize steps to the next entry, so entries lie back to back in the order given.
        offset += ace.AceSize;
    }
    *newAcl = reinterpret_cast<PACL>(bytes);
    return ERROR_SUCCESS;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (descriptor == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION)
        return fail(ERROR_UNKNOWN_REVISION);
    SECURITY_DESCRIPTOR empty{};
    empty.Revision = SECURITY_DESCRIPTOR_REVISION;
    // Writes sizeof(SECURITY_DESCRIPTOR) bytes, so the caller's block needs
    // SECURITY_DESCRIPTOR_MIN_LENGTH bytes; control, owner, group and both lists start at zero.
    std::memcpy(descriptor, &empty, sizeof(empty));
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted)
{
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (sd == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION)
        return fail(ERROR_UNKNOWN_REVISION);
    // Both flags are cleared first so each call replaces the earlier state; SE_DACL_DEFAULTED is
    // only set together with SE_DACL_PRESENT.
    sd->Control = static_cast<WORD>(sd->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (daclPresent) {
        sd->Control |= SE_DACL_PRESENT;
        if (daclDefaulted)
            sd->Control |= SE_DACL_DEFAULTED;
    }
    // Stores the caller's pointer without copying the list, so the list must stay alive while the
    // descriptor is used; with daclPresent FALSE the pointer is dropped.
    sd->Dacl = daclPresent ? dacl : nullptr;
    return TRUE;
}
