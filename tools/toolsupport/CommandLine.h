// The arguments of a sub-command: positional words and "--name value" options ("--flag" alone
// for a flag), read with checks so a bad argument gives a message and a non-zero exit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qm::tools {

class CommandLine {
public:
    // argv from the sub-command's first argument on; `flags` names the options without a value.
    CommandLine(int argc, char** argv, const std::set<std::string>& flags);

    bool valid() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::vector<std::string>& words() const { return words_; }

    bool flag(const std::string& name) const { return flags_.count(name) != 0; }
    std::string text(const std::string& name, const std::string& fallback = {}) const;
    // nullopt (and an error) when present but not a whole number.
    std::optional<std::int64_t> number(const std::string& name, std::int64_t fallback);
    std::optional<double> fraction(const std::string& name, double fallback);
    // An error for every option not in `known`, the last one without a value included (an
    // unknown option is named as such, whether or not a value follows it). Called before
    // valid() is asked, since it may replace the error.
    bool onlyOptions(const std::set<std::string>& known);

private:
    std::vector<std::string> words_;
    std::map<std::string, std::string> options_;
    std::set<std::string> flags_;
    std::string valueless_; // the last argument's option, which lacks its value
    std::string error_;
};

} // namespace qm::tools
