// MaintenanceService.exe [--corvane WINDOWS_PATH] [start arguments...]: the maintenance
// service's double as a process; it serves until it is ended or its machine root is removed.
#include <cstring>
#include <string>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"

int main(int argc, char** argv)
{
    std::wstring corvane;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--corvane") == 0)
            corvane = utf8ToWide(argv[i + 1]);
    qmtest::MaintenanceDouble service(corvane);
    if (!service.serving())
        return 1;
    qmtest::waitForMachineEnd();
    return 0;
}
