/*
 * Stores each member of a JSON object as a config value named by its key, after making sure the
 * config table exists.
 */
#include "tools/qmclient/login/LoginValues.h"

#include "CommonPart/database/ConfigValues.h"

namespace qm::client {

bool writeLoginValues(const nlohmann::json& login)
{
    if (!login.is_object() || !createConfigTable())
        return false;
    bool written = true;
    for (auto it = login.begin(); it != login.end(); ++it) {
        const std::string value = it->is_string() ? it->get<std::string>() : it->dump();
        // The write comes before &&, so one failed member does not stop the later members from
        // being written.
        written = setConfigValue(it.key().c_str(), value.c_str()) && written;
    }
    return written;
}

} // namespace qm::client
