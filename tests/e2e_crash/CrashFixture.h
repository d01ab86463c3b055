// The crash suite's fixture: the end-to-end machine of e2e_sync with the service's faults
// switched from the test, and the checks every crash test makes after its restart (the
// service's bytes of the files the user did not change, and which files were uploaded).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace crash {

// A whole number from the environment, or the fallback when the variable is unset or empty.
inline int fromEnvironment(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The folder and the name of a server path.
inline std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

inline std::string nameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class CrashTest : public e2e::EndToEndTest {
protected:
    // Switches a fault on for one endpoint through the control interface.
    void fault(const char* method, const char* path, const std::vector<std::string>& kind)
    {
        std::vector<std::string> words = {"fault", method, path};
        words.insert(words.end(), kind.begin(), kind.end());
        std::string output;
        ASSERT_EQ(tool("localcloud", words, &output), 0) << output;
    }
    void clearFaults() { ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0); }

    // Waits until the service has received a request of that path (it logs before it replies).
    bool waitForRequest(const char* path, size_t count = 1, int seconds = 60)
    {
        return waitUntil([&] { return requestCount(path) >= count; }, seconds);
    }

    void restartAndSettle(int scans)
    {
        startCorvane();
        ASSERT_TRUE(waitForLog(e2e::kScanDone, scans));
    }

    // Every file of the service with its bytes.
    std::map<std::string, std::string> serverBytes() const
    {
        std::map<std::string, std::string> bytes;
        for (const e2e::ServerFile& file : serverFiles())
            bytes[file.path] = serverContent(file.path).value_or("<none>");
        return bytes;
    }

    // The server paths of the uploads the sync program sent.
    std::set<std::string> uploadedPaths() const
    {
        std::set<std::string> paths;
        for (const nlohmann::json& line : requests()) {
            if (line.value("path", "") != qm::localcloud::kUploadPath)
                continue;
            const nlohmann::json body = nlohmann::json::parse(line.value("body", "{}"), nullptr, false);
            paths.insert(body.is_object() ? body.value("sandboxPath", body.dump()) : line.dump());
        }
        return paths;
    }

    // The service holds what it held before for every file the user did not change, and only
    // the user's changes were uploaded.
    void expectOnlyUserChanges(const std::map<std::string, std::string>& before, const std::set<std::string>& changed) const
    {
        for (const auto& [path, bytes] : before) {
            const std::string now = serverContent(path).value_or("<none>");
            if (changed.count(path) == 0) {
                EXPECT_TRUE(now == bytes) << "the service's bytes of " << path << " changed: " << now.size()
                                          << " bytes, " << std::count(now.begin(), now.end(), '\0') << " of them zero";
            }
        }
        for (const std::string& path : uploadedPaths())
            EXPECT_EQ(changed.count(path), 1u) << "uploaded without a change of the user's: " << path;
    }

    nlohmann::json itemState(const std::string& serverPath) const
    {
        return standin::dumpItem(standin::utf8ToUtf16(windowsPath(serverPath)));
    }
    bool inSync(const std::string& serverPath) const { return itemState(serverPath).value("inSync", false); }
};

// A sweep of random steps: seeded from QM_CRASH_SEED (printed, to replay a run), its number of
// steps from QM_CRASH_KILLS.
class SweepTest : public CrashTest {
protected:
    // Seeds the sweep and returns its number of steps (at least one).
    int seedSweep(const char* sweep, const char* steps, int defaultSteps)
    {
        seed_ = static_cast<unsigned>(fromEnvironment("QM_CRASH_SEED", 4507));
        const int count = std::max(1, fromEnvironment("QM_CRASH_KILLS", defaultSteps));
        random_.seed(seed_);
        std::cout << sweep << ": seed " << seed_ << ", " << count << " " << steps << " (QM_CRASH_SEED, QM_CRASH_KILLS)"
                  << std::endl;
        return count;
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    unsigned seed_ = 0;
    std::mt19937 random_;
};

} // namespace crash
