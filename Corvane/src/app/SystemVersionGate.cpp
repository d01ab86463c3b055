// The oldest Windows the program runs on: 10.0.16299.
#include "Corvane/src/app/Brevan.h"

#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"

namespace qm {

bool Brevan::checkSystemVersion()
{
    VS_FIXEDFILEINFO info{};
    getSystemFileVersion(info);
    // A version resource that cannot be read leaves the record empty; the system then counts
    // as supported, since refusing would stop the program on every read failure.
    if (info.dwSignature != VS_FFI_SIGNATURE) {
        spdlog::info("Current system version: unknown");
        return true;
    }
    const unsigned major = info.dwFileVersionMS >> 16;
    const unsigned minor = info.dwFileVersionMS & 0xFFFFu;
    const unsigned build = info.dwFileVersionLS >> 16;
    spdlog::info("Current system version: {}.{}.{}", major, minor, build);
    if (major > 10 || (major == 10 && minor != 0) || (major == 10 && build >= 16299))
        return true;
    spdlog::error("The current system version does not supported ");
    return false;
}

} // namespace qm
