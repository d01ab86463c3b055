// Where the request signatures take their time and random fields from. The program uses the
// system clock and a per-thread generator seeded from the system; tests fix both.
#pragma once

#include <cstdint>
#include <functional>

namespace qm {

struct SignatureSources {
    std::function<std::int64_t()> clock;  // seconds since 1970-01-01 00:00 UTC
    std::function<int()> random;          // 0 to 32767
};

// Replaces the sources for every thread; an empty member restores the system's.
void setSignatureSources(SignatureSources sources);

} // namespace qm
