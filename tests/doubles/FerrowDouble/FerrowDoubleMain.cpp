/*
 * Records each run's full argument list as one JSON array line in a machine file, then, per the
 * machine's behaviour file, hangs forever or exits with its "exitCode" (default 0).
 */
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"

int main(int argc, char** argv)
{
    nlohmann::json arguments = nlohmann::json::array();
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);
    std::ofstream(standin::machineFile("ferrow-double.jsonl"), std::ios::app) << arguments.dump() << "\n";
    const nlohmann::json behaviour = standin::readMachineJson("ferrow-double.json");
    if (behaviour.value("hang", false))
        Sleep(INFINITE);
    return behaviour.value("exitCode", 0);
}
