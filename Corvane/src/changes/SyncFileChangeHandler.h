// Decides what a local file-system change means for the cloud side. Other threads only post
// events and the paths the engine is about to touch; all state lives in jobs of one strand.
#pragma once

#include <string>

#include "Corvane/src/model/FileChangeEvent.h"

namespace qm {

class SyncFileChangeHandler {
public:
    // Created on first use, never destroyed.
    static SyncFileChangeHandler* getInstance();

    // Runs the handler's event loop on the calling thread.
    void run();
    // Hands a change over to the handler's strand.
    void postEvent(const FileChangeEvent& event);
    // Tells the handler that the engine is about to change the path, so that the change it
    // causes is not sent back to the server.
    void ignorePath(const std::string& path);

private:
    SyncFileChangeHandler() = default;
};

} // namespace qm
