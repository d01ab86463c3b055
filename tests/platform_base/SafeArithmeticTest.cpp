/*
 * Table tests for two Win32 helpers. MulDiv is checked for rounding the full-width product to the
 * nearest integer, with halves going away from zero, and for returning -1 on overflow or a zero
 * divisor. StringCchCopyW is checked for what it returns and what it leaves in an eight-unit
 * buffer at each destination size.
 */
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

TEST(MulDivTest, RoundsTheWideProductToTheNearest)
{
    struct Case {
        int number, numerator, denominator, result;
    } cases[] = {
        {16, 96, 96, 16}, {16, 120, 96, 20}, {16, 144, 96, 24}, {15, 120, 96, 19}, // 18.75
        {1, 3, 2, 2},     {-1, 3, 2, -2},    {1, -3, 2, -2},    {5, 1, -2, -3},    // halves away from zero
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},                                       // a 62-bit product
        {INT_MAX, 2, 1, -1},                                                        // does not fit
        {16, 96, 0, -1},
    };
    // Worked example: 15 * 120 = 1800 and 1800 / 96 = 18.75, which rounds to 19. 1 * 3 / 2 = 1.5
    // rounds away from zero to 2. INT_MAX * 2 does not fit in an int, so the result is -1.
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(StringCchCopyTest, CopiesCutsAndRefusesByTheDestinationsSize)
{
    struct Case {
        const char* name;
        const wchar_t* source;
        std::size_t size;
        HRESULT result;
        std::wstring written; // "#" when nothing is written
    } cases[] = {
        {"fits", L"abc", 8, S_OK, L"abc"},
        {"exactly with its zero", L"abc", 4, S_OK, L"abc"},
        {"cut to size - 1", L"abcdef", 4, STRSAFE_E_INSUFFICIENT_BUFFER, L"abc"},
        {"one unit", L"abc", 1, STRSAFE_E_INSUFFICIENT_BUFFER, L""},
        {"size 0", L"abc", 0, E_INVALIDARG, L"#"},
        {"above the maximum", L"abc", STRSAFE_MAX_CCH + std::size_t(1), E_INVALIDARG, L""},
        {"null source", nullptr, 8, S_OK, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts as "#" followed by a zero. A case that writes nothing, such as size 0,
        // therefore reads back as "#", while a refusal that writes only a terminator reads back as
        // "".
        wchar_t buffer[8] = {L'#', 0};
        EXPECT_EQ(StringCchCopyW(buffer, c.size, c.source), c.result);
        EXPECT_EQ(std::wstring(buffer), c.written);
    }
}

} // namespace
