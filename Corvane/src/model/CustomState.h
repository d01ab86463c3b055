// The Explorer state of an item that failed to synchronise.
#pragma once

#include <cstdint>
#include <string>

struct CustomState {
    std::int32_t id = 0;  // property id
    std::string text;     // UTF-8
    std::int32_t iconIndex = 0;  // icon resource number; 0 sets nothing
};
