/*
 * Installs the default rotating file logger in the program's data directory.
 */
#include "Corvane/src/main/Startup.h"

#include <iostream>

#include <spdlog/spdlog.h>

#include "CommonPart/logging/RotatingLog.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"

int initLogger()
{
    const std::wstring path = ansiToWide(getCppDataDir()) + L"\\Logs\\Brevan.Provider.log";
    // An spdlog error, such as a log file that cannot be opened, is only printed to standard
    // output, and 0 is still returned.
    try {
        qm::installRotatingDefaultLogger({"Corvane", path, 103809024, 3});
    } catch (const spdlog::spdlog_ex& error) {
        std::cout << "Log init failed: " << error.what() << std::endl;
    }
    return 0;
}
