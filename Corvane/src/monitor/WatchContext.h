// One armed folder of the directory monitor. Its address is the completion key of its directory
// handle, so it must outlive the cancellation of its pending read.
#pragma once

#include <QString>

#include "platform/win32.h"

struct WatchContext {
    static constexpr DWORD kBufferSize = 65536;

    explicit WatchContext(const QString& watchedFolder);
    ~WatchContext();
    WatchContext(const WatchContext&) = delete;
    WatchContext& operator=(const WatchContext&) = delete;

    // Closes the directory, which cancels its pending read; nothing when already closed.
    void close();
    // Clears the buffer and the overlapped structure and starts the next read.
    bool arm();

    HANDLE directory = INVALID_HANDLE_VALUE;
    QString folder;
    alignas(DWORD) unsigned char buffer[kBufferSize];
    OVERLAPPED overlapped{};
    QString folderWithSeparator;
};
