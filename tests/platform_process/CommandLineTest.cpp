/*
 * Tests Windows command-line splitting and quoting: splitCommandLine and quoteCommandLineArgument
 * directly, then CommandLineToArgvW and GetCommandLineW. Quoting is checked by round trip, where
 * every quoted argument joined into a line must split back unchanged. The last test compares the
 * process's own command line with the arguments the kernel recorded in /proc/self/cmdline.
 */
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/process/CommandLine.h"
#include "platform/win32.h"

using standin::quoteCommandLineArgument;
using standin::splitCommandLine;
using Args = std::vector<std::wstring>;

TEST(CommandLine, SplitsByWindowsRules)
{
    // The first word follows program-name rules, where backslashes are always literal and quotes
    // only group, so C:\dir\"x y" gives C:\dir\x y. Later words use the backslash rules. For
    // example, a\\"b c" has two backslashes before a quote, which give one backslash and open the
    // quote, so the result is a\b c.
    const std::pair<std::wstring, Args> cases[] = {
        {L"", {}},
        {L"   ", {}},
        {L"prog", {L"prog"}},
        {L"prog a b\tc", {L"prog", L"a", L"b", L"c"}},
        {L"\"C:\\Program Files\\app.exe\" x", {L"C:\\Program Files\\app.exe", L"x"}},
        {L"C:\\dir\\\"x y\" z", {L"C:\\dir\\x y", L"z"}},                 // program name: backslashes literal
        {L"p \"a b\" c", {L"p", L"a b", L"c"}},
        {L"p \"\"", {L"p", L""}},                                          // an empty argument
        {L"p a\\\\b", {L"p", L"a\\\\b"}},                                  // backslashes without a quote
        {L"p a\\\"b", {L"p", L"a\"b"}},                                    // 2n+1 backslashes: literal quote
        {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},                            // 2n backslashes: quote opens
        {L"p \"a\"\"b\"", {L"p", L"a\"b"}},                                // "" inside quotes
        {L"p \"C:\\dir\\\\\" next", {L"p", L"C:\\dir\\", L"next"}},        // trailing backslash of a folder
        {L"p a\"b c\"d", {L"p", L"ab cd"}},
        {L"p ; rm -rf / && echo $HOME", {L"p", L";", L"rm", L"-rf", L"/", L"&&", L"echo", L"$HOME"}},
    };
    // For the failure message the wide text is narrowed one unit at a time, which is enough for
    // these ASCII lines.
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(splitCommandLine(line), expected) << std::string(line.begin(), line.end());
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged)
{
    // Each argument is chosen to need a different quoting rule: an empty one, embedded spaces and
    // tabs, embedded quotes, and trailing or doubled backslashes before a closing quote.
    const Args arguments = {L"plain", L"", L"two words", L"quote\"inside", L"C:\\folder\\",
                            L"tail\\\\", L"\\\"", L"tab\there", L"a\\b\\\"c\" d"};
    std::wstring line = L"prog";
    for (const auto& argument : arguments)
        line += L" " + quoteCommandLineArgument(argument);
    Args expected = {L"prog"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(splitCommandLine(line), expected);
    EXPECT_EQ(quoteCommandLineArgument(L"plain"), L"plain");
    EXPECT_EQ(quoteCommandLineArgument(L"C:\\my dir\\"), L"\"C:\\my dir\\\\\"");
}

TEST(CommandLine, ArgvBlockSplitsByTheSameRulesAndIsFreedAtOnce)
{
    int count = -1;
    // Four arguments are expected: a quoted program path, a quoted pair of words, an empty quoted
    // argument, and c\"d, which gives c"d.
    LPWSTR* argv = CommandLineToArgvW(L"\"C:\\Program Files\\app.exe\" \"a b\" \"\" c\\\"d", &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\app.exe");
    EXPECT_EQ(std::wstring(argv[1]), L"a b");
    EXPECT_EQ(std::wstring(argv[2]), L"");
    EXPECT_EQ(std::wstring(argv[3]), L"c\"d");
    // The array is also terminated by a null pointer after count entries.
    EXPECT_EQ(argv[4], nullptr);
    // The pointers and their strings form one block, so a single LocalFree releases all of them;
    // it returns null on success.
    EXPECT_EQ(LocalFree(argv), nullptr);

    // An empty line names the running program.
    argv = CommandLineToArgvW(L"", &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 1);
    wchar_t self[4096];
    const DWORD length = GetModuleFileNameW(nullptr, self, 4096);
    EXPECT_EQ(std::wstring(argv[0]), std::wstring(self, length));
    LocalFree(argv);

    // Without a place to store the count the call fails and returns null.
    EXPECT_EQ(CommandLineToArgvW(L"x", nullptr), nullptr);
}

TEST(CommandLine, OwnCommandLineSplitsBackIntoTheProgramsArguments)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Args expected;
    // Each argument in cmdline ends in a NUL, so start moves just past it to the next argument.
    for (size_t start = 0; start < raw.size();) {
        const size_t end = raw.find('\0', start);
        expected.push_back(standin::utf8ToUtf16(raw.substr(start, end - start)));
        start = end + 1;
    }
    EXPECT_EQ(splitCommandLine(GetCommandLineW()), expected);
    // Both calls must return the same pointer, not two copies.
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW()); // one text for the whole process
}
