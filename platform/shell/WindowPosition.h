// Window position and z-order. There is no Windows desktop: the call is recorded in the shell
// event log as {"event": "SetWindowPos", "window", "insertAfter", "flags"} (window and
// insert-after as numbers, HWND_TOPMOST as -1), and the toolkit's own raise does the rest.
#pragma once

#include "platform/base/WinTypes.h"

#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

// FALSE with ERROR_INVALID_WINDOW_HANDLE for a null window; else TRUE once recorded.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
