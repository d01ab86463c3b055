/*
 * Compares the user SID in a process's token with the one in the caller's own process token.
 * userSidOf copies the SID bytes out of the token buffer, so each SID stays valid after its buffer
 * and token are gone.
 */
#include "CommonPart/system/ProcessOwner.h"

#include <vector>

namespace {

// The token user's SID bytes of a process; empty when they cannot be read.
std::vector<BYTE> userSidOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD needed = 0;
    // This call only learns the size. A needed size of 0 means the token could not be read and
    // leaves the result empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> information(needed);
    std::vector<BYTE> sid;
    if (needed != 0 && GetTokenInformation(token, TokenUser, information.data(), needed, &needed)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid;
        const auto* bytes = static_cast<const BYTE*>(user);
        sid.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

} // namespace

bool runsAsCurrentUser(HANDLE process)
{
    const std::vector<BYTE> theirs = userSidOf(process);
    const std::vector<BYTE> ours = userSidOf(GetCurrentProcess());
    // Both vectors hold complete SIDs when non-empty; the const_cast only fits EqualSid's
    // non-const parameters.
    return !theirs.empty() && !ours.empty() && EqualSid(const_cast<BYTE*>(theirs.data()), const_cast<BYTE*>(ours.data()));
}
