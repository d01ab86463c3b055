// The machine's file-system filter: marks every dehydrated placeholder of every registered sync
// root, and holds another program's access to one until the connected provider has hydrated the
// whole file (or denies it with EIO when no provider is connected or the request fails). A
// Linux program is held at its open, before it can ask where the data lies (cp finds only holes
// and copies zeros without reading). The provider's own accesses pass at once, and so do those
// of the other programs of the emulated machine (those running the stand-in): as on Windows
// their opens read no data, the stand-in itself sizes and punches placeholders, and their
// ReadFile hydrates first. Runs while a sync root is registered and its machine root exists, as
// the worker of a pair of processes (Partner.h): killed, it is replaced at once and loses
// nothing but the requests it was running, whose readers get EIO.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/filter/qmfilter/Fetches.h"
#include "platform/filter/qmfilter/MarkSocket.h"
#include "platform/filter/qmfilter/Partner.h"
#include "platform/filter/qmfilter/PreContentGroup.h"
#include "platform/filter/qmfilter/StandInLibrary.h"
#include "platform/filter/qmfilter/TransferOpens.h"

namespace standin {

class FilterService {
public:
    // held: the lock, and for a worker started by the keeper the groups of the pair (Partner.h).
    FilterService(std::string machineRootPath, const HeldDescriptors& held);
    // The keeper that started this worker.
    void adoptKeeper(pid_t keeper, int link);
    // The exit code of the program.
    int run();

private:
    bool openGroup();
    bool rootExists() const;
    bool stillNeeded();
    void partnerReady(short revents, bool ended);
    void walkNewRoots();
    void walk(const std::string& rootPath);
    void loop();
    void onEvent(AccessEvent& event);
    // Whether the process is a connected provider (the known ones renewed from connections).
    bool fromProvider(pid_t pid, const std::vector<nlohmann::json>& connections);
    void writeState(const std::string& status, const std::string& reason);

    std::string machineRootPath_;
    HeldDescriptors held_;
    Partner keeper_;
    int signals_ = -1;   // SIGTERM and SIGINT: the filter ends
    bool ending_ = false;
    PreContentGroup group_;
    MarkSocket socket_;
    Fetches fetches_{group_};
    TransferOpens transfers_;
    std::set<pid_t> providerPids_;
    StandInLibrary standIn_;
    std::set<std::string> walked_;
};

} // namespace standin
