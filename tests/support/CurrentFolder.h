// Makes a Linux folder (created if missing) the current folder for the life of the object.
#pragma once

#include <filesystem>
#include <string>

namespace qmtest {

class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace qmtest
