// The end-to-end machine seen by an ordinary program: reads and appends of the synced files
// through a shell, which the machine's filter holds while the running sync program hydrates a
// dehydrated placeholder, and the service's download faults switched by `localcloud fault`.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e_sync/EndToEndMachine.h"

namespace e2e {

class ReadThroughFilter : public EndToEndTest {
protected:
    // `cat` of the local file; true when it read the file, its bytes (or what the shell said) in
    // `bytes`.
    bool readLocal(const std::string& serverPath, std::string& bytes) const;
    // Appends the text to the local file as `>>` in a shell does.
    bool appendLocal(const std::string& serverPath, const std::string& text) const;
    // The placeholder's state as the platform keeps it.
    bool isDehydrated(const std::string& serverPath) const;
    std::int64_t localSize(const std::string& serverPath) const;
    // `localcloud fault GET <download location> KIND ARGS...`; true when the service took it.
    bool faultDownloads(const std::vector<std::string>& kindAndArguments) const;

private:
    int shell(const std::string& script, const std::vector<std::string>& arguments, std::string& output) const;
};

// Printable bytes of the given length that differ from line to line; `seed` makes another text.
std::string textOfSize(size_t size, char seed);

} // namespace e2e
