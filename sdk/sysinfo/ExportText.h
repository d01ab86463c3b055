// The text results of the exports marked "new": an array the caller releases with delete[].
#pragma once

#include <cstring>
#include <new>
#include <string>

namespace qm::sdk {

// A copy ending at the first NUL; null when memory runs out.
inline char* newText(const std::string& text)
{
    const std::size_t size = std::strlen(text.c_str());
    char* copy = new (std::nothrow) char[size + 1];
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), size + 1);
    return copy;
}

} // namespace qm::sdk
