// Reads the reply lines of one menu conversation into a result.
#pragma once

#include <string>

#include "platform/win32.h"
#include "shell/menu/MenuItems.h"

// Reads until the end line, the fifth failed or empty read (50 ms apart, counted over the whole
// conversation), the reply deadline with nothing arriving, or an unfinished line longer than
// the line limit. What was parsed stays in the result.
void readMenuReplies(HANDLE pipe, MenuQueryResult& result);
