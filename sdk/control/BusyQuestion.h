// The busy question to the sync program: "isSynchronising" on its pipe, answered by a line
// "isSynchronising:<number>".
#pragma once

#include <string>

namespace qm::sdk {

// True when the program answers a number other than 0. Lines before the answer are skipped;
// the reading ends after two failed reads, and the whole conversation after 5 s of machine
// time (a silent program then counts as not busy).
bool askIsSynchronising();
// The number an answer text gives, read as a text stream reads an int: leading blanks skipped,
// digits up to the first other character; 0 when there are none.
long long answerNumber(const std::string& text);

} // namespace qm::sdk
