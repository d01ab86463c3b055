// The reply lines of a menu query, one at a time.
#pragma once

#include <string>

#include "shell/menu/MenuItems.h"

// Takes one received line (without its line feed) into the result: a "STRING:" line with the
// title key sets the title, a "MENU_ITEM:" line with its three fields adds an entry, anything
// else is ignored. True when the line ends the reply ("GET_MENU_ITEMS:END" at its start).
bool takeMenuReplyLine(const std::wstring& line, MenuQueryResult& result);
