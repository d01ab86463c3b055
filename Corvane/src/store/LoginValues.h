// The process-wide login values of the sync program, copied from brevanConfig at start by
// SyncDataStore::loadLoginInfo and read without a lock afterwards. Only uploadHost is set again
// later, by each upload request.
#pragma once

#include <string>

struct LoginValues {
    static inline std::string userId;
    static inline std::string platform;
    static inline std::string version;
    static inline std::string token;
    static inline std::string macAddress;
    static inline std::string host;
    static inline std::string pcHost;
    static inline std::string wsHost;
    static inline std::string uploadHost;
    static inline std::wstring appPath;
};
