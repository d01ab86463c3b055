#include "sdk/lumbra/SdkLog.h"

#include <chrono>
#include <cstdio>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"

namespace qm::sdk {
namespace {

constexpr std::size_t kMaxFileSize = 52428800;
constexpr std::size_t kKeptFiles = 3;

// A default logger that writes nothing: spdlog's own default would write to the host's
// standard output, and none at all would crash the next log call.
void installSilentLogger()
{
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("SDK", std::make_shared<spdlog::sinks::null_sink_mt>()));
}

// Made after the registry, so it is destroyed before it when the library is unloaded: the
// periodic flush stops while the loggers still exist.
struct UnloadGuard {
    ~UnloadGuard() { spdlog::shutdown(); }
};

void startLog()
{
    const std::wstring path = ansiToWide(getCppDataDir()) + L"\\Logs\\Lumbra.log";
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(standin::toLinuxPath(path), kMaxFileSize,
                                                                        kKeptFiles, false);
    auto logger = std::make_shared<spdlog::logger>("SDK", std::move(sink));
    spdlog::flush_every(std::chrono::seconds(3));
    spdlog::set_default_logger(std::move(logger));
}

} // namespace

void initSdkLogger()
{
    spdlog::default_logger_raw(); // the registry exists before the guard
    static UnloadGuard guard;
    try {
        startLog();
    } catch (const spdlog::spdlog_ex& error) {
        std::printf("Log init failed: %s\n", error.what());
        std::fflush(stdout);
        installSilentLogger();
    }
}

void closeSdkLog()
{
    spdlog::shutdown();
    installSilentLogger();
}

namespace {

__attribute__((constructor)) void onLoad()
{
    initSdkLogger();
}

} // namespace

} // namespace qm::sdk
