// The maintenance service, as the tests and the demo run play it. It serves the request pipe
// and the liveness pipe, records every message (see ServicePipe) and acts like the real
// service on the messages the system sends:
// - "Service_LoginCloud:<Base64 of the login object>:" writes every member into brevanConfig;
// - "StartBrevan:" starts the sync program (the program at the path given for Corvane.exe),
//   with the argument "showWindow" for "StartBrevan:showWindow:";
// - "quitBrevan" is passed on to the sync program's pipe.
// Other messages are only recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qmtest {

class ServicePipe;

class MaintenanceDouble {
public:
    // `corvanePath`: the Windows path of Corvane.exe; empty, "StartBrevan:" starts nothing.
    explicit MaintenanceDouble(std::wstring corvanePath = {});
    ~MaintenanceDouble();

    // Both pipes are served (another server did not hold them).
    bool serving() const;

    // Every request message received so far (the bytes of one connection each, empty
    // connections left out).
    static std::vector<std::string> messages();
    // The number of connections to the liveness pipe.
    static std::size_t livenessChecks();
    // Each pipe takes the next client only after it has noted the last one: a caller whose
    // request must reach the double waits (up to 5 s) until both pipes would take a client.
    static bool waitUntilFree();

private:
    void handle(const std::string& message);

    std::wstring corvanePath_;
    // The liveness pipe comes first: a client that saw the request pipe finds it live.
    std::unique_ptr<ServicePipe> liveness_;
    std::unique_ptr<ServicePipe> requests_;
};

// The upgrade service's double: it serves its pipe (liveness tests only) and records.
class UpgradeDouble {
public:
    UpgradeDouble();
    ~UpgradeDouble();
    bool serving() const;

private:
    std::unique_ptr<ServicePipe> pipe_;
};

// Returns once the machine root named by the environment is removed, as at the end of a test:
// a double that runs as a process of its own ends with its machine.
void waitForMachineEnd();

} // namespace qmtest
