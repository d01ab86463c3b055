// Checks of the fields that go into a request line to the maintenance service.
#pragma once

#include <string>

namespace qm::sdk {

// No CR, LF or NUL, which would end the request line early and add a request of the field's
// own; false with the error line "Request field refused: ..." otherwise.
bool isLineField(const std::string& field);

} // namespace qm::sdk
