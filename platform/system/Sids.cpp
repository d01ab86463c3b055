/*
 * Builds and reads binary SIDs laid out as an 8-byte header (revision, sub-authority count, six
 * authority bytes) followed by 32-bit sub-authorities. userSid writes five sub-authorities: 21,
 * three machine values from machineAuthorities, and 1000 plus the user id, and CreateWellKnownSid
 * feeds the service account's uid into it. validSid guards every public call by checking revision
 * and count. GetLengthSid derives the byte length from the count, and EqualSid uses that length to
 * compare.
 */
#include "platform/system/Sids.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <pwd.h>

#include "platform/base/ErrorMessages.h"
#include "platform/base/LastError.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"

namespace {

// Byte 0 is the revision, byte 1 the count and bytes 2 to 7 the authority, so sub-authority k
// starts at 8 + 4k.
constexpr size_t kSidHeader = 8; // revision, count, authority

// Returns null for a null pointer, a revision other than 1 or a count above 15. Only the header is
// checked, so the caller must still supply count times 4 bytes after it.
const SID* validSid(PSID sid)
{
    const auto* s = static_cast<const SID*>(sid);
    if (s == nullptr || s->Revision != SID_REVISION || s->SubAuthorityCount > SID_MAX_SUB_AUTHORITIES)
        return nullptr;
    return s;
}

DWORD subAuthority(const SID* sid, size_t index)
{
    DWORD value = 0;
    // memcpy reads the DWORD at any alignment and past the one-element SubAuthority array that SID
    // declares.
    std::memcpy(&value, reinterpret_cast<const BYTE*>(sid) + kSidHeader + index * sizeof(DWORD), sizeof(value));
    return value;
}

std::uint32_t fnv1a(const std::string& text, std::uint32_t seed)
{
    // XORing the seed into the starting value gives a different hash of the same text for each
    // seed.
    std::uint32_t hash = 2166136261u ^ seed;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// The three sub-authorities that identify this machine.
void machineAuthorities(DWORD out[3])
{
    // Splitting on '-' and keeping only all-digit parts turns "S-1-5-21-10-20-30" into
    // 1,5,21,10,20,30 (the "S" is dropped), so out becomes {10,20,30}.
    const nlohmann::json configured = standin::machineFact("machineSid");
    if (configured.is_string()) {
        std::istringstream in(configured.get<std::string>());
        std::string part;
        std::vector<unsigned long> parts;
        while (std::getline(in, part, '-'))
            if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos)
                parts.push_back(std::stoul(part));
        // Anything other than exactly six numbers starting 1,5,21 falls through to the machine-id
        // path. A part above 32 bits keeps only its low bits through the cast below.
        if (parts.size() == 6 && parts[0] == 1 && parts[1] == 5 && parts[2] == 21) {
            for (int i = 0; i < 3; ++i)
                out[i] = static_cast<DWORD>(parts[3 + i]);
            return;
        }
    }
    std::string identity;
    // Only the first line is read. A missing or empty file gives the fixed text instead, so every
    // process on the machine still derives the same three values.
    std::getline(std::ifstream("/etc/machine-id"), identity);
    if (identity.empty())
        identity = "qm-machine";
    // Seeds 0, 0x9E3779B9 and twice that (mod 2^32) give three different hashes of one identity.
    for (std::uint32_t i = 0; i < 3; ++i)
        out[i] = fnv1a(identity, i * 0x9E3779B9u);
}

} // namespace

namespace standin {

std::vector<BYTE> userSid(unsigned uid)
{
    DWORD authorities[3];
    machineAuthorities(authorities);
    // Example: uid 0 gives the last sub-authority 1000.
    const DWORD parts[5] = {21, authorities[0], authorities[1], authorities[2], 1000 + uid};
    // Layout: revision 1, count 5, authority bytes zero except the last, which is 5. The 20
    // sub-authority bytes follow, 28 bytes in all.
    std::vector<BYTE> sid(kSidHeader + sizeof(parts), 0);
    sid[0] = SID_REVISION;
    sid[1] = 5;
    sid[7] = 5; // SECURITY_NT_AUTHORITY
    std::memcpy(sid.data() + kSidHeader, parts, sizeof(parts));
    return sid;
}

} // namespace standin

BOOL IsValidSid(PSID sid)
{
    return validSid(sid) != nullptr;
}

DWORD GetLengthSid(PSID sid)
{
    const SID* s = validSid(sid);
    // 8 + 4 × count, so the 28-byte SID from userSid gives 28. An invalid SID gives 0.
    return s != nullptr ? static_cast<DWORD>(kSidHeader + s->SubAuthorityCount * sizeof(DWORD)) : 0;
}

BOOL EqualSid(PSID first, PSID second)
{
    if (validSid(first) == nullptr || validSid(second) == nullptr) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // The error is cleared even when the SIDs differ, so a caller can tell a mismatch
    // (ERROR_SUCCESS) from bad input (ERROR_INVALID_SID).
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetLengthSid(first);
    // Comparing lengths first keeps memcmp within the shorter SID. The comparison covers header
    // and sub-authorities alike.
    return length == GetLengthSid(second) && std::memcmp(first, second, length) == 0;
}

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text)
{
    const SID* s = validSid(sid);
    if (s == nullptr || text == nullptr) {
        SetLastError(s == nullptr ? ERROR_INVALID_SID : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE* authority = s->IdentifierAuthority.Value;
    std::ostringstream out;
    out << "S-" << static_cast<unsigned>(s->Revision) << '-';
    // When the top two authority bytes are zero, the rest is printed as one decimal number: bytes
    // 0,0,0,0,0,5 print "5".
    if (authority[0] == 0 && authority[1] == 0) {
        out << (static_cast<std::uint32_t>(authority[2]) << 24 | static_cast<std::uint32_t>(authority[3]) << 16 |
                static_cast<std::uint32_t>(authority[4]) << 8 | authority[5]);
    } else {
        // Otherwise each byte prints as two uppercase hex digits, 12 after "0x", because each
        // nibble is streamed in hex.
        out << "0x" << std::hex << std::uppercase;
        for (int i = 0; i < 6; ++i)
            out << (authority[i] >> 4) << (authority[i] & 0xF);
        out << std::dec;
    }
    for (size_t i = 0; i < s->SubAuthorityCount; ++i)
        out << '-' << subAuthority(s, i);
    const std::wstring wide = standin::utf8ToUtf16(out.str());
    // LPTR zero-fills the buffer. The size includes one extra unit for the terminator copied
    // below.
    auto* buffer = static_cast<LPWSTR>(LocalAlloc(LPTR, (wide.size() + 1) * sizeof(WCHAR)));
    if (buffer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *text = buffer;
    return TRUE;
}

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* size)
{
    const nlohmann::json fact = standin::machineFact("serviceAccount");
    const std::string name = fact.is_string() ? fact.get<std::string>() : std::string("root");
    const passwd* account = ::getpwnam(name.c_str());
    // Only WinLocalSystemSid is served, and the domain SID argument is never read.
    if (type != WinLocalSystemSid || size == nullptr || account == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<BYTE> bytes = standin::userSid(account->pw_uid);
    // The caller's capacity is saved before *size is overwritten with the needed 28. A null or
    // short buffer therefore still reports the size to retry with.
    const DWORD available = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (sid == nullptr || available < bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    return TRUE;
}
