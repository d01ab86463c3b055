// One file-system change, copied wherever it crosses a function, a queue or a thread.
#pragma once

#include <cstdint>
#include <string>

struct FileChangeEvent {
    // FILE_ACTION_ADDED (1) to FILE_ACTION_RENAMED_NEW_NAME (5); an event from the application
    // pipe may carry any value.
    std::int32_t action = 0;
    std::int64_t fileId = 0;  // file-system id; both halves of a rename carry the same id
    std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits as reported
    std::string path;  // absolute, backslashes, UTF-8
    std::string secondPath;  // filled only by the change handler: the old path of a move
};

// The removal of the item at the path, as a deletion request names it.
inline FileChangeEvent removalEvent(const std::string& path)
{
    FileChangeEvent event;
    event.action = 2;  // FILE_ACTION_REMOVED
    event.path = path;
    return event;
}
