// The words of the service control program's command line.
#pragma once

#include <string>
#include <vector>

namespace qm {

// The text cut at every occurrence of the delimiter; empty pieces are kept.
std::vector<std::wstring> splitString(const std::wstring& text, wchar_t delimiter);

// Joins the words of one quoted argument: a word that begins with a double quote runs on,
// blank-joined, to the next word that contains a double quote, whose last character is
// dropped; a quoted last word loses its quotes. A word that begins and ends with a quote but
// is not the last does not close itself. An argument whose quote is never closed runs to the
// last word.
std::vector<std::wstring> mergeQuotedArgs(const std::vector<std::wstring>& words);

// What follows the program name of a raw command line (the name ends, by the Windows rules, at
// the first blank or tab outside quotes), with the blanks and tabs after it.
std::wstring textAfterProgramName(const std::wstring& commandLine);

} // namespace qm
