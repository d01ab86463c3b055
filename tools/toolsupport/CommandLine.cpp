/*
 * Splits argv in one pass into positional words, flags named by the caller and "--name value"
 * options, so that the getters only look names up. Reading an option that is missing gives its
 * fallback; a constructor or getter failure stores its message in error_, and a later failure
 * replaces an earlier one. onlyOptions must run before valid() is checked, because it can turn a
 * "needs a value" error into an "unknown option" one.
 */
#include "tools/toolsupport/CommandLine.h"

#include <cstdlib>

namespace qm::tools {

CommandLine::CommandLine(int argc, char** argv, const std::set<std::string>& flags)
{
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        // A bare "--" counts as a word, and so does argv[0], since the loop starts at index 0.
        if (argument.rfind("--", 0) != 0 || argument.size() == 2) {
            words_.push_back(argument);
        } else if (flags.count(argument.substr(2)) != 0) {
            flags_.insert(argument.substr(2));
        } else if (i + 1 < argc) {
            // Takes the next argument as the value even when it begins with "--", so "--depth
            // --trim" sets depth to "--trim". A repeated option keeps its last value.
            options_[argument.substr(2)] = argv[++i];
        } else {
            // Only the final argument can lack its value, so one name is enough.
            valueless_ = argument.substr(2);
            error_ = "option " + argument + " needs a value";
        }
    }
}

std::string CommandLine::text(const std::string& name, const std::string& fallback) const
{
    auto found = options_.find(name);
    return found != options_.end() ? found->second : fallback;
}

std::optional<std::int64_t> CommandLine::number(const std::string& name, std::int64_t fallback)
{
    auto found = options_.find(name);
    if (found == options_.end())
        return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    // strtoll stops at the first non-digit, so "12x" leaves end on 'x' and is refused. An empty
    // value parses as 0 with end at the terminator, so it is checked on its own.
    if (found->second.empty() || *end != '\0') {
        error_ = "option --" + name + " needs a whole number";
        return std::nullopt;
    }
    return value;
}

std::optional<double> CommandLine::fraction(const std::string& name, double fallback)
{
    auto found = options_.find(name);
    if (found == options_.end())
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(found->second.c_str(), &end);
    // Both ends are allowed: "0" and "1" pass, "1.5" and "-0.1" are refused.
    if (found->second.empty() || *end != '\0' || value < 0 || value > 1) {
        error_ = "option --" + name + " needs a number from 0 to 1";
        return std::nullopt;
    }
    return value;
}

bool CommandLine::onlyOptions(const std::set<std::string>& known)
{
    if (!valueless_.empty() && known.count(valueless_) == 0) {
        error_ = "unknown option --" + valueless_;
        return false;
    }
    for (const auto& [name, value] : options_) {
        if (known.count(name) == 0) {
            error_ = "unknown option --" + name;
            return false;
        }
    }
    return true;
}

} // namespace qm::tools
