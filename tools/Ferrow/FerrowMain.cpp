// Ferrow.exe: see FerrowRun.h.
#include "platform/win32.h"
#include "tools/Ferrow/FerrowRun.h"

int main()
{
    return qm::runServiceControl(GetCommandLineW());
}
