// The stand-in's side of the machine's file-system filter (the program qmfilter, one per
// machine root): starting it when a sync root needs it, and asking it to mark a dehydrated
// placeholder before other programs can open it, or to drop the mark once the data is present.
// Where the filter cannot run (no rights, a kernel or file system without pre-content events),
// every call here does nothing and the stand-in works as without a filter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A file of the filter's folder in the machine root: "filter.lock", "filter.sock",
// "state.json", "filter.log".
std::string filterFile(std::string_view name);

// Whether a filter holds the machine root's filter lock now.
bool filterRunning();

// Starts the filter when a sync root is registered and none runs, and waits (a few seconds at
// most) until it answers; true when one runs afterwards.
bool ensureFilter();

// Whether no filter can run for this machine root (the kernel, the rights or the file system
// refuse it, or its program is missing): placeholders then need no mark.
bool filterUnavailable();

// Marks the file open as fd in the running filter, starting the filter first when a sync root
// is registered; false when no filter took the request where one could run (a placeholder
// must then not be made or dehydrated: other programs would read its zeros).
bool markForFilter(int fd);
// Marks each of the files over one connection (all requests sent before any answer is read),
// starting the filter first as markForFilter does; for each file whether it is marked.
std::vector<bool> markAllForFilter(const std::vector<int>& fds);
// markAllForFilter in two steps, so the caller can work while the filter marks: the requests
// sent, then their answers read (each sendMarks is followed by one answersOf, which closes the
// connection).
struct MarkRequests {
    int connection = -1;
    std::size_t count = 0;   // files asked for
    std::size_t sent = 0;    // requests sent
    bool allMarked = false;  // no filter can run: nothing to mark
};
MarkRequests sendMarks(const std::vector<int>& fds);
std::vector<bool> answersOf(MarkRequests& requests);
// Drops the mark of a file whose data is present; nothing to drop when no filter runs.
bool unmarkForFilter(int fd);
// A descriptor of the file open as fd (for reading and writing) whose writes the filter does
// not hold one by one, for a transfer into a marked placeholder; -1 when none came (no filter
// runs, or the file carries no mark: then fd's own writes are not held either).
int transferDescriptorFromFilter(int fd);

} // namespace standin
