// Whether any open of a file other than the caller's own exists, in any process: what the
// stand-in's share modes cannot tell, since only its own handles take part in them.
#pragma once

namespace standin {

enum class OtherOpens { None, Some, Unknown };

// Asks the kernel for a write lease on the file of `fd` (given only while no other open file
// description of it exists, mappings included) and gives it back at once. `fd` itself does not
// count. Unknown when leases are not allowed here (no ownership of the file nor CAP_LEASE, or
// leases switched off).
OtherOpens otherOpensOf(int fd);

} // namespace standin
