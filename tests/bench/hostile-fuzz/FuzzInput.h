// Hostile text for the fuzz run, drawn from one seeded generator: names and paths of every
// awkward kind (empty, ".", "..", separators, drive and long-path forms, reserved characters,
// CJK, surrogate pairs, control characters, names at and far beyond the platform's limits),
// numbers at the edges of their types, and JSON documents bent out of shape.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace fuzz {

class FuzzInput {
public:
    explicit FuzzInput(std::uint64_t seed) : random_(seed) {}

    bool chance(int percent);
    std::size_t below(std::size_t bound);
    std::int64_t number();
    std::string hexNumber();
    std::string name();
    // A path below `root` ('\' form) or somewhere else, with the separator given.
    std::string path(const std::string& root, char separator);
    // Text with a byte or a piece cut, doubled or changed.
    std::string bend(std::string text);
    // A JSON value of any type; objects and arrays nested at most `depth` deep.
    nlohmann::json anyValue(int depth);

private:
    std::mt19937_64 random_;
};

} // namespace fuzz
