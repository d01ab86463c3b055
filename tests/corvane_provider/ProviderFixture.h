// A machine logged in to a local cloud started in-process, with no sync root yet; the provider
// is stopped again after each test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/corvane_network/NetworkTestFixture.h"
#include "tools/localcloud/cloud/LocalCloud.h"

namespace providertest {

class ProviderTest : public qmtest::NetworkClientTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string kCache;  // C:\Users\u\Sync

    // A sync folder of the user on the server; its id.
    std::int64_t addSyncFolder(const std::string& name, bool isLock = false);
    // Answers every request to the path with a status and body of the test's own.
    void answerWith(const std::string& path, int status, const std::string& body);
    // The shell events of one kind ("MessageBox", "ShellExecute") so far.
    static std::vector<nlohmann::json> shellEvents(const std::string& kind);
    // The message boxes shown so far, as {caption, text}.
    static std::vector<std::pair<std::string, std::string>> messageBoxes();
    // The main root of the current user as the registry has it (UTF-8).
    static std::string registeredMainRoot();
    static bool isCloudFilesRoot(const std::string& path);

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    std::string user;
};

} // namespace providertest
