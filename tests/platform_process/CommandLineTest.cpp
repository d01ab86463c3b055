#include <gtest/gtest.h>

#include "platform/process/CommandLine.h"

using standin::quoteCommandLineArgument;
using standin::splitCommandLine;
using Args = std::vector<std::wstring>;

TEST(CommandLine, SplitsByWindowsRules)
{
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
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(splitCommandLine(line), expected) << std::string(line.begin(), line.end());
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged)
{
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
