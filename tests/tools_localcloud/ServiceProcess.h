// `localcloud serve` as a child process on the test's machine: started with the given
// arguments, ready once it has written its "service.json" (waited for, bounded), stopped by
// its id (SIGTERM, then SIGKILL) when the object goes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace qmtest {

class ServiceProcess {
public:
    ServiceProcess(const std::string& dataFolder, const std::vector<std::string>& arguments = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool ready() const { return ready_; }
    // Stops it now; true when it exited with code 0.
    bool stop();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace qmtest
