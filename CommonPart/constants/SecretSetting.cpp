/*
 * Resolves a SecretSetting on every call, with no caching: the environment variable first,
 * otherwise the machine root's settings.json. read() does the work and reports the first failed
 * check as text. value() logs that text and returns the value, which is empty whenever a line is
 * logged. problem() returns only the text and logs nothing.
 */
#include "CommonPart/constants/SecretSetting.h"

#include <algorithm>
#include <cstdlib>

#include <spdlog/spdlog.h>

#include "platform/machine/MachineRoot.h"

namespace qm {
namespace {

// The stored value; empty, with the parser's text in parseError, when settings.json does not parse.
std::string storedValue(const char* name, std::string* parseError)
{
    const nlohmann::json settings = standin::readMachineJson("settings.json", parseError);
    auto it = settings.find(name);
    // A key that is absent or holds a non-string JSON value (a number, say) reads as empty, and
    // read() then reports it as missing.
    return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isPrintableAscii(const std::string& text)
{
    // Only bytes 0x20 through 0x7E pass, so a tab, a newline or any UTF-8 multibyte byte fails
    // whether char is signed or not.
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
}

} // namespace

// problem must point to a string, because it is written without a null check and only on failure;
// callers pass an empty one and test it afterward.
std::string SecretSetting::read(std::string* problem) const
{
    // A variable that is set but empty counts as not set.
    const char* fromEnvironment = std::getenv(environmentVariable_);
    std::string parseError;
    // When the variable is set and not empty, the file is never read, so parseError stays empty
    // and a broken settings.json goes unreported.
    std::string result =
        fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : storedValue(name_, &parseError);
    // Only the first failure is reported. A parse failure goes ahead of "missing" because a broken
    // file also yields empty text. Example: with requiredLength_ 24, a 23-character value gives
    // "must be 24 characters long, it has 23".
    if (!parseError.empty())
        *problem = fmt::format("Setting {} cannot be read: settings.json in the machine root does not parse ({}).",
                               name_, parseError);
    else if (result.empty())
        *problem = fmt::format("Setting {} is missing: set {} or add \"{}\" to settings.json in the machine root.",
                               name_, environmentVariable_, name_);
    else if (requiredLength_ != 0 && result.size() != requiredLength_)
        *problem = fmt::format("Setting {} must be {} characters long, it has {}.", name_, requiredLength_,
                               result.size());
    else if (!isPrintableAscii(result))
        *problem = fmt::format("Setting {} must hold printable ASCII characters only.", name_);
    else
        return result;
    return {};
}

std::string SecretSetting::value() const
{
    std::string problem;
    std::string result = read(&problem);
    // The line names the setting and its variable, never the value.
    if (!problem.empty())
        spdlog::error("{}", problem);
    return result;
}

std::string SecretSetting::problem() const
{
    std::string problem;
    // The value is thrown away; only the reason is wanted.
    read(&problem);
    return problem;
}

} // namespace qm
