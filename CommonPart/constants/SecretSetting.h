// A secret shared with the cloud service. It is never a literal in the sources and never
// logged: it is read, on each use, from the environment or from "settings.json" in the machine
// root (the environment wins when its variable is set and not empty). A value holds printable
// ASCII characters only.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

class SecretSetting {
public:
    // requiredLength 0 accepts any non-empty value.
    SecretSetting(const char* name, const char* environmentVariable, std::size_t requiredLength = 0)
        : name_(name), environmentVariable_(environmentVariable), requiredLength_(requiredLength)
    {
    }

    // The value, or empty text with one error line naming the setting (not its value) when it
    // is missing, has the wrong length or holds other than printable ASCII characters.
    std::string value() const;
    // Why the setting has no value (the text of value()'s error line, logged by neither); empty
    // when it has one.
    std::string problem() const;

    const char* name() const { return name_; }
    const char* environmentVariable() const { return environmentVariable_; }

private:
    // The value, or empty text and the reason in problem.
    std::string read(std::string* problem) const;

    const char* name_;
    const char* environmentVariable_;
    std::size_t requiredLength_;
};

} // namespace qm
