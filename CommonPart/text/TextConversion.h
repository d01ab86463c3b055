// Conversions between UTF-8, UTF-16 (wide strings) and the ANSI code page, used at every
// Windows call. They never fail: invalid input becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);
std::wstring utf8ToWide(const char* text, std::size_t size);
std::wstring ansiToWide(const std::string& text);
std::string wideToAnsi(const std::wstring& text);

// The UTF-8 form of a null-terminated wide text with its null, in a fresh array that the
// caller releases with delete[].
char* wideToUtf8Buffer(const wchar_t* text);

// The number at the start of the text by the C library's rules for the base; 0 when there is
// no digit, on overflow, or when the value is negative or 2^31 or more.
std::uint32_t parseUnsigned(const std::wstring& text, int base);

// The text without leading and trailing " \n\r\t\f\v".
std::string trim(const std::string& text);
