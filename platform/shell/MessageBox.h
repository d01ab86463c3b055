// Message boxes. A program with windows installs a presenter that shows them; without one
// (headless runs) each box is recorded in the shell event log as
// {"event": "MessageBox", "caption", "text", "style", "answer", "owner"} (the owner window as a
// number, 0 for none) and answered at once, with the machine fact "messageBoxAnswer" (a number
// such as IDYES) when it is set, else with the box's default button, as if the user had pressed
// Enter.
#pragma once

#include <functional>
#include <string>

#include "platform/base/WinTypes.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR 0x00000010u
#define MB_ICONSTOP 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION 0x00000040u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace standin {

// Shows one box (owner, text, caption, style) and returns the button the user pressed. It is
// called on the thread that called MessageBoxW; it must not throw.
using MessageBoxPresenter = std::function<int(HWND, const std::wstring&, const std::wstring&, UINT)>;
// Replaces the presenter; an empty one goes back to recording.
void setMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace standin
