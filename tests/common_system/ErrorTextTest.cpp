/*
 * Checks that lastErrorText returns the system's message for a code unchanged, with its trailing
 * "\r\n", and returns an empty text for a code that has no message.
 */
#include <gtest/gtest.h>

#include "CommonPart/system/SystemUtil.h"

TEST(LastErrorText, IsTheSystemTextUnchanged)
{
    const std::pair<DWORD, const char*> cases[] = {
        {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process.\r\n"},
        {0x7FFF0001u, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(lastErrorText(code), text) << code;
}
