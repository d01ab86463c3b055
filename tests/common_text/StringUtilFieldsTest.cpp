/*
 * Checks how StringUtil splits colon- or plus-separated message lines into fields, how it decides
 * whether one backslash path lies under another, and that its assignments return the object
 * itself. The extract helper pre-fills every output with a marker value, so a failed split can be
 * shown to leave all outputs unchanged. The path checks run the std::wstring form and the
 * pointer-plus-length forms over the same cases and expect the same answers.
 */
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/text/StringUtil.h"

namespace {

// Marker value: an output still equal to it after a call was never written.
const std::wstring kUntouched = L"<untouched>";

// Runs the overload with `count` outputs (2, 3 or 4, or 0 for extractChunksAdd).
bool extract(const std::wstring& text, int count, std::vector<std::wstring>& out)
{
    // Count 0 selects extractChunksAdd, which always takes two outputs. Every other count sizes
    // the vector to exactly as many outputs as the overload being called.
    out.assign(count == 0 ? 2 : static_cast<size_t>(count), kUntouched);
    switch (count) {
    case 0: return StringUtil::extractChunksAdd(text, out[0], out[1]);
    case 2: return StringUtil::extractChunks(text, out[0], out[1]);
    case 3: return StringUtil::extractChunks(text, out[0], out[1], out[2]);
    default: return StringUtil::extractChunks(text, out[0], out[1], out[2], out[3]);
    }
}

} // namespace

TEST(StringUtilFields, SplitsMessageLinesIntoFields)
{
    struct Case {
        std::wstring text;
        int count;
        bool ok;
        std::vector<std::wstring> fields;
    };
    const std::vector<std::wstring> untouched2(2, kUntouched);
    const std::vector<std::wstring> untouched3(3, kUntouched);
    // The text before the first ':' is skipped, and the last output takes everything left over,
    // colons included. So "A:1:2:3:4:5" with three outputs gives "1", "2", "3:4:5". With n outputs
    // the line needs at least n colons: "A:1:2" has two, so it fills two outputs but fails for
    // three and leaves the marker in place.
    const Case cases[] = {
        {L"MENU_COMMAND:1:C:\\x", 2, true, {L"1", L"C:\\x"}},
        {L"A:1:2:3:4:5", 4, true, {L"1", L"2", L"3", L"4:5"}},
        {L"A:1:2:3:4:5", 3, true, {L"1", L"2", L"3:4:5"}},
        {L"A:1:2", 3, false, untouched3},
        {L"A:1:2", 2, true, {L"1", L"2"}},
        {L"A::", 2, true, {L"", L""}},
        {L"A::C:\\a|D:\\b", 2, true, {L"", L"C:\\a|D:\\b"}},
        {L"no separator", 2, false, untouched2},
        {L"A:1", 2, false, untouched2},
        {L"", 2, false, untouched2},
        {L":::", 3, true, {L"", L"", L""}},
        // '+' form: the line's final character never belongs to the second field.
        {L"x+a+bc", 0, true, {L"a", L"b"}},
        {L"x+a+", 0, true, {L"a", L""}},
        {L"x+a+b+", 0, true, {L"a", L"b"}},
        {L"x+a", 0, false, untouched2},
        {L"x:a:b", 0, false, untouched2},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> out;
        EXPECT_EQ(extract(c.text, c.count, out), c.ok) << c.count;
        EXPECT_EQ(out, c.fields) << c.count;
    }
}

TEST(StringUtilFields, IsDescendantOfComparesBackslashPathsExactly)
{
    struct Case {
        std::wstring path;
        std::wstring ancestor;
        bool expected;
    };
    // A match needs the exact case and backslash separators. A path equal to its ancestor counts
    // as under it. An ancestor that ends in a backslash needs a longer path. An empty ancestor
    // never matches.
    const Case cases[] = {
        {L"C:\\a\\b", L"C:\\a", true},
        {L"C:\\a", L"C:\\a", true},
        {L"C:\\ab", L"C:\\a", false},
        {L"C:\\a", L"C:\\", true},
        {L"C:\\", L"C:\\", true},
        {L"c:\\a\\b", L"C:\\a", false},
        {L"C:/a/b", L"C:/a", false},
        {L"C:\\a\\b", L"C:\\a\\", true},
        {L"C:\\a", L"C:\\a\\", false},
        {L"C:", L"C:\\a", false},
        {L"C:\\a", L"", false},
        {L"", L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::isDescendantOf(c.path, c.ancestor), c.expected)
            << StringUtil::toUtf8(c.path.c_str(), -1) << " under " << StringUtil::toUtf8(c.ancestor.c_str(), -1);
        // The pointer-plus-length form must give the same answer as the wide-string form.
        EXPECT_EQ(StringUtil::isDescendantOf(c.path.c_str(), c.path.size(), c.ancestor), c.expected);
    }
}

// Characters past the given lengths are ignored. Path length 6 ("C:\a\b") lies under ancestor
// length 4 ("C:\a"). Length 7 against 6 compares "C:\a\bX" with "C:\a\ga" and fails. A zero-length
// ancestor fails.
TEST(StringUtilFields, PointerFormsCompareOnlyTheGivenLengths)
{
    const std::wstring path = L"C:\\a\\bXYZ";
    const std::wstring ancestor = L"C:\\a\\garbage";
    EXPECT_TRUE(StringUtil::isDescendantOf(path.c_str(), 6, ancestor.c_str(), 4));
    EXPECT_TRUE(StringUtil::isDescendantOf(path.c_str(), 4, ancestor.c_str(), 4));
    EXPECT_FALSE(StringUtil::isDescendantOf(path.c_str(), 7, ancestor.c_str(), 6));
    EXPECT_FALSE(StringUtil::isDescendantOf(path.c_str(), 3, ancestor.c_str(), 4));
    EXPECT_FALSE(StringUtil::isDescendantOf(path.c_str(), 6, ancestor.c_str(), 0));
    EXPECT_TRUE(StringUtil::isDescendantOf(path.c_str(), 6, std::wstring(L"C:\\a")));
}

// Both copy assignment and move assignment must return a reference to the left-hand object.
TEST(StringUtilFields, AssignmentReturnsTheObjectItself)
{
    StringUtil a;
    StringUtil b;
    EXPECT_EQ(&(a = b), &a);
    EXPECT_EQ(&(a = std::move(b)), &a);
}
