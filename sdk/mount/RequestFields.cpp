#include "sdk/mount/RequestFields.h"

#include <cctype>

#include <spdlog/spdlog.h>

namespace qm::sdk {

bool isLineField(const std::string& field)
{
    if (field.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
        return true;
    spdlog::error("Request field refused: it holds a line break or a null");
    return false;
}

bool isLetterField(const std::string& field, bool emptyAllowed)
{
    if ((field.empty() && emptyAllowed) ||
        (field.size() == 1 && std::isalpha(static_cast<unsigned char>(field[0])) != 0))
        return true;
    spdlog::error("Drive letter refused: one letter from A to Z expected, {} bytes given", field.size());
    return false;
}

} // namespace qm::sdk
