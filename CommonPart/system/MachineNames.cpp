/*
 * Reads the computer name and the calling thread's user name, giving an empty string on failure.
 */
#include "CommonPart/system/SystemUtil.h"

std::wstring readComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    // On success, size excludes the terminator.
    return std::wstring(name, size);
}

std::wstring getUserName()
{
    constexpr DWORD kBufferUnits = 4096;
    std::wstring name(kBufferUnits, L'\0');
    DWORD size = kBufferUnits;
    if (!GetUserNameW(name.data(), &size) || size == 0)
        return {};
    // On success, size counts the terminator, hence size - 1.
    name.resize(size - 1);
    return name;
}
