// What the service no longer holds, found by the listings at start. After a folder's whole
// listing, a local item of the folder that the listing does not hold and that is the service's
// placeholder (its row names its id, or the service listed that id at another place: it moved
// the item) is gone from there on the service when a second whole listing, asked for after the
// local items were read, does not hold it either (an item the engine made meanwhile on the
// service's word or uploaded is on the service then). At the end of the fetch each such item is removed the way a delete push removes it (a Delete task:
// an unsent change stays and goes up as a new item), unless its root's table was made or
// dropped in this run or the removals would take more than half of the root's items (a service
// that answers empty by mistake must not empty the folder).
// The listing that catches up after the push channel was lost runs the same way, with two
// differences: the rows of a root whose table this run made were written by this run's listings
// and are believed, and an item counts only where its own row names it (an item whose row is at
// another path is the user's rename the service has not answered yet).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QString>

namespace qm {

class GoneItems {
public:
    // `whileRunning`: the listing after the push channel came back.
    explicit GoneItems(bool whileRunning = false);

    // An entry the service listed, in any folder.
    void seen(std::int64_t id);
    // The folder's listing held every entry the service has; `names` are the listed names.
    // `listAgain` lists the folder's names once more; false when that listing was not whole.
    void folderListed(const std::string& folder, const std::set<std::string>& names,
                      const std::vector<std::string>& roots,
                      const std::function<bool(std::set<std::string>&)>& listAgain);
    // Queues the removals of each root that passes the checks; one line for a root that does not.
    void apply();

private:
    struct Gone {
        std::string path;
        std::string root;
        std::int64_t id = 0;
        std::int32_t type = 0;
    };

    std::vector<Gone> absentFrom(const std::string& folder, const std::set<std::string>& names,
                                 const std::vector<std::string>& roots) const;
    std::vector<Gone> ofRoot(const std::string& root) const;

    bool whileRunning;
    std::set<std::int64_t> seenIds;
    std::vector<Gone> gone;
};

} // namespace qm
