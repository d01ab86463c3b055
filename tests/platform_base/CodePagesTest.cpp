#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

std::wstring toWide(const std::string& bytes)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string toNarrow(const std::wstring& wide, UINT codePage = CP_UTF8)
{
    int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

TEST(CodePages, Utf16UnitsPerElement)
{
    // U+1F600 is two UTF-16 units, as on Windows.
    const std::wstring emoji = toWide("\xF0\x9F\x98\x80");
    ASSERT_EQ(emoji.size(), 2u);
    EXPECT_EQ(emoji[0], 0xD83D);
    EXPECT_EQ(emoji[1], 0xDE00);
    EXPECT_EQ(toNarrow(emoji), "\xF0\x9F\x98\x80");
    EXPECT_EQ(toWide("\xE4\xB8\xAD\xE6\x96\x87"), L"\x4E2D\x6587");
}

TEST(CodePages, InvalidInputBecomesReplacementCharacter)
{
    const std::pair<std::string, std::wstring> cases[] = {
        {"a\xFF" "b", L"a\xFFFD" L"b"},
        {"\xC0\xAF", L"\xFFFD\xFFFD"},           // overlong form
        {"\xE4\xB8", L"\xFFFD"},                 // cut sequence
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"}, // encoded surrogate
    };
    for (const auto& [bytes, wide] : cases)
        EXPECT_EQ(toWide(bytes), wide) << bytes;
    EXPECT_EQ(toNarrow(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(toNarrow(std::wstring(1, static_cast<wchar_t>(0xDC00))), "\xEF\xBF\xBD");
}

TEST(CodePages, StrictFlagsFailOnInvalidInput)
{
    wchar_t out[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePages, LengthMinusOneCountsTheNull)
{
    wchar_t out[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 8), 3);
    EXPECT_EQ(std::wstring(out), L"ab");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, out, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePages, AnsiCodePageIsUtf8)
{
    EXPECT_EQ(GetACP(), CP_UTF8);
    EXPECT_EQ(toNarrow(L"\x4E2D", CP_ACP), "\xE4\xB8\xAD");
}
