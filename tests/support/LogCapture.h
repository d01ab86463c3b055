// Captures what the code under test logs: while alive, a capturing logger is spdlog's default.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace qmtest {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // The texts logged at one level, in order.
    std::vector<std::string> texts(spdlog::level::level_enum level) const;
    bool contains(spdlog::level::level_enum level, const std::string& text) const;
    void clear();

    struct Store {
        mutable std::mutex mutex;
        std::vector<LogLine> lines;
    };

private:
    std::shared_ptr<Store> store_;
    std::shared_ptr<spdlog::logger> previous_;
};

} // namespace qmtest
