#include <algorithm>
#include <iterator>
#include <string>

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

// An element holds one UTF-16 unit; a value that is none (above 0xFFFF, or negative) must not
// be cut to 16 bits and pass for another character.
TEST(CodePages, ElementsThatAreNoUtf16UnitBecomeReplacementCharacter)
{
    const long values[] = {0x10000, 0x12345 /* would pass for U+2345 */, 0x10041 /* for 'A' */, 0x1F600,
                           0x10FFFF, 0x7FFFFFFF, -1};
    for (long value : values) {
        for (size_t run : {1, 40}) { // alone, and inside a long ASCII run
            SCOPED_TRACE(testing::Message() << value << " in a run of " << run);
            const std::wstring wide =
                std::wstring(run, L'a') + std::wstring(1, static_cast<wchar_t>(value)) + std::wstring(run, L'b');
            const std::string expected = std::string(run, 'a') + "\xEF\xBF\xBD" + std::string(run, 'b');
            EXPECT_EQ(toNarrow(wide), expected);
            EXPECT_EQ(standin::utf16ToUtf8(wide), expected);
            char out[64];
            EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), out,
                                          sizeof(out), nullptr, nullptr),
                      0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        }
    }
}

// ASCII runs are converted in blocks: whatever their length, the character after a run (valid
// or not) is converted as it would be alone.
TEST(CodePages, AsciiRunsOfEveryLengthAroundOtherCharacters)
{
    const std::pair<std::string, std::wstring> others[] = {
        {"\xFF", L"\xFFFD"}, {"\x80", L"\xFFFD"}, {"\xC3\xA9", L"\xE9"}, {"\xE2\x82\xAC", L"\x20AC"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"}, {"\x7F", L"\x7F"},
    };
    constexpr size_t kLength = 140; // runs from none to many blocks
    for (size_t n = 0; n <= kLength; ++n) {
        for (const auto& [bytes, wide] : others) {
            SCOPED_TRACE(n);
            const std::string a(n, 'a'), b(kLength - n, 'b');
            const std::wstring expected = std::wstring(n, L'a') + wide + std::wstring(kLength - n, L'b');
            EXPECT_EQ(toWide(a + bytes + b), expected);
            EXPECT_EQ(standin::utf8ToUtf16(a + bytes + b), expected);
            if (wide != L"\xFFFD") {
                EXPECT_EQ(toNarrow(expected), a + bytes + b);
            }
        }
    }
}

// A buffer of exactly the needed size is enough even when it is smaller than the most a text
// of that length could need; one unit less fails and writes nothing past its end.
TEST(CodePages, BufferOfExactlyTheNeededSize)
{
    const std::wstring wide = L"a\x20AC" L"b"; // 5 bytes, at most 9
    char out[8];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.data(), 3, out, 5, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(out, 6), "a\xE2\x82\xAC" "b#");
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.data(), 3, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(out[4], '#');

    wchar_t units[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC" "b", 4, units, 2), 2);
    EXPECT_EQ(std::wstring(units, 3), L"\x20AC" L"b#");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC" "b", 4, units, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}
