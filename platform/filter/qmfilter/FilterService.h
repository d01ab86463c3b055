// The machine's file-system filter: marks every dehydrated placeholder of every registered sync
// root, and holds another program's access to one until the connected provider has hydrated the
// whole file (or denies it with EIO when no provider is connected or the request fails). A
// Linux program is held at its open, before it can ask where the data lies (cp finds only holes
// and copies zeros without reading). The provider's own accesses pass at once, and so do those
// of the other programs of the emulated machine (those running the stand-in): as on Windows
// their opens read no data, the stand-in itself sizes and punches placeholders, and their
// ReadFile hydrates first. Runs while a sync root is registered and its machine root exists.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/filter/qmfilter/Fetches.h"
#include "platform/filter/qmfilter/MarkSocket.h"
#include "platform/filter/qmfilter/PreContentGroup.h"
#include "platform/filter/qmfilter/StandInLibrary.h"

namespace standin {

class FilterService {
public:
    explicit FilterService(std::string machineRootPath);
    // The exit code of the program.
    int run();

private:
    bool stillNeeded();
    void walkNewRoots();
    void walk(const std::string& rootPath);
    void loop();
    void onEvent(AccessEvent& event);
    bool fromProvider(pid_t pid);
    void writeState(const std::string& status, const std::string& reason);

    std::string machineRootPath_;
    PreContentGroup group_;
    MarkSocket socket_;
    Fetches fetches_{group_};
    std::set<pid_t> providerPids_;
    StandInLibrary standIn_;
    std::set<std::string> walked_;
};

} // namespace standin
