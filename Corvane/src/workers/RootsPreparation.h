// What a start's pass over the sync roots does first, at each of its tries: it prepares the sync
// folders and names the roots the pass goes over.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace qm {

// Fills the roots (cloud folder id -> local sync folder, UTF-8); false when a step met a passing
// failure (noted on the calling thread), and the try ends there.
using RootsPreparation = std::function<bool(std::map<std::int64_t, std::string>& roots)>;

// The preparation of roots known already: it names them.
inline RootsPreparation fixedRoots(std::map<std::int64_t, std::string> known)
{
    return [known = std::move(known)](std::map<std::int64_t, std::string>& roots) {
        roots = known;
        return true;
    };
}

} // namespace qm
