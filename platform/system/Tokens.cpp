/*
 * Gives processes token handles that carry a Linux uid. OpenProcessToken checks query access on
 * the process, finds its uid and registers a TokenObject as a new handle. GetTokenInformation
 * later looks that handle up and turns the uid into a TOKEN_USER via userSid. Thread tokens are
 * always refused.
 */
#include "platform/system/Tokens.h"

#include <cstring>
#include <vector>

#include <unistd.h>

#include "platform/process/ProcessTable.h"
#include "platform/process/Processes.h"

namespace {

// Holds only the uid, fixed when the token is opened.
class TokenObject : public standin::HandleObject {
public:
    explicit TokenObject(unsigned uid) : uid_(uid) {}
    unsigned uid() const { return uid_; }

private:
    unsigned uid_;
};

} // namespace

HANDLE GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token)
{
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = standin::lookUpProcess(process);
    // A failed lookup returns FALSE without setting an error here.
    if (!object)
        return FALSE;
    if (!object->hasAccess(PROCESS_QUERY_INFORMATION) && !object->hasAccess(PROCESS_QUERY_LIMITED_INFORMATION)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    unsigned uid = 0;
    // The calling process uses its effective uid. Any other process goes through processUserId,
    // and a failure there is reported as ERROR_ACCESS_DENIED.
    if (object->id() == static_cast<DWORD>(::getpid()))
        uid = ::geteuid();
    else if (!standin::processUserId(object->id(), uid)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *token = standin::registerHandle(std::make_shared<TokenObject>(uid));
    return TRUE;
}

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, PHANDLE token)
{
    // The output is cleared so a caller never keeps a stale handle.
    if (token != nullptr)
        *token = nullptr;
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD length, LPDWORD returnLength)
{
    // Fails unless the handle names a TokenObject.
    auto object = standin::lookUpHandleAs<TokenObject>(token);
    if (!object)
        return FALSE;
    if (informationClass != TokenUser) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    // returnLength is required even when the buffer is large enough.
    if (returnLength == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const std::vector<BYTE> sid = standin::userSid(object->uid());
    // The needed size is sizeof(TOKEN_USER) plus the 28-byte SID, e.g. 16 + 28 = 44 where a
    // pointer takes 8 bytes.
    const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
    *returnLength = needed;
    if (information == nullptr || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* user = static_cast<TOKEN_USER*>(information);
    // The SID goes right after the struct, and User.Sid points into the caller's buffer, so it is
    // valid only while that buffer is.
    BYTE* sidBytes = static_cast<BYTE*>(information) + sizeof(TOKEN_USER);
    std::memcpy(sidBytes, sid.data(), sid.size());
    user->User.Sid = sidBytes;
    user->User.Attributes = 0;
    return TRUE;
}
