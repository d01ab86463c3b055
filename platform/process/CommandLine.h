// Windows command lines: one text that the started program splits into its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

// The command line of the calling process. A program started by CreateProcessW gets its
// arguments split by the Windows rules; here the line is built back from them, each quoted
// where needed, so splitting it again gives the same arguments.
LPWSTR GetCommandLineW();
// Splits a command line by the Windows rules into one block the caller frees with LocalFree.
// An empty line gives the path of the running program as the only element.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount);

namespace standin {

// Splits a command line as a Windows program's start-up code does. The program name ends at
// the first blank outside quotes (quotes around it are removed, backslashes are literal). In
// the arguments, blanks and tabs outside quotes separate; 2n backslashes before a quote give
// n backslashes and the quote opens or closes quoting; 2n+1 backslashes before a quote give n
// backslashes and a literal quote; "" inside quotes gives a literal quote; other backslashes
// are literal.
std::vector<std::wstring> splitCommandLine(std::wstring_view commandLine);

// The inverse for one argument: unchanged when it is not empty and holds no blank, tab,
// line break or quote; otherwise quoted so that splitCommandLine gives it back.
std::wstring quoteCommandLineArgument(std::wstring_view argument);

} // namespace standin
