// UpgradeService.exe [start arguments...]: serves the upgrade service's pipe until it is ended or its machine root is removed.
#include "platform/win32.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"

int main()
{
    qmtest::UpgradeDouble service;
    if (!service.serving())
        return 1;
    qmtest::waitForMachineEnd();
    return 0;
}
