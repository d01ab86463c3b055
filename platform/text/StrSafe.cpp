/*
 * Copies wide text into a destination of size characters, stopping one short so a zero always ends
 * it, and reports whether the copy was cut.
 */
#include "platform/text/StrSafe.h"

HRESULT StringCchCopyW(LPWSTR destination, std::size_t size, LPCWSTR source)
{
    if (size == 0 || destination == nullptr)
        return STRSAFE_E_INVALID_PARAMETER;
    if (size > STRSAFE_MAX_CCH) {
        destination[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::size_t copied = 0;
    while (source != nullptr && source[copied] != 0 && copied + 1 < size) {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = 0;
    // The copy was cut exactly when the source still holds a character where the loop stopped.
    const bool cut = source != nullptr && source[copied] != 0;
    return cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}
