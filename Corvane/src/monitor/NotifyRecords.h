// Reads the change records that a completed directory read wrote into its buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32.h"

struct NotifyRecord {
    DWORD action = 0;
    DWORD attributes = 0;
    std::int64_t fileId = 0;
    std::wstring name;  // UTF-16 units, relative to the watched folder
};

// Calls visit for each record of the chain, in order. Only the bytes transferred are read: a
// record that does not lie within them ends the walk with false.
bool readNotifyRecords(const unsigned char* buffer, DWORD bytes, const std::function<void(const NotifyRecord&)>& visit);
