// The outer client's use of the SDK library: Lumbra.dll (beside this program) loaded as the
// client loads it, its start-up and login, and single export calls.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32.h"

namespace qm::client {

class SdkClient {
public:
    SdkClient();
    ~SdkClient();
    SdkClient(const SdkClient&) = delete;
    SdkClient& operator=(const SdkClient&) = delete;

    bool loaded() const { return library_ != nullptr; }
    // mainInit with the host configuration database and the folder of Ferrow.exe (this
    // program's), then mainLogin with the login object: 0, or the failing export's result.
    int initialiseAndLogin(const std::string& hostConfigDbPath, const nlohmann::json& login, std::string& failed);
    // setHostConfigToDB: 0 stored, -1 not stored.
    int setHostConfig(const std::string& key, const std::string& value) const;
    // Calls an export with text arguments (a number for getSystemPerfSnapshot) and gives its
    // result as text; false for an unknown export or a wrong number of arguments.
    bool call(const std::string& name, const std::vector<std::string>& arguments, std::string& result);

private:
    FARPROC function(const char* name) const;

    HMODULE library_;
};

// This program's folder, Windows form, without a trailing backslash.
std::wstring programFolder();

} // namespace qm::client
