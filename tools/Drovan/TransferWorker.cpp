/*
 * Sets up the worker's rotating default log under the common application-data folder and runs the
 * worker. Running logs each command-line argument, then starts the singleton transfer thread.
 */
#include "tools/Drovan/TransferWorker.h"

#include <algorithm>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "CommonPart/logging/RotatingLog.h"
#include "CommonPart/system/SystemUtil.h"
#include "tools/Drovan/TransferManager.h"

namespace qm {

void initTransferLogger()
{
    std::wstring path = getCommonAppDataPath() + L"\\Logs\\Transfer.log";
    // Forward slashes in the data path become backslashes, so the whole log path uses one
    // separator.
    std::replace(path.begin(), path.end(), L'/', L'\\');
    try {
        installRotatingDefaultLogger({"Drovan", path, 103809024, 3});
    } catch (const spdlog::spdlog_ex& error) {
        std::printf("Log init failed: %s\n", error.what());
    }
}

int runTransferWorker(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        spdlog::info("参数:{}", argv[i]);
    TransferManager::getInstance()->start(true);
    return 0;
}

} // namespace qm
