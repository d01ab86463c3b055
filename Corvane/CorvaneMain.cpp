// The sync program's entry point.
#include "Corvane/src/main/Startup.h"

// Set up before main, so that every line of the program reaches the log file.
static int loggerReady = initLogger();

int main(int argc, char** argv)
{
    static_cast<void>(loggerReady);
    return runCorvane(argc, argv);
}
