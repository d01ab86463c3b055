// The transfer worker program: its log, its arguments, and the idle transfer thread.
#pragma once

namespace qm {

void initTransferLogger();
// Logs every argument and runs the transfer thread until it is stopped; then 0.
int runTransferWorker(int argc, char** argv);

} // namespace qm
