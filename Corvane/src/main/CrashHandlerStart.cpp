/*
 * Starts the crash handler in three steps: builds a dump folder under the program's data directory
 * and creates it, opens it as the dump store, then starts the handler. Each failure is logged and
 * ends the sequence.
 */
#include "Corvane/src/main/Startup.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/crash/CrashHandler.h"

void initCrashpad()
{
    const std::wstring folder = ansiToWide(getCppDataDir()) + L"\\CrashDumpFiles\\";
    createDirectories(wideToUtf8(folder));
    if (!standin::openCrashDumpFolder(folder)) {
        spdlog::error("无法初始化CrashReportDatabase");
        return;
    }
    // Reached only once the dump folder is open; the last check then logs whether the handler
    // reports itself started.
    if (!standin::startCrashHandler()) {
        spdlog::error("无法启动CrashpadHandler");
        return;
    }
    if (standin::crashHandlerStarted())
        spdlog::info("CrashpadHandler启动成功");
    else
        spdlog::error("CrashpadHandler启动失败");
}
