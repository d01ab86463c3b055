/*
 * Tests the conversions between wide, UTF-8 and ANSI text, the StringUtil forms that take an
 * explicit length, parseUnsigned and trim. The cases show that ANSI text here converts exactly
 * like UTF-8. Malformed input in either direction becomes U+FFFD instead of being dropped. The
 * tests also fix where each function stops at an embedded null.
 */
#include <memory>

#include <gtest/gtest.h>

#include "CommonPart/text/StringUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/text/CodePages.h"

namespace {

const std::wstring kChinese = L"\x4E2D\x6587";
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

} // namespace

TEST(TextConversion, Utf8AndWideRoundTrip)
{
    // The text is "a" followed by U+1F600, whose UTF-8 form is the four bytes expected below.
    const std::wstring emoji = standin::fromUtf16Literal(u"a\U0001F600");
    const std::pair<std::wstring, std::string> cases[] = {
        {L"", ""},
        {L"C:\\x", "C:\\x"},
        {kChinese, kChineseUtf8},
        {emoji, "a\xF0\x9F\x98\x80"},
    };
    for (const auto& [wide, utf8] : cases) {
        EXPECT_EQ(wideToUtf8(wide), utf8);
        EXPECT_EQ(utf8ToWide(utf8), wide);
        // The ANSI conversions must give the same bytes as the UTF-8 ones for every case.
        EXPECT_EQ(wideToAnsi(wide), utf8);
        EXPECT_EQ(ansiToWide(utf8), wide);
        // wideToUtf8Buffer returns a null-terminated array allocated with new[], which
        // unique_ptr<char[]> frees.
        std::unique_ptr<char[]> buffer(wideToUtf8Buffer(wide.c_str()));
        EXPECT_EQ(std::string(buffer.get()), utf8);
    }
}

TEST(TextConversion, InvalidInputBecomesReplacementCharacter)
{
    // The invalid byte 0xFF becomes one U+FFFD, and the bytes around it survive.
    EXPECT_EQ(utf8ToWide(std::string("a\xFF" "b")), L"a\xFFFD" L"b");
    EXPECT_EQ(ansiToWide(std::string("\xFF")), L"\xFFFD");
    const std::wstring loneSurrogate = {L'x', static_cast<wchar_t>(0xD800), L'y'};
    // A lone high surrogate is encoded as the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(wideToUtf8(loneSurrogate), "x\xEF\xBF\xBDy");
    EXPECT_EQ(wideToAnsi(loneSurrogate), "x\xEF\xBF\xBDy");
    // An element above 0xFFFF is no UTF-16 unit (it used to be cut to U+2345).
    const std::wstring notAUnit = {L'x', static_cast<wchar_t>(0x12345), L'y'};
    // An element that is not a UTF-16 unit gets the same replacement in both the std::string form
    // and the buffer form.
    EXPECT_EQ(wideToUtf8(notAUnit), "x\xEF\xBF\xBDy");
    std::unique_ptr<char[]> buffer(wideToUtf8Buffer(notAUnit.c_str()));
    EXPECT_EQ(std::string(buffer.get()), "x\xEF\xBF\xBDy");
}

TEST(TextConversion, EmbeddedNullsFollowEachFunctionsRule)
{
    const std::string bytes("a\0b", 3);
    const std::wstring wide(L"a\0b", 3);
    // Only utf8ToWide keeps the embedded null and all three characters. The other conversions stop
    // at the null.
    EXPECT_EQ(utf8ToWide(bytes), wide); // every byte converted
    EXPECT_EQ(ansiToWide(bytes), L"a"); // ends at the first null
    EXPECT_EQ(wideToUtf8(wide), "a");
    EXPECT_EQ(wideToAnsi(wide), "a");
    std::unique_ptr<char[]> buffer(wideToUtf8Buffer(wide.c_str()));
    EXPECT_EQ(std::string(buffer.get()), "a");
}

TEST(TextConversion, StringUtilConversionsTakeAnExplicitLength)
{
    const wchar_t wide[] = L"ab\0cd";
    const char narrow[] = "ab\0cd";
    struct Case {
        int length;
        std::string utf8;
        std::wstring utf16;
    };
    // Length -1 reads up to the first null. Length 5 covers the null and "cd", but the result is
    // still "ab", so conversion also stops at a null inside the given length.
    const Case cases[] = {
        {-1, "ab", L"ab"}, {0, "", L""}, {1, "a", L"a"}, {2, "ab", L"ab"}, {5, "ab", L"ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::toUtf8(wide, c.length), c.utf8) << c.length;
        EXPECT_EQ(StringUtil::toUtf16(narrow, c.length), c.utf16) << c.length;
    }
    EXPECT_EQ(StringUtil::toUtf16(kChineseUtf8.c_str(), -1), kChinese);
    EXPECT_EQ(StringUtil::toUtf8(kChinese.c_str(), -1), kChineseUtf8);
    // A length that cuts a character in two leaves a replacement character.
    EXPECT_EQ(StringUtil::toUtf16(kChineseUtf8.c_str(), 4), L"\x4E2D\xFFFD");
}

TEST(TextConversion, ParseUnsignedFollowsTheCRulesWithin31Bits)
{
    struct Case {
        std::wstring text;
        int base;
        std::uint32_t value;
    };
    // Any failure gives 0: a sign "-", no digits, an empty text, "0x" alone, or a value of 2^31 or
    // more. Leading blanks, a "+" sign and a "0x" prefix in base 16 are accepted, and reading
    // stops at the first character that is not a digit, so "  42abc" gives 42.
    const Case cases[] = {
        {L"1f", 16, 31},
        {L"0x1F", 16, 31},
        {L"80000000", 16, 0},
        {L"7fffffff", 16, 0x7fffffffu},
        {L"-1", 10, 0},
        {L"-1", 16, 0},
        {L"zz", 10, 0},
        {L"", 10, 0},
        {L"  42abc", 10, 42},
        {L"+7", 10, 7},
        {L"2147483648", 10, 0},
        {L"99999999999999999999999", 10, 0},
        {L"0x", 16, 0},
        {L"17", 8, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUnsigned(c.text, c.base), c.value) << wideToUtf8(c.text) << " base " << c.base;
}

TEST(TextConversion, TrimRemovesWhiteSpaceAtBothEnds)
{
    // Space, \t, \n, \r, \f and \v are removed from both ends, but spaces inside the text are
    // kept.
    const std::pair<std::string, std::string> cases[] = {
        {" a b \t", "a b"}, {" \n\r\t\f\v", ""}, {"", ""}, {"x", "x"}, {"\r\nline\r\n", "line"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(trim(text), expected);
}
