// The extensions' side of the menu conversation with the running sync program, over the
// application pipe: the mount-drive guard, the two request lines and the reply reader, and the
// command sender. Nothing here reports a failure: an unreachable program gives the empty
// result and a conversation cut short gives what had been gathered.
#pragma once

#include <chrono>
#include <string>

#include "shell/menu/MenuItems.h"

// Where the two extensions' copies differ; each module defines its own kModuleMenuFlavour.
struct MenuFlavour {
    bool logsMountQuit;                     // logs "This is mount disk file. Menu quit."
    std::chrono::milliseconds commandDelay; // sleep before a command is sent
};
extern const MenuFlavour kModuleMenuFlavour;

// Bounds of one conversation: the pipe wait, the whole reading, the failed reads.
inline constexpr unsigned kMenuPipeWaitMs = 5000;
inline constexpr std::chrono::milliseconds kMenuReplyDeadline{5000};
inline constexpr int kMenuFailedReads = 5;
inline constexpr std::chrono::milliseconds kMenuFailedReadPause{50};
inline constexpr std::size_t kMenuMaxLineBytes = 1024 * 1024;

// The selection text: paths joined by U+001E.
MenuQueryResult queryMenuItems(const std::wstring& selection, const MenuFlavour& flavour = kModuleMenuFlavour);
// Sends command ("MENU_COMMAND:" + id) + ":" + selection on a connection of its own.
void sendMenuCommand(const std::wstring& command, const std::wstring& selection,
                     const MenuFlavour& flavour = kModuleMenuFlavour);
