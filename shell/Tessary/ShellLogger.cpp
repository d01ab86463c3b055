#include "shell/Tessary/ShellLogger.h"

#include <cstdio>

#include "CommonPart/logging/RotatingLog.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/module/ModuleFile.h"
#include "shell/Tessary/ModuleCount.h"

namespace qm::shell {
namespace {

constexpr std::size_t kMaxFileSize = 0x6300000;
constexpr std::size_t kKeptFiles = 1;

// The flusher thread runs code of this module: it must stop before the module's code goes when
// the host unloads it. Made after the logger registry, so it is destroyed first.
struct UnloadGuard {
    ~UnloadGuard() { spdlog::shutdown(); }
};

} // namespace

void initShellLogger()
{
    spdlog::default_logger_raw(); // the registry exists before the guard
    static UnloadGuard guard;
    try {
        qm::installRotatingDefaultLogger(
            {"Tessary", ansiToWide(getCppDataDir()) + L"\\Logs\\Brevan.Shell.log", kMaxFileSize, kKeptFiles,
             std::chrono::seconds(1)});
    } catch (const spdlog::spdlog_ex& error) {
        // Without a file logger the library's own default logger stays: lines reach the console.
        std::printf("Log init failed: %s\n", error.what());
        std::fflush(stdout);
    }
}

namespace {

// Process attach: the logger first, then the module's own handle.
__attribute__((constructor)) void onProcessAttach()
{
    initShellLogger();
    keepModuleHandle(standin::moduleOfAddress(reinterpret_cast<const void*>(&initShellLogger)));
}

} // namespace

} // namespace qm::shell
