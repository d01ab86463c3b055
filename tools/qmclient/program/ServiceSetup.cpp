/*
 * Prepares the two product service records before the login. If the machine has no serviceAccount
 * fact, the effective user's name is stored as one. Each missing record is then added as stopped,
 * with a command that runs the double beside this program; the maintenance double also receives
 * the sync program's path. Existing records are left unchanged.
 */
#include "tools/qmclient/program/ServiceSetup.h"

#include <pwd.h>
#include <unistd.h>

#include "CommonPart/text/TextConversion.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/services/ServiceRecords.h"
#include "platform/win32.h"
#include "tools/qmclient/program/SdkClient.h"

namespace qm::client {
namespace {

std::string besideProgram(const wchar_t* name)
{
    // The command runs on the host, so the Windows path beside this program is mapped to its Linux
    // form.
    return standin::toLinuxPath(programFolder() + L"\\" + name);
}

} // namespace

bool prepareServices(const std::wstring& corvanePath)
{
    if (!standin::machineFact("serviceAccount").is_string()) {
        const passwd* user = ::getpwuid(::geteuid());
        if (user == nullptr || !standin::setMachineFact("serviceAccount", user->pw_name))
            return false;
    }
    const nlohmann::json records = standin::readServiceRecords();
    const nlohmann::json maintenance = {
        {"state", SERVICE_STOPPED},
        {"waitHint", 2000},
        {"command", {besideProgram(L"MaintenanceService.exe"), "--corvane", wideToUtf8(corvanePath)}}};
    const nlohmann::json upgrade = {
        {"state", SERVICE_STOPPED}, {"waitHint", 2000}, {"command", {besideProgram(L"UpgradeService.exe")}}};
    bool ready = true;
    // An existing record keeps its old command, so a different corvanePath does not reach it.
    if (!records.contains("OmbrixBrevan Maintenance Service"))
        ready = standin::putServiceRecord("OmbrixBrevan Maintenance Service", maintenance) && ready;
    // The upgrade record is still attempted when the maintenance write failed.
    if (!records.contains("OmbrixBrevan Upgrade Service"))
        ready = standin::putServiceRecord("OmbrixBrevan Upgrade Service", upgrade) && ready;
    return ready;
}

} // namespace qm::client
