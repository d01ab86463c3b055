/*
 * Maps the log's Windows path to a Linux one and installs a rotating file logger there. It becomes
 * the default logger, and every logger is flushed each settings.flushEvery.
 */
#include "CommonPart/logging/RotatingLog.h"

#include <spdlog/sinks/rotating_file_sink.h>

#include "platform/paths/PathMapping.h"

namespace qm {

std::shared_ptr<spdlog::logger> installRotatingDefaultLogger(const RotatingLogSettings& settings)
{
    const std::string file = standin::toLinuxPath(settings.path);
    // An unmappable path throws the library's own exception type, so callers handle it like any
    // other set-up failure.
    if (file.empty())
        throw spdlog::spdlog_ex("the log path is on no drive of this machine");
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, settings.maxSize, settings.maxFiles, false);
    auto logger = std::make_shared<spdlog::logger>(settings.name, std::move(sink));
    spdlog::set_default_logger(logger);
    spdlog::flush_every(settings.flushEvery);
    return logger;
}

} // namespace qm
