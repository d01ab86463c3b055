// A pipe server that plays a peer of the library by script, one client at a time: it records
// every line a client sends and answers the first line of each connection as the script says.
// Script (JSON): {"mode": "answer" | "close" | "silent", "answer": [byte chunks]}:
// - "answer" (default) writes the chunks, each with one write (split lines, noise, any bytes);
// - "close" ends the connection without a byte;
// - "silent" writes nothing and keeps the connection until the client closes it.
// With "record": a machine file name, each line is also appended there as a JSON text.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32.h"

namespace qmtest {

class ScriptedPipe {
public:
    ScriptedPipe(const std::wstring& pipeName, nlohmann::json script);
    ~ScriptedPipe();
    ScriptedPipe(const ScriptedPipe&) = delete;
    ScriptedPipe& operator=(const ScriptedPipe&) = delete;

    bool serving() const { return pipe_ != INVALID_HANDLE_VALUE; }
    // Every line received so far, in order.
    std::vector<std::string> lines() const;
    // Waits (up to 5 s) until `count` lines have come.
    std::vector<std::string> waitForLines(std::size_t count) const;

private:
    void serve();
    void record(const std::string& line);
    void answer();

    nlohmann::json script_;
    HANDLE pipe_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread server_;
};

} // namespace qmtest
