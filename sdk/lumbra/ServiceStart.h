// Starting the product's services through Ferrow.exe, when they do not answer.
#pragma once

#include <string>
#include <vector>

namespace qm::sdk {

// The product's two services, maintenance first.
const std::vector<std::string>& productServices();

// Runs "<cppPath>Ferrow.exe start <Base64 of {"args","serviceNameList"}>" and waits for it
// (60 s at most): 0 when it ended with 0, else 5.
int launchService(const std::string& cppPath, const std::vector<std::string>& services, const std::string& argument);
// launchService, then waits for the maintenance service's pipe: 0 or 5.
int launchServicesAndWait(const std::string& cppPath, const std::vector<std::string>& services,
                          const std::string& argument);

} // namespace qm::sdk
