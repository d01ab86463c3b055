#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/Ferrow/CommandWords.h"

using Words = std::vector<std::wstring>;

TEST(CommandWords, SplitKeepsEveryPiece)
{
    EXPECT_EQ(qm::splitString(L"start X", L' '), (Words{L"start", L"X"}));
    EXPECT_EQ(qm::splitString(L"start  X", L' '), (Words{L"start", L"", L"X"}));
    EXPECT_EQ(qm::splitString(L"start", L' '), (Words{L"start"}));
    EXPECT_EQ(qm::splitString(L"", L' '), (Words{L""}));
    EXPECT_EQ(qm::splitString(L"a ", L' '), (Words{L"a", L""}));
}

TEST(CommandWords, MergesQuotedArguments)
{
    struct Case {
        Words words;
        Words arguments;
    };
    const Case cases[] = {
        {{L"start", L"X"}, {L"start", L"X"}},
        {{L"\"a", L"b\""}, {L"a b"}},
        {{L"\"a", L"m", L"n", L"b\"", L"z"}, {L"a m n b", L"z"}},
        {{L"\"a\""}, {L"a"}},
        // a quoted word that is not the last runs on to the next word with a quote
        {{L"\"a\"", L"x", L"\"b\""}, {L"a\" x \"b"}},
        {{L"\"a\"", L"x"}, {L"a\" x"}},    // never closed: runs to the last word
        {{L"x", L"\""}, {L"x", L""}},      // a lone quote as the last word
        {{L"\"", L"y"}, {L" y"}},
        {{L"\"\""}, {L""}},
        {{L"a", L"", L"b"}, {L"a", L"", L"b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::mergeQuotedArgs(c.words), c.arguments) << c.words.size();
}

TEST(CommandWords, TheProgramNameEndsByTheWindowsRules)
{
    struct Case {
        std::wstring line;
        std::wstring rest;
    };
    const Case cases[] = {
        {L"Ferrow.exe start X", L" start X"},
        {L"\"C:\\Program Files\\Ferrow.exe\" start X", L" start X"}, // a quoted path with a blank
        {L"Ferrow.exe", L""},
        {L"Ferrow.exe\tstop", L"\tstop"},
        {L"\"C:\\a b\\Ferrow.exe", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::textAfterProgramName(c.line), c.rest);
}
