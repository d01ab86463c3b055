// The object behind a service manager or service handle, and the record steps the requests
// share.
#pragma once

#include <memory>
#include <utility>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/services/Services.h"

namespace standin {

class ServiceHandle : public HandleObject {
public:
    ServiceHandle(std::string service, DWORD access) : service_(std::move(service)), access_(access) {}
    // Empty for the service manager.
    const std::string& service() const { return service_; }
    bool allows(DWORD rights) const { return (access_ & rights) == rights; }

private:
    std::string service_;
    DWORD access_;
};

// The service handle, or null with ERROR_INVALID_HANDLE (a manager handle included) or with
// ERROR_ACCESS_DENIED when the handle lacks the rights.
std::shared_ptr<ServiceHandle> serviceHandle(SC_HANDLE handle, DWORD rights);

// The status of a record after one more status query: a pending state counts down its
// queries and settles.
void advancePendingState(nlohmann::json& record);
SERVICE_STATUS statusOf(const nlohmann::json& record);

} // namespace standin
