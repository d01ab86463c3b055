// The stand-in's changes of one item (an update of its metadata, a dehydration, the start and
// the end of a transfer) each read the item's state, change the file and store the state again.
// Two of them at once in this process (a provider's update while a transfer of the same file
// ends) would each store what the other did not see: a size or a print of the version before.
// Holding this lock across such a change makes them follow each other.
#pragma once

#include <mutex>

namespace standin {

class ItemStateLock {
public:
    ItemStateLock() = default;
    // Holds the lock of the item the descriptor names.
    explicit ItemStateLock(int fd) { hold(fd); }
    ItemStateLock(const ItemStateLock&) = delete;
    ItemStateLock& operator=(const ItemStateLock&) = delete;

    // Takes the lock of the item (once; a thread may hold the same item's lock again).
    void hold(int fd);

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

} // namespace standin
