/*
 * Turns a Win32 error code into the system's message text as UTF-8, or an empty string when the
 * system has no message for it.
 */
#include "CommonPart/system/SystemUtil.h"

#include "CommonPart/text/TextConversion.h"

std::string lastErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return {};
    const std::string text = wideToUtf8(std::wstring(buffer, length));
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which LocalFree releases.
    LocalFree(buffer);
    return text;
}
