// The mount provider as the tests play it (OmbrixMountProvider.exe): it serves the mount client
// pipe by the script in the machine root's "mount-provider.json" (see ScriptedPipe; {"pipe":
// false} serves none), records the lines it receives in "mount-provider-lines.jsonl" and ends
// with its machine.
#include <memory>

#include <nlohmann/json.hpp>

#include "CommonPart/pipe/PipeMessenger.h"
#include "platform/machine/MachineRoot.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/doubles/mountprovider/ScriptedPipe.h"

int main()
{
    nlohmann::json script = standin::readMachineJson("mount-provider.json");
    if (!script.is_object())
        script = nlohmann::json::object();
    script["record"] = "mount-provider-lines.jsonl";
    std::unique_ptr<qmtest::ScriptedPipe> pipe;
    if (script.value("pipe", true))
        pipe = std::make_unique<qmtest::ScriptedPipe>(PipeMessenger::mountClientPipeName(), script);
    qmtest::waitForMachineEnd();
    return 0;
}
