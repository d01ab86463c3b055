#include "CommonPart/constants/SecretSetting.h"

#include <algorithm>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "platform/machine/MachineRoot.h"

namespace qm {
namespace {

std::string storedValue(const char* name)
{
    const nlohmann::json settings = standin::readMachineJson("settings.json");
    auto it = settings.find(name);
    return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isPrintableAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
}

} // namespace

std::string SecretSetting::value() const
{
    // A variable that is set but empty counts as not set.
    const char* fromEnvironment = std::getenv(environmentVariable_);
    std::string result = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : storedValue(name_);
    if (result.empty()) {
        spdlog::error("Setting {} is missing: set {} or add \"{}\" to settings.json in the machine root.", name_,
                      environmentVariable_, name_);
        return {};
    }
    if (requiredLength_ != 0 && result.size() != requiredLength_) {
        spdlog::error("Setting {} must be {} characters long, it has {}.", name_, requiredLength_, result.size());
        return {};
    }
    if (!isPrintableAscii(result)) {
        spdlog::error("Setting {} must hold printable ASCII characters only.", name_);
        return {};
    }
    return result;
}

} // namespace qm
