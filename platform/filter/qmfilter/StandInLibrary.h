// Tells the programs of the emulated machine (those that run the stand-in) from every other
// program: a process counts as one when it maps the stand-in's library file itself, known by
// its device and inode. A name proves nothing: any program can map a file of that name.
#pragma once

#include <sys/types.h>

namespace standin {

class StandInLibrary {
public:
    // Finds the library file this process runs.
    StandInLibrary();
    // Whether the process maps the library file (the one this process runs, or the one now at
    // its path, after a rebuild replaced it). False when its mappings cannot be read.
    bool loadedBy(pid_t pid) const;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };
    char path_[4096] = {};
    Identity running_;
};

} // namespace standin
