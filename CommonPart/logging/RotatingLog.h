// The file logs of the programs: a rotating file logger on a Windows-form path, made the
// default logger, with every logger flushed at a fixed period.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace qm {

struct RotatingLogSettings {
    std::string name;
    std::wstring path;     // the log file, Windows form
    std::size_t maxSize;   // bytes per file
    std::size_t maxFiles;  // rotated files kept
    std::chrono::seconds flushEvery{3};
};

// Makes the logger (the library creates missing folders of the path), sets it as the default
// logger and starts the periodic flush. Throws spdlog::spdlog_ex when the library does: each
// program decides what a failed log set-up means for it.
std::shared_ptr<spdlog::logger> installRotatingDefaultLogger(const RotatingLogSettings& settings);

} // namespace qm
