// Checks of the fields that go into a request line to the maintenance service.
#pragma once

#include <string>

namespace qm::sdk {

// No CR, LF or NUL; false with the error line "Request field refused: ..." otherwise.
bool isLineField(const std::string& field);
// One ASCII letter (or, when allowed, empty text); false with the error line otherwise.
bool isLetterField(const std::string& field, bool emptyAllowed);

} // namespace qm::sdk
