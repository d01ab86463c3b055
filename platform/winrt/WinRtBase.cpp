#include "platform/winrt/WinRtBase.h"

#include "platform/base/ErrorMessages.h"
#include "platform/text/CodePages.h"

namespace winrt {
namespace {

hstring systemMessage(HRESULT code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function allocates the text itself and stores its pointer through
    // the buffer argument, hence the address cast to LPWSTR; the buffer is released with LocalFree
    // below.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                        nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr)
        text.assign(buffer, length);
    LocalFree(buffer);
    // Every trailing CR, LF or space is stripped, so a text ending in ".\r\n" ends in "." instead.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

} // namespace

std::string to_string(const hstring& text)
{
    return standin::utf16ToUtf8(text);
}

hstring to_hstring(const std::string& utf8)
{
    return standin::utf8ToUtf16(utf8);
}

void init_apartment(apartment_type)
{
}

hresult_error::hresult_error(HRESULT code) : code_(code), message_(systemMessage(code))
{
}

} // namespace winrt
