/*
 * Entry of the transfer worker: sets up its log, then runs the worker.
 */
#include "tools/Drovan/TransferWorker.h"

int main(int argc, char** argv)
{
    qm::initTransferLogger();
    return qm::runTransferWorker(argc, argv);
}
