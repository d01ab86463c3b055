// What the sync program answers to a menu query: a title and the entries in arrival order.
#pragma once

#include <string>
#include <vector>

struct MenuItem {
    std::wstring id;    // sent back in "MENU_COMMAND:"; selects the entry's picture
    std::wstring flags; // 'd' anywhere: the entry is disabled
    std::wstring text;  // the label
};

struct MenuQueryResult {
    std::wstring title;
    std::vector<MenuItem> items;
};
