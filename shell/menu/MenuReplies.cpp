/*
 * Sorts reply lines by their prefix. Title strings and menu items are split by
 * StringUtil::extractChunks and kept only when the split succeeds, while the end marker stops the
 * reading.
 */
#include "shell/menu/MenuReplies.h"

#include "CommonPart/text/StringUtil.h"

namespace {

bool startsWith(const std::wstring& line, const wchar_t* prefix)
{
    // A line shorter than the prefix compares only its own length and so never matches.
    return line.compare(0, std::wstring(prefix).size(), prefix) == 0;
}

void takeString(const std::wstring& line, MenuQueryResult& result)
{
    std::wstring key, value;
    // Only the CONTEXT_MENU_TITLE key is taken, and a later title line replaces an earlier one.
    if (StringUtil::extractChunks(line, key, value) && key == L"CONTEXT_MENU_TITLE")
        result.title = value;
}

void takeItem(const std::wstring& line, MenuQueryResult& result)
{
    MenuItem item;
    if (StringUtil::extractChunks(line, item.id, item.flags, item.text))
        result.items.push_back(item);
}

} // namespace

bool takeMenuReplyLine(const std::wstring& line, MenuQueryResult& result)
{
    // The end marker is checked first, so that line is never parsed as data.
    if (startsWith(line, L"GET_MENU_ITEMS:END"))
        return true;
    if (startsWith(line, L"STRING:"))
        takeString(line, result);
    else if (startsWith(line, L"MENU_ITEM:"))
        takeItem(line, result);
    return false;
}
