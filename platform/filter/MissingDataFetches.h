// The data of a placeholder that is not all present, fetched because another program gave the
// file a second name (`ln`, `cp -al`) or moved it out of its sync root. As on Windows, where the
// cloud filter hydrates such a file before the program's operation completes, the data comes
// from the connected provider (an open through its control socket, as `cftool open` raises),
// and then the operation is finished: the second name is given a file of its own with the
// fetched bytes; the item moved back into its root for the fetch goes where the program moved it.
//
// The fetches run on a thread of their own: the provider may wait for the recorder while it
// hydrates. A second name waits (read by no program, journaled by no record) until a provider
// is connected for its root; an item that was to leave its root and whose data cannot be
// fetched stays in the root, and the log says so.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class MissingDataFetches {
public:
    MissingDataFetches();
    ~MissingDataFetches();
    MissingDataFetches(const MissingDataFetches&) = delete;
    MissingDataFetches& operator=(const MissingDataFetches&) = delete;

    // A name made for the placeholder `firstPath` (its inode `inode`) whose data is not all
    // present: the data is fetched through the first name (or through this one once it is the
    // only name left), then this name is given a file of its own.
    void secondName(const std::string& path, const std::string& firstPath, std::uint64_t inode);
    // An item (a file, or a folder holding such files) moved back to `at` after another program
    // moved it out of its root to `destination`: its data is fetched, then it is moved there.
    void leave(const std::string& at, const std::string& destination);
    // Ends the thread; what still waits is left as it is.
    void stop();

private:
    struct Job {
        bool leaving = false;
        std::string path;        // the second name, or where the leaving item is now
        std::string firstPath;   // second names: the name the placeholder's state was written under
        std::string destination; // leaving items: where the program moved it
        std::uint64_t inode = 0;
        bool waitLogged = false;
    };

    void run();
    // True when the job is done (or cannot be done any more), false to try again later.
    bool work(Job& job);
    bool finishSecondName(Job& job);
    bool finishLeave(const Job& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool added_ = false; // a job came since the last look
    std::thread thread_; // started with the first job
};

} // namespace standin
