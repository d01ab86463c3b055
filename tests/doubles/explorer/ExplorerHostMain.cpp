/*
 * Passes the arguments after the program name, and standard output, to runExplorerHost.
 */
#include <iostream>

#include "tests/doubles/explorer/ExplorerHost.h"

int main(int argc, char** argv)
{
    return qmtest::runExplorerHost(std::vector<std::string>(argv + 1, argv + argc), std::cout);
}
