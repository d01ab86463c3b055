/*
 * Rejects request fields that contain CR, LF or NUL, and logs an error line when it does.
 */
#include "sdk/mount/RequestFields.h"

#include <spdlog/spdlog.h>

namespace qm::sdk {

bool isLineField(const std::string& field)
{
    // The explicit length 3 keeps the NUL in the character set; a plain literal would end at it.
    if (field.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
        return true;
    spdlog::error("Request field refused: it holds a line break or a null");
    return false;
}

} // namespace qm::sdk
