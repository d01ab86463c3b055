// The login values and host configuration that the outer client writes after a login, made
// from a running local cloud's description ("service.json" or its control "info"), and written
// into brevanConfig and the host configuration database of the machine.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::client {

struct LoginSeed {
    std::string userId;
    std::string platform = "pc";
    std::string version = "1.0.0";
    std::string token;
    std::string host;
    std::string pcHost;
    std::string wsHost;
    std::string uploadHost;
    std::string cachePath = "C:\\SyncDisk";
    std::string appPath = "C:\\Program Files\\Halvory\\Halvory.exe";
    std::string cppPath;
    std::string hostConfigDbPath = "C:\\ProgramData\\Halvory\\hostConfig.db";
    nlohmann::json hostConfig;
};

// The seed for the service described by `info` ("apiUrl", "userId", "token", "cppPath");
// nullopt when a member is missing or not text.
std::optional<LoginSeed> seedFromServiceInfo(const nlohmann::json& info);

// The login object that the outer client hands to the library (mainLogin): every login value
// but hostConfigDbPath, which the library adds.
nlohmann::json loginObject(const LoginSeed& seed);

// "allHostConfig" into the host configuration database at hostConfigDbPath (the table made
// when missing); false when a write fails.
bool writeHostConfig(const LoginSeed& seed);

// The direct write, as the maintenance service would do on the login: the login values into
// brevanConfig, then the host configuration; false (after the database layer's log lines) when
// any write fails.
bool writeLoginSeed(const LoginSeed& seed);

} // namespace qm::client
